// The nodes of the model network, read from the network file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "knotpeg/large_memory.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

inline constexpr std::int32_t kDefaultNumberWidth = 6;
inline constexpr std::size_t kMinCoordinateLineLength = 25;

struct NodeList {
    LargeVector<std::int32_t> node_numbers;  // in file order
    LargeVector<double> node_x;
    LargeVector<double> node_y;
    std::int32_t node_count = 0;
    // The node section's last line has no line end: the file may have been cut off.
    bool ends_mid_node_line = false;
};

NodeList read_network_nodes(TextInput& input);

}  // namespace knotpeg
