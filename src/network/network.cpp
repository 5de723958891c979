// The network file: "INUM" sets the width of the node-number column, "KOOR" starts the
// fixed-width node records.
//
// A model's file holds far more than its nodes (elements, boundaries, materials), but the node
// section comes first and ends at the next keyword line, which is short. A large node section of
// a file that can be read anywhere is read in two parts at once: the second part starts at a line
// near the middle of where the section is estimated to end, and counts only when the first part
// reaches it without the section ending before.
#include "knotpeg/network/network.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "knotpeg/core/halves.hpp"
#include "knotpeg/platform/files.hpp"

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

// The width of the node-number column, after reading up to the "KOOR" line; none without one.
std::optional<std::int64_t> read_keyword_part(TextInput& input) {
    std::int64_t number_width = kDefaultNumberWidth;
    Line line;
    while (read_line(input, line)) {
        if (starts_with_keyword(line, "KOOR")) return number_width;
        if (starts_with_keyword(line, "INUM")) {
            const auto width = scan_int32(line.data + 4, line.end()).value;
            if (width && *width >= 0) number_width = *width;  // a negative width is ignored
        }
    }
    return std::nullopt;
}

// Reads node lines into `nodes` up to the section's end or the input's; true when a short line
// ended the section.
bool read_node_lines(TextInput& input, std::int64_t number_width, NodeList& nodes) {
    const std::int64_t record_width = number_width + 2 * kCoordinateWidth;
    Line line;
    while (read_line(input, line)) {
        if (line.length < kMinCoordinateLineLength) {
            nodes.ends_mid_node_line = ends_mid_node_line(input, line);
            return true;
        }
        const std::int64_t records = static_cast<std::int64_t>(line.length) / record_width;
        for (std::int64_t j = 0; j < records; ++j) {
            const char* const number = line.data + j * record_width;
            const char* const x = number + number_width;
            const char* const y = x + kCoordinateWidth;
            nodes.node_numbers.push_back(convert_atoi(number, x));
            nodes.node_x.push_back(convert_atof(x, y));
            nodes.node_y.push_back(convert_atof(y, y + kCoordinateWidth));
        }
        nodes.ends_mid_node_line = ends_mid_node_line(input, line);
    }
    return false;
}

