/*
 * Gives a measuring point one status, the first that applies in a fixed order, and a console
 * diagnostic chosen apart from it. The order matters, since several conditions can hold at once.
 */
#include "knotpeg/core/point_status.hpp"

#include "knotpeg/network/geometry.hpp"

namespace knotpeg {

PointState point_state(const MeasuringPoint& point) {
    if (!located(point)) return {PointStatus::kNoMasterData, Diagnostic::kNoMasterData};
    // The console names every located point without a proper node, whatever else applies.
    const bool without_node = point.node_index < 0;
    // A point that is too far and has node number 0 thus gets kTooFar together with kNoNeighbour.
    const Diagnostic diagnostic =
        without_node || point.node_number == 0 ? Diagnostic::kNoNeighbour : Diagnostic::kNone;
    if (without_node) return {PointStatus::kNoNode, diagnostic};
    if (point.too_far) return {PointStatus::kTooFar, diagnostic};
    if (point.reading_count == 0) return {PointStatus::kNoReadings, diagnostic};
    // No groups means no readable date only once averaging has been done.
    if (point.means.averaged && point.means.groups == 0) {
        return {PointStatus::kNoReadableDate, diagnostic};
    }
    if (point.node_number == 0) return {PointStatus::kNodeZero, diagnostic};
    if (point.outside_network) return {PointStatus::kOutside, diagnostic};
    return {PointStatus::kOk, diagnostic};
}

std::int32_t written_node_number(const MeasuringPoint& point, std::int32_t node_offset) {
    // Added as unsigned, so an overflow wraps instead of being undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(point.node_number) +
                                     static_cast<std::uint32_t>(node_offset));
}

}  // namespace knotpeg
