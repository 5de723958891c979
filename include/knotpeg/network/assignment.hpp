// The nearest-node assignment of the measuring points.
#pragma once

#include <cstdint>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/network/network.hpp"

namespace knotpeg {

// Gives every point its nearest node (equal distances: the node read first) and takes points
// beyond `max_distance` out of the outputs; a limit not greater than 0 takes none out. Marks the
// points outside the network's extent, which it returns. The list may be left in the order of
// the search tree (see NodeList).
NetworkExtent assign_nearest_nodes(MeasuringPointTable& table, NodeList& nodes, double max_distance,
                                   const Concurrency& concurrency = Concurrency());

// Marks every located point with a node that lies outside `extent`, and no other.
void mark_points_outside(MeasuringPointTable& table, const NetworkExtent& extent);

// The plain scan over all nodes, kept for comparison in tests and the benchmark, and for points
// whose coordinates the tree cannot take.
std::int32_t nearest_node_by_scan(const NodeList& nodes, double x, double y);

}  // namespace knotpeg
