// The master data file: x;y;kind;name per line.
#include "knotpeg/master_data.hpp"

#include "knotpeg/character_sets.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kMinMasterLineLength = 6;

// Remembers the point a name that matched none would match in the other character set.
void look_for_namesake(MeasuringPointTable& table, std::string_view name, MasterDataRead& read,
                       std::vector<bool>& has_namesake) {
    // Both conversions are tried in turn, and the first whose result names a point in the table
    // decides.
    for (const auto& converted : {utf8_to_windows_1252(name), windows_1252_to_utf8(name)}) {
        if (!converted) continue;
        const MeasuringPoint* point = find_measuring_point(table, *converted);
        if (point == nullptr) continue;
        const auto index = static_cast<std::size_t>(point - table.points.data());
        // Sized only at the first namesake, so a file without any needs no memory for it. The
        // table must not gain points during the reading, or an index could lie past the end.
        if (has_namesake.empty()) has_namesake.resize(table.points.size());
        // One namesake is kept per point; a second name leading to the same point is dropped.
        if (has_namesake[index]) return;
        has_namesake[index] = true;
        read.namesakes.push_back({static_cast<std::int32_t>(index), std::string(name)});
        return;
    }
}

}  // namespace

MasterDataRead read_master_data(TextInput& input, MeasuringPointTable& table) {
    MasterDataRead read;
    std::vector<bool> has_namesake;
    Line line;
    if (!read_line(input, line) || line.length < kMinMasterLineLength) return read;  // header
    // A line that is too short, such as an empty one, ends the reading; lines after it are not
    // looked at.
    while (read_line(input, line) && line.length >= kMinMasterLineLength) {
        decimal_commas_to_points(line.data, line.end());
        char* const begin = line.data;
        char* const end = begin + line.length_without_line_feed();
        // The first field's separator is searched from the second character on.
        char* const x_end = find_separator(begin + 1, end);
        // A line with fewer than three separators is skipped and not counted.
        if (x_end == nullptr) continue;
        char* const y_end = find_separator(x_end + 1, end);
        if (y_end == nullptr) continue;
        char* const kind_end = find_separator(y_end + 1, end);
        if (kind_end == nullptr) continue;
        // Quoted fields are read as their content.
        const std::span<char> x_text = unquote_field(begin, x_end);
        const std::span<char> y_text = unquote_field(x_end + 1, y_end);
        const std::span<char> kind = unquote_field(y_end + 1, kind_end);
        const auto x = scan_double(text_of(x_text)).value;
        const auto y = scan_double(text_of(y_text)).value;
        if (!x || !y) continue;
        // Counts the lines with two readable coordinates, whether or not the table knows their
        // name.
        ++read.lines_read;
        char* const name_begin = kind_end + 1;
        char* const name_separator = find_separator(name_begin, end);
        // A fourth separator ends the name: in 1;2;P;B7;x it is B7, and the rest is ignored.
        char* const name_end = name_separator != nullptr ? name_separator : end;
        const std::string_view name =
            cut_to(text_of(unquote_field(name_begin, name_end)), kMaxNameLength);
        // Of several points with the same name only the first is filled; of several lines for one
        // name the last one's values stay.
        if (MeasuringPoint* point = find_measuring_point(table, name)) {
            point->x = *x;
            point->y = *y;
            // An empty kind gives the ';' after it, as "%c" takes it.
            point->kind_char = kind.empty() ? *kind_end : kind[0];
            point->has_master_data = 1;
        } else {
            look_for_namesake(table, name, read, has_namesake);
        }
    }
    return read;
}

}  // namespace knotpeg
