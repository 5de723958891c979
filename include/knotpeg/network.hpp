// The nodes of the model network and the nearest-node assignment.
#pragma once

#include <cstdint>
#include <vector>

#include "knotpeg/large_memory.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/run.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

inline constexpr std::int32_t kDefaultNumberWidth = 6;
inline constexpr std::size_t kMinCoordinateLineLength = 25;

struct NodeList {
    LargeVector<std::int32_t> node_numbers;  // in file order
    LargeVector<double> node_x;
    LargeVector<double> node_y;
    std::int32_t node_count = 0;
};

NodeList read_network_nodes(TextInput& input);

// Squared plane distance, in exactly this order of operations.
inline double squared_distance(double x, double y, double node_x, double node_y) {
    const double dx = x - node_x;
    const double dy = y - node_y;
    return dx * dx + dy * dy;
}

// Gives every point its nearest node (equal distances: the node read first) and takes points
// beyond `max_distance` out of the outputs.
void assign_nearest_nodes(MeasuringPointTable& table, const NodeList& nodes,
                          const RunSettings& settings);

// The plain scan over all nodes, kept for comparison in the benchmark.
std::int32_t nearest_node_by_scan(const NodeList& nodes, double x, double y);

}  // namespace knotpeg
