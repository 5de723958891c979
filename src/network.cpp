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

// Whether `line`, read in the node section, is the file's last and a node record cut off: it has
// no line end and begins as a record does (a blank, a digit or a sign).
bool ends_mid_node_line(TextInput& input, const Line& line) {
    if (line.length == 0 || line.data[line.length - 1] == '\n') return false;
    if (input.position < input.end || !input.source_ended) return false;
    const char first = line.data[0];
    return first == ' ' || first == '-' || first == '+' || (first >= '0' && first <= '9');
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
    while (read_line(input, line)) {
        if (line.length < kMinCoordinateLineLength) {
            nodes.ends_mid_node_line = ends_mid_node_line(input, line);
            break;
        }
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
        nodes.ends_mid_node_line = ends_mid_node_line(input, line);
    }
    return nodes;
}

}  // namespace knotpeg
