// What a run makes of each measuring point: one decision, asked by the console messages, the two
// outputs, the report and the map alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "knotpeg/core/measuring_point_table.hpp"

namespace knotpeg {

// In the order in which they take precedence when several apply, but for kNoReadableDate,
// which comes after kNoReadings: it was added last, so that the numbers of the others stay.
enum class PointStatus : std::uint8_t {
    kNoMasterData,
    kNoNode,  // the network has no node at all
    kTooFar,  // taken out by the distance limit
    kNoReadings,
    kNodeZero,  // written, but under node 0
    kOutside,   // written, but far outside the network
    kOk,
    kNoReadableDate,  // -mittel: readings, but none with a date that reads as a day
    kCount
};
inline constexpr std::size_t kStatusCount = static_cast<std::size_t>(PointStatus::kCount);

// The console line a point gets after the assignment.
enum class Diagnostic : std::uint8_t { kNone, kNoMasterData, kNoNeighbour };

struct PointState {
    PointStatus status;
    Diagnostic diagnostic;
    // Located and given a node: it has a line to it and a distance.
    bool has_node() const {
        return status != PointStatus::kNoMasterData && status != PointStatus::kNoNode;
    }
    // Written to the time-series file and the batch list.
    bool usable() const {
        return status == PointStatus::kNodeZero || status == PointStatus::kOutside ||
               status == PointStatus::kOk;
    }
};

PointState point_state(const MeasuringPoint& point);

// A point's node number as written: node_number + node_offset, wrapping as a signed 32-bit sum.
std::int32_t written_node_number(const MeasuringPoint& point, std::int32_t node_offset);

// How the report and the map show each status.
struct StatusLook {
    PointStatus status;
    std::string_view word;    // the report's status column and the map's legend
    std::string_view colour;  // the map's point colour
};

// Colours people with a colour-vision deficiency can tell apart (Okabe and Ito's palette), and
// grey for the points the map cannot place.
inline constexpr std::array<StatusLook, kStatusCount> kStatusLooks = {{
    {PointStatus::kNoMasterData, "keine Stammdaten", "#999999"},
    {PointStatus::kNoNode, "kein Knoten", "#d55e00"},
    {PointStatus::kTooFar, "zu weit", "#e69f00"},
    {PointStatus::kNoReadings, "keine Messwerte", "#56b4e9"},
    {PointStatus::kNodeZero, "Knoten 0", "#cc79a7"},
    {PointStatus::kOutside, "ausserhalb", "#0072b2"},
    {PointStatus::kOk, "ok", "#009e73"},
    {PointStatus::kNoReadableDate, "kein lesbares Datum", "#000000"},
}};

// A status that only -mittel gives: the map's legend and the view name it only where a point
// has it, so that they stay as they were without the option.
inline bool shown_only_where_given(PointStatus status) {
    return status == PointStatus::kNoReadableDate;
}

// Every status has its entry, at its own place, with a word and a colour of its own.
constexpr bool every_status_has_its_look() {
    for (std::size_t i = 0; i < kStatusCount; ++i) {
        const StatusLook& look = kStatusLooks[i];
        if (static_cast<std::size_t>(look.status) != i || look.word.empty() ||
            look.colour.empty()) {
            return false;
        }
        for (std::size_t k = 0; k < i; ++k) {
            if (kStatusLooks[k].colour == look.colour) return false;
        }
    }
    return true;
}
static_assert(every_status_has_its_look(), "a status without its word or colour");

inline const StatusLook& look_of(PointStatus status) {
    return kStatusLooks[static_cast<std::size_t>(status)];
}

}  // namespace knotpeg
