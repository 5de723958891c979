// What the report, the map and the check view show of a run: each point with its node, the hints
// on it and the statistics of its readings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/outputs/notes.hpp"
#include "knotpeg/pass/hydrographs.hpp"
#include "knotpeg/pass/point_statistics.hpp"

namespace knotpeg {

// What the check view shows beside the points: the run's files and settings, and what it said.
struct RunAccount {
    std::vector<std::pair<std::string, std::string>> files;  // what each is, and its name
    std::string settings;
    std::string notes;    // the notes printed before the outputs were written
    std::string summary;  // the summary line
    std::string refusal;  // why nothing was written, for a refused run
};

struct ShownRun {
    const MeasuringPointTable& table;
    const NodeList& nodes;
    const PointHints& hints;
    std::int32_t node_offset;
    const PointStatistics& statistics;         // empty for every point when the run wrote none
    const Hydrographs* hydrographs = nullptr;  // none when no check view is written
    const RunAccount* account = nullptr;
    // With -mittel: the means written, as hydrographs of their own.
    const Hydrographs* means = nullptr;
};

}  // namespace knotpeg
