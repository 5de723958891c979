// The nodes of the model network, read from the network file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "knotpeg/concurrency.hpp"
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

// Reads the nodes from the "KOOR" line on. A large node section is read in two parts at once
// where `concurrency` allows it and the file can be read anywhere: a regular file, which is opened
// a second time through `path`, or text in memory; a pipe is read in one part.
NodeList read_network_nodes(TextInput& input, const char* path = nullptr,
                            const Concurrency& concurrency = one_thread());

}  // namespace knotpeg
