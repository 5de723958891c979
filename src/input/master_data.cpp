// The master data file: x;y;kind;name per line.
#include "knotpeg/input/master_data.hpp"

#include <unordered_map>

#include "knotpeg/core/character_sets.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kMinMasterLineLength = 6;

// Remembers the point a name that matched none would match in the other character set.
void look_for_namesake(MeasuringPointTable& table, std::string_view name, MasterDataRead& read,
                       std::vector<bool>& has_namesake) {
    for (const auto& converted : {utf8_to_windows_1252(name), windows_1252_to_utf8(name)}) {
        if (!converted) continue;
        const MeasuringPoint* point = find_measuring_point(table, *converted);
        if (point == nullptr) continue;
        const auto index = static_cast<std::size_t>(point - table.points.data());
        if (has_namesake.empty()) has_namesake.resize(table.points.size());
        if (has_namesake[index]) return;
        has_namesake[index] = true;
        read.namesakes.push_back({static_cast<std::int32_t>(index), std::string(name)});
        return;
    }
}

// The lines that named each point, for the note on a point named with other coordinates.
struct NamingLines {
    std::vector<std::int64_t> first_line;  // of each point; 0 until it is named
    std::vector<std::int32_t> repeat_of;   // its entry in `repeats`, or -1
    std::vector<MasterDataRead::Repeat> repeats;
    std::vector<char> coordinates_differ;  // of each entry in `repeats`

    void named(std::size_t point, std::size_t point_count, std::int64_t line, bool again,
               bool differs) {
        if (first_line.empty()) {
            first_line.resize(point_count);
            repeat_of.resize(point_count, -1);
        }
        if (!again) {
            first_line[point] = line;
            return;
        }
        if (repeat_of[point] < 0) {
            repeat_of[point] = static_cast<std::int32_t>(repeats.size());
            repeats.push_back({static_cast<std::int32_t>(point), {first_line[point]}});
            coordinates_differ.push_back(0);
        }
        const auto entry = static_cast<std::size_t>(repeat_of[point]);
        repeats[entry].lines.push_back(line);
        coordinates_differ[entry] |= differs ? 1 : 0;
    }
    // The points whose lines do not all give the same coordinates.
    std::vector<MasterDataRead::Repeat> differing() && {
        std::vector<MasterDataRead::Repeat> kept;
        for (std::size_t k = 0; k < repeats.size(); ++k) {
            if (coordinates_differ[k]) kept.push_back(std::move(repeats[k]));
        }
        return kept;
    }
};

// Whether the fields read as a name followed by x and y.
bool name_then_coordinates(const std::vector<std::string>& fields) {
    return fields.size() >= 3 && !field_holds_number(fields[0]) && field_holds_number(fields[1]) &&
           field_holds_number(fields[2]);
}

}  // namespace

MasterDataRead read_master_data(TextInput& input, MeasuringPointTable& table) {
    MasterDataRead read;
    std::vector<bool> has_namesake;
    NamingLines naming;
    LineCounter lines;
    bool header = true;
    bool order_seen = false;  // the first line with two ';' was looked at
    // Every name the master data gives, by its trimmed form: the first such name as written.
    std::unordered_map<std::string, std::string> names_trimmed;
    Line line;
    while (read_line(input, line)) {
        if (line.length < kMinMasterLineLength) {
            read.early_end = read_on_after(input, line, lines.current(), kMinMasterLineLength);
            break;
        }
        const std::int64_t line_number = lines.current();
        lines.passed(line);
        if (header) {
            read.foreign_separator = foreign_separator(line.text());
            const std::vector<std::string> fields = leading_fields(line.text(), 2);
            read.header_looks_like_data = fields.size() == 2 && field_holds_number(fields[0]) &&
                                          field_holds_number(fields[1]);
            header = false;
            continue;
        }
        if (!order_seen &&
            std::count(line.data, line.data + line.length_without_line_feed(), ';') >= 2) {
            order_seen = true;
            read.name_first = name_then_coordinates(leading_fields(line.text(), 3));
        }
        char* const begin = line.data;
        char* const end = begin + line.length_without_line_feed();
        // The first field's separator is searched from the second character on.
        char* const x_end = find_separator(begin + 1, end);
        char* const y_end = x_end != nullptr ? find_separator(x_end + 1, end) : nullptr;
        char* const kind_end = y_end != nullptr ? find_separator(y_end + 1, end) : nullptr;
        if (kind_end == nullptr) {
            decimal_commas_to_points(line.data, line.end());
            continue;
        }
        // Quoted fields are read as their content; x and y with thousands points before the
        // commas become points (unquoting and that touch different characters).
        const std::span<char> x_text = unquote_field(begin, x_end);
        const std::span<char> y_text = unquote_field(x_end + 1, y_end);
        read_thousands_number(x_text.data(), x_text.data() + x_text.size(), &read.thousands);
        read_thousands_number(y_text.data(), y_text.data() + y_text.size(), &read.thousands);
        decimal_commas_to_points(line.data, line.end());
        const std::span<char> kind = unquote_field(y_end + 1, kind_end);
        const auto x = scan_double(text_of(x_text)).value;
        const auto y = scan_double(text_of(y_text)).value;
        if (!x || !y) continue;
        ++read.lines_read;
        char* const name_begin = kind_end + 1;
        char* const name_separator = find_separator(name_begin, end);
        char* const name_end = name_separator != nullptr ? name_separator : end;
        const std::string_view name =
            cut_to(text_of(unquote_field(name_begin, name_end)), kMaxNameLength);
        names_trimmed.try_emplace(std::string(without_blank_ends(name)), name);
        if (MeasuringPoint* point = find_measuring_point(table, name)) {
            naming.named(static_cast<std::size_t>(point - table.points.data()), table.points.size(),
                         line_number, point->has_master_data != 0,
                         point->x != *x || point->y != *y);
            point->x = *x;
            point->y = *y;
            // An empty kind gives the ';' after it, as "%c" takes it.
            point->kind_char = kind.empty() ? *kind_end : kind[0];
            point->has_master_data = 1;
        } else {
            look_for_namesake(table, name, read, has_namesake);
        }
    }
    read.repeats = std::move(naming).differing();
    // A point without master data whose name, trimmed, the master data gives otherwise.
    for (std::size_t i = 0; i < table.points.size() && !names_trimmed.empty(); ++i) {
        const MeasuringPoint& point = table.points[i];
        if (point.has_master_data != 0 ||
            index_of_point(table, point.name) != static_cast<std::int32_t>(i)) {
            continue;
        }
        const auto found = names_trimmed.find(std::string(without_blank_ends(point.name)));
        if (found != names_trimmed.end() && found->second != point.name) {
            read.blank_namesakes.push_back({static_cast<std::int32_t>(i), found->second});
        }
    }
    return read;
}

}  // namespace knotpeg
