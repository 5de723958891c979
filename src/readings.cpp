// The readings file in its two layouts.
#include "knotpeg/readings.hpp"

#include <algorithm>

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

}  // namespace

void read_readings_column_layout(TextInput& input, MeasuringPointTable& table) {
    Line line;
    if (!read_line(input, line)) return;
    const std::string_view header = line.text();
    const auto point_count =
        static_cast<std::size_t>(std::count(header.begin(), header.end(), ';'));
    table.points.reserve(point_count);

    std::size_t start = kHeaderNamesStart;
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
        const std::string_view date(line.data, kMaxDateLength);
        const char* const end = line.end();
        const char* cell = line.data + std::min(kFirstCellStart, line.length);
        for (MeasuringPoint& point : table.points) {
            if (const auto value = scan_double(cell, end).value)
                append_reading(table, point, date, *value);
            const char* const separator = find_separator(cell, end);
            if (separator == nullptr) break;  // later points have no cell in this row
            cell = separator + 1;
        }
    }
}

bool skip_row_header(TextInput& input) {
    Line header;
    return read_line(input, header);
}

bool next_row_line(TextInput& input, RowLine& row) {
    Line line;
    while (read_line(input, line) && line.length >= kMinDataLineLength) {
        char* const end = line.data + line.length_without_line_feed();
        char* const name_end = find_separator(line.data, end);
        if (name_end == nullptr) continue;  // not a data line
        row.name =
            cut_to(std::string_view(line.data, static_cast<std::size_t>(name_end - line.data)),
                   kMaxNameLength);
        char* field = name_end + 1;
        row.date = cut_to(next_field(field, end), kMaxDateLength);
        row.value_begin = field;
        row.value_end = field + next_field(field, end).size();
        return true;
    }
    return false;
}

std::string_view row_value_text(const RowLine& row) {
    if (char* comma = std::find(row.value_begin, row.value_end, ','); comma != row.value_end) {
        *comma = '.';
    }
    return {row.value_begin, static_cast<std::size_t>(row.value_end - row.value_begin)};
}

std::optional<double> row_value(const RowLine& row) {
    return scan_double(row_value_text(row)).value;
}

void read_readings_row_layout(TextInput& input, MeasuringPointTable& table) {
    if (!skip_row_header(input)) return;
    RowLine row;
    while (next_row_line(input, row)) {
        const auto value = row_value(row);
        if (table.points.empty() || table.points.back().name != row.name) {
            create_measuring_point(table, row.name);
        }
        if (value) append_reading(table, table.points.back(), row.date, *value);
    }
}

void count_readings_row_layout(TextInput& input, MeasuringPointTable& table) {
    table.readings_streamed = true;
    if (!skip_row_header(input)) return;
    RowLine row;
    while (next_row_line(input, row)) {
        const std::string_view value = row_value_text(row);
        if (table.points.empty() || table.points.back().name != row.name) {
            create_measuring_point(table, row.name);
            table.streamed_counts.push_back(0);
        }
        if (scan_yields_value(value.data(), value.data() + value.size())) {
            ++table.points.back().reading_count;
            ++table.streamed_counts.back();
        }
    }
}

}  // namespace knotpeg
