// The nodes of the model network, read from the network file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/input/text_input.hpp"
#include "knotpeg/platform/large_memory.hpp"

namespace knotpeg {

inline constexpr std::int32_t kDefaultNumberWidth = 6;
inline constexpr std::size_t kMinCoordinateLineLength = 25;

// The nodes in file order as read. The nearest-node search puts their coordinates in the order of
// its tree, in place, so that a mesh of millions of nodes is held once: from then on
// `file_positions` says where each node stood in the file. A node's index is its place in this
// list; its number is node_number's.
struct NodeList {
    LargeVector<std::int32_t> node_numbers;  // in file order, always
    LargeVector<double> node_x;
    LargeVector<double> node_y;
    // Empty while the list is in file order.
    LargeVector<std::int32_t> file_positions;
    std::int32_t node_count = 0;
    // The node section's last line has no line end: the file may have been cut off.
    bool ends_mid_node_line = false;
};

// Where node `index` of the list stood in the network file, counted from 0.
inline std::int32_t file_position(const NodeList& nodes, std::size_t index) {
    return nodes.file_positions.empty() ? static_cast<std::int32_t>(index)
                                        : nodes.file_positions[index];
}

// The number of node `index` of the list.
inline std::int32_t node_number(const NodeList& nodes, std::size_t index) {
    return nodes.node_numbers[static_cast<std::size_t>(file_position(nodes, index))];
}

// Calls visit(index) for every node of the list, in file order.
template <typename Visit>
void for_each_node_in_file_order(const NodeList& nodes, Visit&& visit) {
    const auto count = static_cast<std::size_t>(nodes.node_count);
    if (nodes.file_positions.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            visit(i);
        return;
    }
    LargeVector<std::int32_t> at_position(count);
    for (std::size_t i = 0; i < count; ++i)
        at_position[static_cast<std::size_t>(nodes.file_positions[i])] =
            static_cast<std::int32_t>(i);
    for (const std::int32_t index : at_position)
        visit(static_cast<std::size_t>(index));
}

// Reads the nodes from the "KOOR" line on. A large node section is read in two parts at once
// where `concurrency` allows it and the input can be read anywhere: a regular file, which both
// parts then read by position through its one handle, or text in memory; a pipe is read in one
// part.
NodeList read_network_nodes(TextInput& input, const Concurrency& concurrency = one_thread());

}  // namespace knotpeg
