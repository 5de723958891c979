// One reader on an in-memory file; which one is chosen when the target is built.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "fuzz_support.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/input/readings.hpp"
#include "knotpeg/network/assignment.hpp"
#include "knotpeg/network/network.hpp"
#include "row_trace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace knotpeg;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MeasuringPointTable table;
#if defined(KNOTPEG_FUZZ_COLUMN_LAYOUT)
    TextInput input = open_text_input_from_memory(bytes);
    read_readings_column_layout(input, table);
#elif defined(KNOTPEG_FUZZ_ROW_LAYOUT)
    TextInput input = open_text_input_from_memory(bytes);
    read_readings_row_layout(input, table);
    // The cursor's fast path hands out what its general path does, in raw blocks of any size.
    const std::size_t block_size = size > 0 ? 64 + data[0] * 16 : 1;
    if (testing::row_traces(bytes, block_size, true) !=
        testing::row_traces(bytes, block_size, false))
        __builtin_trap();
#elif defined(KNOTPEG_FUZZ_MASTER_DATA)
    // Readings (row layout) and master data, so that names can meet.
    const auto files = fuzzing::split_files(bytes, 2);
    TextInput readings = open_text_input_from_memory(files[0]);
    read_readings_row_layout(readings, table);
    TextInput master = open_text_input_from_memory(files[1]);
    read_master_data(master, table);
#elif defined(KNOTPEG_FUZZ_NETWORK)
    // The network, then points spread over it; the index must agree with the plain scan.
    TextInput input = open_text_input_from_memory(bytes);
    NodeList nodes = read_network_nodes(input);
    // Read in two parts from any size on, in small blocks: the same nodes (how far past the
    // section the blocks reached may differ).
    Concurrency two_parts;
    two_parts.network_bytes_for_two_parts = 1;
    TextInput again = open_text_input_from_memory(bytes, size > 0 ? 16 + data[0] : 1);
    const NodeList in_two = read_network_nodes(again, two_parts);
    const auto same_bits = [](const auto& a, const auto& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    };
    if (in_two.node_count != nodes.node_count ||
        !same_bits(in_two.node_numbers, nodes.node_numbers) ||
        !same_bits(in_two.node_x, nodes.node_x) || !same_bits(in_two.node_y, nodes.node_y) ||
        in_two.ends_mid_node_line != nodes.ends_mid_node_line) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < 16 && i < nodes.node_numbers.size(); ++i) {
        MeasuringPoint& point = create_measuring_point(table, "P");
        point.has_master_data = 1;
        point.x =
            std::isfinite(nodes.node_x[i]) ? nodes.node_x[i] + static_cast<double>(i) * 0.5 : 1.0;
        point.y = std::isfinite(nodes.node_y[i]) ? nodes.node_y[i] - static_cast<double>(i) : -1.0;
    }
    // The search may put the list in its tree's order: still the nodes of the file, each with its
    // place in it, and each point's node the one the scan finds in the file's order.
    assign_nearest_nodes(table, nodes, -1.0);
    for (std::size_t i = 0; i < nodes.node_numbers.size(); ++i) {
        const auto at = static_cast<std::size_t>(file_position(nodes, i));
        if (at >= in_two.node_numbers.size() || node_number(nodes, i) != in_two.node_numbers[at] ||
            !same_bits(std::span(&nodes.node_x[i], 1), std::span(&in_two.node_x[at], 1)) ||
            !same_bits(std::span(&nodes.node_y[i], 1), std::span(&in_two.node_y[at], 1))) {
            __builtin_trap();
        }
    }
    for (const MeasuringPoint& point : table.points) {
        const std::int32_t scanned = nearest_node_by_scan(in_two, point.x, point.y);
        if (point.node_index != nearest_node_by_scan(nodes, point.x, point.y) ||
            file_position(nodes, static_cast<std::size_t>(point.node_index)) != scanned) {
            __builtin_trap();
        }
    }
#else
#error "choose a reader"
#endif
    for (const MeasuringPoint& point : table.points) {
        std::int32_t kept = 0;
        for (const ReadingSpan& span : point.readings)
            kept += span.count;
        if (!point.readings.empty() && kept != point.reading_count) __builtin_trap();
    }
    return 0;
}