// Room for the estimated nodes, which takes no memory until it is filled. Where the system will
// not set aside that much (an estimate far too high, on a system that counts what is set aside),
// the arrays grow as the nodes come instead.
void reserve_nodes(NodeList& nodes, std::uint64_t count) {
    const auto room = static_cast<std::size_t>(count);
    try {
        nodes.node_numbers.reserve(room);
        nodes.node_x.reserve(room);
        nodes.node_y.reserve(room);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

void append_nodes(NodeList& nodes, NodeList& more) {
    move_to_end(nodes.node_numbers, more.node_numbers);
    move_to_end(nodes.node_x, more.node_x);
    move_to_end(nodes.node_y, more.node_y);
    nodes.ends_mid_node_line = more.ends_mid_node_line;
}

// The network's bytes where any of them can be read: a regular file through a handle of its own,
// or the text in memory.
struct RandomAccess {
    std::FILE* file = nullptr;
    std::string_view memory;
    std::uint64_t size = 0;

    std::size_t read_at(std::uint64_t position, std::span<char> room) const {
        if (position >= size) return 0;
        if (file == nullptr) {
            const std::string_view rest = memory.substr(static_cast<std::size_t>(position));
            const std::size_t count = std::min(rest.size(), room.size());
            std::memcpy(room.data(), rest.data(), count);
            return count;
        }
        bool failed = false;
        return knotpeg::read_at(file, position, room.data(), room.size(), failed);
    }
};

// What the node lines look like: the first one's length and number of decimal points. A model's
// node lines are nearly all alike, and the lines that follow the section are not.
struct LineShape {
    std::size_t length = 0;
    std::size_t points = 0;
    bool operator==(const LineShape&) const = default;
};

// The shape of a line as the text input delivers it: a CR before its line feed is not counted.
LineShape shape_of(std::string_view line) {
    const std::size_t carriage_returns = line.ends_with("\r\n") ? 1 : 0;
    return {line.size() - carriage_returns,
            static_cast<std::size_t>(std::count(line.begin(), line.end(), '.'))};
}

constexpr std::size_t kProbeSize = 4096;

// The start of the first line after `position` and that line's shape; none without one.
struct ProbedLine {
    std::uint64_t start = 0;
    LineShape shape;
};

std::optional<ProbedLine> line_after(const RandomAccess& bytes, std::uint64_t position) {
    std::array<char, kProbeSize> window;
    std::size_t got = 0;
    const auto read = [&](std::uint64_t at, std::span<char> room) {
        return got = bytes.read_at(at, room);
    };
    const auto start = line_start_after(read, position, window, bytes.size);
    if (!start) return std::nullopt;
    const std::string_view rest(window.data() + (*start - position), got - (*start - position));
    const std::size_t line_end = rest.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    return ProbedLine{*start, shape_of(rest.substr(0, line_end + 1))};
}

// Where the node section seems to end: the last of a few probes, halving the distance, that still
// finds a line shaped like its first. Only an estimate; the reading decides.
std::uint64_t estimated_section_end(const RandomAccess& bytes, std::uint64_t section_start,
                                    const LineShape& node_line) {
    std::uint64_t inside = section_start;
    std::uint64_t beyond = bytes.size;
    while (beyond - inside > kProbeSize) {
        const std::uint64_t middle = inside + (beyond - inside) / 2;
        const auto probed = line_after(bytes, middle);
        if (probed && probed->shape == node_line) {
            inside = middle;
        } else {
            beyond = middle;
        }
    }
    return beyond;
}

// The first node line as the input holds it, not yet delivered; none when it is not all there.
std::optional<LineShape> next_line_shape(const TextInput& input) {
    const std::string_view rest(input.block.data() + input.position, input.end - input.position);
    const std::size_t line_end = rest.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    return shape_of(rest.substr(0, line_end + 1));
}

// The node section's second part, when it pays to read it beside the first: where it starts and
// its text input, and the nodes the whole section is estimated to hold.
struct SecondPart {
    std::uint64_t start = 0;
    TextInput input;
};

struct SectionPlan {
    std::uint64_t estimated_nodes = 0;
    std::optional<SecondPart> second;
};

SectionPlan plan_section(TextInput& input, std::int64_t number_width,
                         const Concurrency& concurrency) {
    SectionPlan plan;
    RandomAccess bytes;
    if (input.source.file() == nullptr) {
        bytes.memory = input.source.memory();
        bytes.size = bytes.memory.size();
    } else {
        std::FILE* const file = input.source.file();
        const auto state = regular_file_state(file);
        if (!state) return plan;  // a pipe is read once, in one part
        // The probes and a second part read the file by position, through its one handle: so
        // does the input from here on.
        input.source.read_by_position();
        bytes.file = file;
        bytes.size = state->size;
    }
    // Where the input stands in the file: what it has read, less what it holds undelivered.
    const std::uint64_t taken = input.source.taken();
    const std::uint64_t held = input.end - input.position;
    const std::uint64_t section_start = taken - std::min(taken, held);
    const auto node_line = next_line_shape(input);
    const std::int64_t record_width = number_width + 2 * kCoordinateWidth;
    if (!node_line || record_width <= 0 || node_line->length < kMinCoordinateLineLength) {
        return plan;
    }
    const std::uint64_t section_end = estimated_section_end(bytes, section_start, *node_line);
    const auto records_per_line = node_line->length / static_cast<std::uint64_t>(record_width);
    const auto nodes_in = [&](std::uint64_t section_bytes) {
        return section_bytes / node_line->length * records_per_line + records_per_line;
    };
    plan.estimated_nodes = nodes_in(section_end - section_start);
    if (!concurrency.two_threads() ||
        section_end - section_start < concurrency.network_bytes_for_two_parts) {
        return plan;
    }
    // The second part starts at a line start that the input has not read yet.
    const auto split = line_after(bytes, section_start + (section_end - section_start) / 2);
    if (!split || split->start <= taken || split->start >= section_end) return plan;
    SecondPart second;
    second.start = split->start;
    if (input.source.file() == nullptr) {
        second.input = open_second_part_from_memory(input.source.memory().substr(split->start));
    } else {
        second.input = open_text_input_at(input.source.file(), split->start);
    }
    plan.second = std::move(second);
    return plan;
}

}  // namespace

NodeList read_network_nodes(TextInput& input, const Concurrency& concurrency) {
    NodeList nodes;
    const auto number_width = read_keyword_part(input);
    if (!number_width) return nodes;
    SectionPlan plan = plan_section(input, *number_width, concurrency);
    reserve_nodes(nodes, plan.estimated_nodes);
    if (!plan.second) {
        read_node_lines(input, *number_width, nodes);
    } else {
        SecondPart& second = *plan.second;
        end_first_part_at(input, second.start);
        NodeList later;
        reserve_nodes(later, plan.estimated_nodes / 2 + kDefaultNumberWidth);
        // The second part's nodes count only where the first part ran on to its start: not after
        // a short line, a 0x1A or a read error in the first.
        run_halves_then_join(
            true,
            [&] {
                const bool ended_in_first_part = read_node_lines(input, *number_width, nodes);
                return !ended_in_first_part && !input.end_mark_seen && !input.read_failed;
            },
            [&] { read_node_lines(second.input, *number_width, later); },
            [&] {
                append_nodes(nodes, later);
                input.read_failed = second.input.read_failed;
            });
    }
    nodes.node_count = static_cast<std::int32_t>(nodes.node_numbers.size());
    return nodes;
}

}  // namespace knotpeg
