// Why a run writes nothing, and what its summary and its check view say of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/core/settings.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/outputs/notes.hpp"
#include "knotpeg/pass/point_statistics.hpp"
#include "knotpeg/run/messages.hpp"
#include "knotpeg/run/run_files.hpp"
#include "knotpeg/view/check_view.hpp"

namespace knotpeg {

// Why not a single point would be written, in the order the checks apply.
enum class NothingToWrite {
    kNameClash,
    kMostPointsOutside,
    kNoPoint,
    kNoNode,
    kNoReadableLine,
    kNoMasterData,
    kNoUsablePoint,
    kNoReadableDate,  // -mittel: a point would be written, but no date of it reads as a day
};

// The first reason that applies, or nothing when a point would be written.
std::optional<NothingToWrite> nothing_to_write(const MeasuringPointTable& table,
                                               const NodeList& nodes, const NetworkExtent& extent,
                                               const MasterDataRead& master_data,
                                               const RunSettings& settings);

// What the summary says beside the table's counts. `statistics` of the points written, when they
// were.
SummaryFacts summary_facts(const RunFiles& files, const RunSettings& settings,
                           const MeasuringPointTable& table, const MasterDataRead& master_data,
                           std::optional<NothingToWrite> why,
                           const PointStatistics* statistics = nullptr);

// Why nothing was written, without its leading line feed.
std::vector<MessagePart> refusal_message(NothingToWrite why, const RunFiles& files,
                                         const MeasuringPointTable& table,
                                         const MasterDataRead& master_data);

// What the check view tells of the run beside its points, the notes printed so far among it.
RunAccount account_of(const RunFiles& files, const RunSettings& settings, const Console& console);

}  // namespace knotpeg
