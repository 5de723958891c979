// The readings file in its two layouts.
#include "knotpeg/readings.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "knotpeg/files.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kHeaderNamesStart = 6;  // title of the date column and its separator
constexpr std::size_t kMinDataLineLength = 10;
constexpr std::size_t kFirstCellStart = 11;  // after the 10-character date and its separator

// The rest of the header from `start` without its last character (normally the line feed).
std::string_view rest_without_last_character(std::string_view header, std::size_t start) {
    if (start >= header.size()) return {};
    return header.substr(start, header.size() - start - 1);
}

// The next field from `from` up to ';' or the end of the line; `from` moves past the ';'.
// A field the line does not reach is empty.
std::string_view next_field(char*& from, char* end) {
    if (from >= end) return {};
    char* const separator = find_separator(from, end);
    char* const stop = separator != nullptr ? separator : end;
    const std::string_view field(from, static_cast<std::size_t>(stop - from));
    from = separator != nullptr ? separator + 1 : end;
    return field;
}

// A column-layout row's date and where its cells begin. The date is the text up to the first ';',
// cut to 10 characters, so that "1.3.2024" or "01.03.2024 12:00" does not shift the cells; a row
// without ';' has its date in the first 10 characters and a cell from position 11.
struct RowStart {
    std::string_view date;
    const char* cells;
};
RowStart row_date_and_cells(const Line& line) {
    if (const char* separator = find_separator(line.data, line.end())) {
        const auto date_length = static_cast<std::size_t>(separator - line.data);
        return {cut_to({line.data, date_length}, kMaxDateLength), separator + 1};
    }
    return {{line.data, kMaxDateLength}, line.data + std::min(kFirstCellStart, line.length)};
}

}  // namespace

void read_readings_column_layout(TextInput& input, MeasuringPointTable& table) {
    Line line;
    if (!read_line(input, line)) return;
    const std::string_view header = line.text();
    const auto point_count =
        static_cast<std::size_t>(std::count(header.begin(), header.end(), ';'));
    table.points.reserve(point_count);

    // The names begin after the date column's title and its ';' (position 6 for "Datum;").
    std::size_t start = header.find(';');
    start = start == std::string_view::npos ? kHeaderNamesStart : start + 1;
    bool rest_taken = false;  // a name ran to the end of the line; all later names are empty
    for (std::size_t k = 1; k <= point_count; ++k) {
        std::string_view name;
        if (rest_taken || start >= header.size()) {
            name = {};
        } else if (k == point_count) {
            name = rest_without_last_character(header, start);
        } else if (const std::size_t separator = header.find(';', start);
                   separator == std::string_view::npos) {
            name = rest_without_last_character(header, start);
            rest_taken = true;
        } else {
            name = cut_to(header.substr(start, separator - start), kMaxNameLength);
            start = separator + 1;
        }
        create_measuring_point(table, name);
    }

    while (read_line(input, line) && line.length >= kMinDataLineLength) {
        decimal_commas_to_points(line.data, line.end());
        const char* const end = line.end();
        const auto [date, cell_start] = row_date_and_cells(line);
        const char* cell = cell_start;
        for (MeasuringPoint& point : table.points) {
            const char* const separator = find_separator(cell, end);
            if (const auto value = scan_double(cell, end).value) {
                append_reading(table, point, date, *value);
            } else if (holds_text(cell, separator != nullptr ? separator : end)) {
                ++table.skipped_values;
            }
            if (separator == nullptr) break;  // later points have no cell in this row
            cell = separator + 1;
        }
    }
}

bool skip_row_header(TextInput& input) {
    Line header;
    return read_line(input, header);
}

bool RowCursor::next(RowLine& row) {
    Line line;
    while (read_line(input_, line)) {
        if (line.length < kMinDataLineLength) {
            data_ended_ = true;
            return false;
        }
        char* const end = line.data + line.length_without_line_feed();
        char* const name_end = find_separator(line.data, end);
        if (name_end == nullptr) continue;  // not a data line
        row.name =
            cut_to(std::string_view(line.data, static_cast<std::size_t>(name_end - line.data)),
                   kMaxNameLength);
        char* field = name_end + 1;
        row.date = cut_to(next_field(field, end), kMaxDateLength);
        char* const value_begin = field;
        char* const value_end = field + next_field(field, end).size();
        if (char* comma = std::find(value_begin, value_end, ','); comma != value_end) *comma = '.';
        row.value = {value_begin, static_cast<std::size_t>(value_end - value_begin)};
        row.number = parse_number_text(value_begin, value_end);
        row.is_reading = row.number && number_has_value(*row.number);
        row.holds_other_text = !row.is_reading && holds_text(value_begin, value_end);
        row.starts_point = first_line_ || !continues(previous_name_, row.name);
        if (row.starts_point) previous_name_.assign(row.name);
        first_line_ = false;
        return true;
    }
    return false;
}

