// The map of the assignment (-karte): a self-contained SVG.
#pragma once

#include <cstdint>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/notes.hpp"

namespace knotpeg {

// Writes the whole file and closes it; false when anything could not be written. The hints give
// the number of points written under each node, drawn beside a node that carries several.
bool write_map(const MeasuringPointTable& table, const NodeList& nodes, const PointHints& hints,
               std::int32_t node_offset, File file);

}  // namespace knotpeg
