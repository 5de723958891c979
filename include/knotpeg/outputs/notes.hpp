// Notes on what a run noticed beyond its messages, for standard error: points far outside the
// network, nodes that carry several points, names in another character set, and a summary. Each
// note is one line starting with "Hinweis: ", ASCII with ae/oe/ue as the messages are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/pass/date_checks.hpp"

namespace knotpeg {

// What the notes say of each point, asked by the notes and the report alike.
struct PointHints {
    // The point's mark (MeasuringPoint::outside_network): a sign of coordinates in another system.
    std::vector<bool> outside_network;
    // Outside, but inside that box with x and y swapped.
    std::vector<bool> swapped_inside;
    // For a point written to the outputs: the number of points written under its node; else 0.
    std::vector<std::int32_t> points_on_node;
    // The network's enlarged box, as the assignment found it: the map and the view fit it.
    NetworkExtent extent;
};

// The hints of points the assignment placed within `extent`, which it returned.
PointHints point_hints(const MeasuringPointTable& table, const NetworkExtent& extent);
// The same, the extent measured on `nodes` (for tests).
inline PointHints point_hints(const MeasuringPointTable& table, const NodeList& nodes) {
    return point_hints(table, network_extent(nodes));
}

// The report's Hinweis column for point `index`: empty when nothing is noticed.
std::string hint_text(const PointHints& hints, std::size_t index);

// The notes, each line ending in a line feed; empty when there is nothing to note.
// With `majority_note`, a note on most points lying outside comes first.
std::string outside_network_notes(const MeasuringPointTable& table, const NodeList& nodes,
                                  const PointHints& hints, std::int32_t node_offset,
                                  bool majority_note = true);
std::string shared_node_notes(const MeasuringPointTable& table, const PointHints& hints,
                              std::int32_t node_offset);
std::string namesake_notes(const MeasuringPointTable& table, const std::vector<Namesake>& namesakes,
                           std::string_view master_data_label);
// Notes on how the input files were read, each naming its file by `label`: a first line
// separated by another character than ';', data that a short line ended while lines followed,
// a network file cut off in its node section.
std::string separator_note(std::string_view label, char separator);
std::string early_end_note(std::string_view label, const std::optional<EarlyEnd>& end);
std::string network_cut_note(std::string_view label, const NodeList& nodes);
// Names of the readings: a column named more than once, and names cut to 39 characters (unless
// two of them clash, which refuses the run).
std::string repeated_name_notes(const MeasuringPointTable& table, std::string_view label);
// Points of the run that the master data names on several lines with different coordinates.
std::string master_data_repeat_notes(const MeasuringPointTable& table, const MasterDataRead& read,
                                     std::string_view label);
// The notes on the dates of the points written, one for each kind of finding, naming the readings
// file by `label`.
std::string date_notes(const DateFindings& findings, const MeasuringPointTable& table,
                       std::string_view label);
// Names that differ from another only by blanks or tabs at their ends: a point without master
// data whose name the master data gives so, and two names of the readings.
std::string blank_name_notes(const MeasuringPointTable& table, const MasterDataRead& read,
                             std::string_view master_data_label);
// A first line passed over as the header that reads as data.
std::string header_note(std::string_view label, bool looks_like_data);
// Numbers read with thousands points in the file named `label`.
std::string thousands_note(std::string_view label, const ThousandsFound& found);
// Readings of the usual missing-value codes, one note for each code, when none was named.
std::string usual_code_notes(const MeasuringPointTable& table, std::string_view label);

// What the summary tells beside the table's counts.
struct SummaryFacts {
    // A run refused with usable points wrote none of them.
    bool points_written = true;
    // The reasons of the points not written; not for a run refused as a whole.
    bool why_not_written = true;
    std::int32_t flagged_points = 0;
    const char* missing_code = nullptr;  // -fehlwert as written, when given
    // Files whose data a short line ended while lines followed.
    struct EndedEarly {
        std::string_view label;
        EarlyEnd end;
    };
    std::vector<EndedEarly> ended_early;
};
// How many points were written out of how many, why the rest were not, how many values were
// skipped for holding text but no number or passed over as missing, where data ended early, and
// how many written points have flags.
std::string summary_note(const MeasuringPointTable& table, const SummaryFacts& facts = {});

}  // namespace knotpeg