void read_readings_row_layout(TextInput& input, MeasuringPointTable& table) {
    if (!skip_row_header(input)) return;
    RowCursor cursor(input);
    RowLine row;
    while (cursor.next(row)) {
        if (row.starts_point) create_measuring_point(table, row.name);
        if (row.is_reading) {
            bool overflow = false;
            append_reading(table, table.points.back(), row.date,
                           number_value(*row.number, overflow));
        }
        if (row.holds_other_text) ++table.skipped_values;
    }
}

namespace {

// Counts the data lines from where `input` stands; false when a short line ended the data.
bool count_row_lines(TextInput& input, MeasuringPointTable& table) {
    RowCursor cursor(input);
    RowLine row;
    while (cursor.next(row)) {
        if (row.starts_point) create_measuring_point(table, row.name);
        if (row.is_reading) ++table.points.back().reading_count;
        if (row.holds_other_text) ++table.skipped_values;
    }
    return !cursor.data_ended();
}

// Appends the points counted in a later part of the file: its first point continues the last
// one when it has the same name, since its first line follows the last one's line.
void append_counted(MeasuringPointTable& table, const MeasuringPointTable& later) {
    table.skipped_values += later.skipped_values;
    for (std::size_t i = 0; i < later.points.size(); ++i) {
        const MeasuringPoint& point = later.points[i];
        if (i > 0 || table.points.empty() ||
            !RowCursor::continues(table.points.back().name, point.name)) {
            create_measuring_point(table, point.name);
        }
        table.points.back().reading_count += point.reading_count;
    }
}

}  // namespace

void count_readings_row_layout(TextInput& input, MeasuringPointTable& table) {
    if (skip_row_header(input)) count_row_lines(input, table);
}

void count_readings_row_layout(TextInput& first, TextInput& second, MeasuringPointTable& table,
                               bool two_threads) {
    MeasuringPointTable later;
    bool first_ran_to_its_end = false;
    run_side_by_side(
        two_threads,
        [&] { first_ran_to_its_end = skip_row_header(first) && count_row_lines(first, table); },
        [&] { count_row_lines(second, later); });
    // A short line or a 0x1A in the first part ends the data there: the rest counts for nothing,
    // also a read error in it. Otherwise the whole counts, and so does an error in either part.
    if (!first_ran_to_its_end || first.end_mark_seen || first.read_failed) return;
    first.read_failed = second.read_failed;
    append_counted(table, later);
}

namespace {

constexpr std::size_t kLineStartWindow = std::size_t{64} << 10;

// The start of the first line that begins after the middle of the file, read through `file`;
// none when no line feed lies in the window there.
std::optional<std::uint64_t> line_start_after_middle(std::FILE* file, std::uint64_t size) {
    const std::uint64_t middle = size / 2;
    if (!seek_to(file, middle)) return std::nullopt;
    std::vector<char> window(kLineStartWindow);
    const std::size_t got = std::fread(window.data(), 1, window.size(), file);
    const auto* line_feed = static_cast<const char*>(std::memchr(window.data(), '\n', got));
    if (line_feed == nullptr) return std::nullopt;
    const std::uint64_t start = middle + static_cast<std::uint64_t>(line_feed - window.data()) + 1;
    if (start >= size || !seek_to(file, start)) return std::nullopt;
    return start;
}

}  // namespace

void count_readings_row_layout_of_file(TextInput& input, const FileState& state, const char* path,
                                       MeasuringPointTable& table, const Concurrency& concurrency) {
    // Large files are counted in two parts at once; smaller ones are not worth a second thread.
    const bool two_parts =
        concurrency.two_threads() && state.size >= concurrency.readings_bytes_for_two_parts;
    File second_file = two_parts && path != nullptr ? open_input_file(path) : nullptr;
    const auto split = second_file != nullptr
                           ? line_start_after_middle(second_file.get(), state.size)
                           : std::nullopt;
    if (!split) {
        count_readings_row_layout(input, table);
        return;
    }
    input.byte_limit = *split;
    input.progress_parts = 2;
    TextInput second = open_text_input(second_file.get());
    second.at_file_start = false;
    count_readings_row_layout(input, second, table, true);
}

}  // namespace knotpeg
