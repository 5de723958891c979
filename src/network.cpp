// The network file: "INUM" sets the width of the node-number column, "KOOR" starts the
// fixed-width node records.
#include "knotpeg/network.hpp"

#include <cstring>

namespace knotpeg {

namespace {

constexpr std::int64_t kCoordinateWidth = 10;

bool starts_with_keyword(const Line& line, const char (&keyword)[5]) {
    return line.length >= 4 && std::memcmp(line.data, keyword, 4) == 0;
}

}  // namespace

NodeList read_network_nodes(TextInput& input) {
    NodeList nodes;
    std::int64_t number_width = kDefaultNumberWidth;
    Line line;
    bool coordinates_found = false;
    while (read_line(input, line)) {
        if (starts_with_keyword(line, "KOOR")) {
            coordinates_found = true;
            break;
        }
        if (starts_with_keyword(line, "INUM")) {
            const auto width = scan_int32(line.data + 4, line.end()).value;
            if (width && *width >= 0) number_width = *width;  // a negative width is ignored
        }
    }
    if (!coordinates_found) return nodes;

    const std::int64_t record_width = number_width + 2 * kCoordinateWidth;
    while (read_line(input, line) && line.length >= kMinCoordinateLineLength) {
        const std::int64_t records = static_cast<std::int64_t>(line.length) / record_width;
        for (std::int64_t j = 0; j < records; ++j) {
            const char* const number = line.data + j * record_width;
            const char* const x = number + number_width;
            const char* const y = x + kCoordinateWidth;
            nodes.node_numbers.push_back(convert_atoi(number, x));
            nodes.node_x.push_back(convert_atof(x, y));
            nodes.node_y.push_back(convert_atof(y, y + kCoordinateWidth));
            ++nodes.node_count;
        }
    }
    return nodes;
}

}  // namespace knotpeg
