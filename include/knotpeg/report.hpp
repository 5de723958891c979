// The assignment report (-prot): one line per measuring point, for a spreadsheet.
#pragma once

#include <cstdint>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/notes.hpp"

namespace knotpeg {

// Writes the whole file and closes it; false when anything could not be written.
bool write_report(const MeasuringPointTable& table, const NodeList& nodes, const PointHints& hints,
                  std::int32_t node_offset, File file);

}  // namespace knotpeg
