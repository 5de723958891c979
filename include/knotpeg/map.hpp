// The map of the assignment (-karte): a self-contained SVG.
#pragma once

#include <cstdint>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/network.hpp"

namespace knotpeg {

// Writes the whole file and closes it; false when anything could not be written.
bool write_map(const MeasuringPointTable& table, const NodeList& nodes, std::int32_t node_offset,
               File file);

}  // namespace knotpeg
