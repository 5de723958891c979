// What the report, the map and the check view show of a run: each point with its node, the hints
// on it and the statistics of its readings.
#pragma once

#include <cstdint>

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/notes.hpp"
#include "knotpeg/point_statistics.hpp"

namespace knotpeg {

struct ShownRun {
    const MeasuringPointTable& table;
    const NodeList& nodes;
    const PointHints& hints;
    std::int32_t node_offset;
    const PointStatistics& statistics;  // empty for every point when the run wrote none
};

}  // namespace knotpeg
