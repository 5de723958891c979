// What a run makes of each measuring point: one decision, asked by the console messages, the two
// outputs, the report and the map alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "knotpeg/measuring_point_table.hpp"

namespace knotpeg {

// In the order in which they take precedence when several apply.
enum class PointStatus : std::uint8_t {
    kNoMasterData,
    kNoNode,  // the network has no node at all
    kTooFar,  // taken out by the distance limit
    kNoReadings,
    kNodeZero,  // written, but under node 0
    kOk,
    kCount
};
inline constexpr std::size_t kStatusCount = static_cast<std::size_t>(PointStatus::kCount);

// The console line a point gets after the assignment.
enum class Diagnostic : std::uint8_t { kNone, kNoMasterData, kNoNeighbour };

struct PointState {
    PointStatus status;
    Diagnostic diagnostic;
    // Written to the time-series file and the batch list.
    bool usable() const { return status == PointStatus::kNodeZero || status == PointStatus::kOk; }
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

inline constexpr std::array<StatusLook, kStatusCount> kStatusLooks = {{
    {PointStatus::kNoMasterData, "keine Stammdaten", "#9e9e9e"},
    {PointStatus::kNoNode, "kein Knoten", "#c62828"},
    {PointStatus::kTooFar, "zu weit", "#ef6c00"},
    {PointStatus::kNoReadings, "keine Messwerte", "#546e7a"},
    {PointStatus::kNodeZero, "Knoten 0", "#8e24aa"},
    {PointStatus::kOk, "ok", "#2e7d32"},
}};

// Every status has its entry, at its own place, with a word and a colour.
constexpr bool every_status_has_its_look() {
    for (std::size_t i = 0; i < kStatusCount; ++i) {
        const StatusLook& look = kStatusLooks[i];
        if (static_cast<std::size_t>(look.status) != i || look.word.empty() ||
            look.colour.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(every_status_has_its_look(), "a status without its word or colour");

inline const StatusLook& look_of(PointStatus status) {
    return kStatusLooks[static_cast<std::size_t>(status)];
}

}  // namespace knotpeg
