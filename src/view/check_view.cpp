// The check view's data, as one JSON text in the page: the run's account, the statuses with their
// colours, every point, a thinned sample of the mesh and the hydrographs.
#include "knotpeg/view/check_view.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "knotpeg/core/character_sets.hpp"
#include "knotpeg/core/point_status.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/pass/date_checks.hpp"
#include "knotpeg/view/spelling.hpp"

namespace knotpeg {

namespace {

// A calendar_day as the page counts days: from 1 January 1970.
std::int32_t days_since_1970(std::int32_t calendar) {
    static const std::int32_t kFirstOf1970 = calendar_day("01.01.1970");
    return days_between(kFirstOf1970, calendar);
}

// The mesh is drawn thinned to at most this many nodes.
constexpr std::int64_t kMostMeshNodes = 50'000;

// A string as JSON inside a script element: '<' escaped, so that no "</script>" can end it.
void append_json_string(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<') {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A name from the files, as the page shows it.
void append_json_name(std::string& out, std::string_view name) {
    append_json_string(out, shown_in_utf8(name));
}

// The longest number text written below: a double's shortest text has at most 24 characters.
constexpr std::size_t kMostNumberText = 32;

// The shortest text that reads back as the same double, null for none, written at `at`; its end.
char* json_number_at(char* at, double value) {
    if (!std::isfinite(value)) {
        std::memcpy(at, "null", 4);
        return at + 4;
    }
    return std::to_chars(at, at + kMostNumberText, value).ptr;
}

void append_json_number(std::string& out, double value) {
    char text[kMostNumberText];
    out.append(text, json_number_at(text, value));
}

// A value: most are whole hundredths, written from them; the rest as json_number_at writes them.
// Both read back as the same double.
char* json_value_at(char* at, double value) {
    if (!(std::fabs(value) < 1e9)) return json_number_at(at, value);
    const double scaled = value * 100.0;
    const auto hundredths = static_cast<std::int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
    if (static_cast<double>(hundredths) / 100.0 != value ||
        (hundredths == 0 && std::signbit(value))) {
        return json_number_at(at, value);
    }
    std::uint64_t magnitude = static_cast<std::uint64_t>(hundredths < 0 ? -hundredths : hundredths);
    if (hundredths < 0) *at++ = '-';
    at = std::to_chars(at, at + kMostNumberText, magnitude / 100).ptr;
    const auto cents = static_cast<unsigned>(magnitude % 100);
    if (cents != 0) {
        *at++ = '.';
        *at++ = static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) *at++ = static_cast<char>('0' + cents % 10);
    }
    return at;
}

// The items of a long JSON array, each a number written at a pointer, gathered in a block that
// goes to `out` when nearly full: the hydrographs hold millions, and a string call per character
// was most of writing them.
class JsonArrayItems {
  public:
    explicit JsonArrayItems(std::string& out) : out_(out) {}
    JsonArrayItems(const JsonArrayItems&) = delete;
    JsonArrayItems& operator=(const JsonArrayItems&) = delete;
    ~JsonArrayItems() { out_.append(block_.data(), used_); }
    // Where the next item goes, after its ',': room for a number text.
    char* next() {
        if (block_.size() - used_ < kMostNumberText + 1) {
            out_.append(block_.data(), used_);
            used_ = 0;
        }
        char* at = block_.data() + used_;
        if (any_) *at++ = ',';
        any_ = true;
        return at;
    }
    void end_at(const char* end) { used_ = static_cast<std::size_t>(end - block_.data()); }

  private:
    std::string& out_;
    std::array<char, 4096> block_;
    std::size_t used_ = 0;
    bool any_ = false;
};

template <typename Integer>
void append_json_integer(std::string& out, Integer value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void append_field(std::string& out, const char* key) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void append_account(std::string& out, const RunAccount& account) {
    out += "\"files\":[";
    for (std::size_t i = 0; i < account.files.size(); ++i) {
        if (i > 0) out += ',';
        out += '[';
        append_json_string(out, account.files[i].first);
        out += ',';
        append_json_string(out, account.files[i].second);
        out += ']';
    }
    out += ']';
    const std::pair<const char*, const std::string*> texts[] = {{"settings", &account.settings},
                                                                {"notes", &account.notes},
                                                                {"summary", &account.summary},
                                                                {"refusal", &account.refusal}};
    // The page is UTF-8: its words with umlauts, also where it repeats the console's.
    for (const auto& [key, text] : texts) {
        append_field(out, key);
        append_json_string(out, with_umlauts(*text));
    }
}

void append_point(std::string& out, const ShownRun& run, std::size_t index) {
    const MeasuringPoint& point = run.table.points[index];
    const PointState state = point_state(point);
    const PointStatus status = state.status;
    out += '{';
    append_field(out, "n");
    append_json_name(out, point.name);
    append_field(out, "s");
    append_json_integer(out, static_cast<int>(status));
    append_field(out, "r");
    append_json_integer(out, point.reading_count);
    if (point.means.averaged && has_statistics(run.statistics, index)) {  // the means written
        append_field(out, "g");
        append_json_integer(out, static_cast<int>(time_series_lines(point)));
    }
    if (located(point)) {
        append_field(out, "x");
        append_json_number(out, point.x);
        append_field(out, "y");
        append_json_number(out, point.y);
        if (state.has_node()) {
            const auto node = static_cast<std::size_t>(point.node_index);
            append_field(out, "k");
            append_json_integer(out, written_node_number(point, run.node_offset));
            append_field(out, "kx");
            append_json_number(out, run.nodes.node_x[node]);
            append_field(out, "ky");
            append_json_number(out, run.nodes.node_y[node]);
            append_field(out, "d");
            append_json_number(out, distance_to_node(point, run.nodes));
        }
    }
    if (has_statistics(run.statistics, index)) {
        const DateSpan& dates = run.statistics.dates.spans[index];
        const ValueRange& values = run.statistics.values[index];
        append_field(out, "f");
        append_json_name(out, dates.first_date());
        append_field(out, "l");
        append_json_name(out, dates.last_date());
        append_field(out, "lo");
        append_json_number(out, values.lowest);
        append_field(out, "hi");
        append_json_number(out, values.highest);
        // The flags as the report writes them, and their kinds for the page's filter.
        const std::vector<PointFlag> flags = point_flag_list(run.statistics, run.table, index);
        append_field(out, "fc");
        out += '[';
        for (const PointFlag& flag : flags) {
            if (&flag != &flags.front()) out += ',';
            append_json_integer(out, static_cast<int>(flag.kind));
        }
        out += ']';
        append_field(out, "a");
        append_json_string(out, with_umlauts(joined_flags(flags)));
        // The first and the last date as days, for sorting: the page parses no date.
        for (const auto& [key, date] :
             {std::pair{"fd", dates.first_date()}, std::pair{"ld", dates.last_date()}}) {
            if (const std::int32_t day = calendar_day(date); day != 0) {
                append_field(out, key);
                append_json_integer(out, days_since_1970(day));
            }
        }
        // The earliest and the latest readable day, for the ends of the time axis.
        if (dates.earliest != 0) {
            append_field(out, "e");
            append_json_integer(out, days_since_1970(dates.earliest));
            append_field(out, "z");
            append_json_integer(out, days_since_1970(dates.latest));
        }
    }
    append_field(out, "h");
    append_json_string(out, with_umlauts(hint_text(run.hints, index)));
    out += '}';
}

// A point's vertices: the reading numbers (only where buckets leave some out) and the days since
// 1 January 1970 as steps from the one before, null for a date that cannot be read, and the
// values.
void append_hydrograph(std::string& out, std::span<const HydrographVertex> vertices) {
    bool every_reading = true;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        every_reading = every_reading && vertices[i].reading == static_cast<std::int32_t>(i);
    out += '{';
    if (!every_reading) {
        append_field(out, "i");
        out += '[';
        {
            JsonArrayItems items(out);
            std::int32_t before = 0;
            for (const HydrographVertex& vertex : vertices) {
                char* const at = items.next();
                items.end_at(std::to_chars(at, at + kMostNumberText, vertex.reading - before).ptr);
                before = vertex.reading;
            }
        }
        out += ']';
    }
    append_field(out, "t");
    out += '[';
    {
        JsonArrayItems items(out);
        std::int32_t before = 0;
        // Most vertices fall in the month of the one before: their day counts on from its day.
        std::int32_t month_of_before = -1;
        std::int32_t calendar_before = 0;
        for (const HydrographVertex& vertex : vertices) {
            char* const at = items.next();
            const std::int32_t calendar = vertex.day;
            if (calendar == 0) {
                std::memcpy(at, "null", 4);
                items.end_at(at + 4);
                continue;
            }
            const std::int32_t day = (calendar >> 5) == month_of_before
                                         ? before + (calendar - calendar_before)
                                         : days_since_1970(calendar);
            items.end_at(std::to_chars(at, at + kMostNumberText, day - before).ptr);
            before = day;
            month_of_before = calendar >> 5;
            calendar_before = calendar;
        }
    }
    out += ']';
    append_field(out, "v");
    out += '[';
    {
        JsonArrayItems items(out);
        for (const HydrographVertex& vertex : vertices)
            items.end_at(json_value_at(items.next(), vertex.value));
    }
    out += "]}";
}

}  // namespace

bool write_check_view(const ShownRun& run, File file) {
    std::string out(kCheckViewPageStart);
    // Written on in pieces, so that the text of a large view is never held whole.
    bool written = true;
    const auto write_full_piece = [&] {
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        if (out.size() < kPiece) return;
        written = write_all(file.get(), out) && written;
        out.clear();
    };
    out += '{';
    if (run.account != nullptr) append_account(out, *run.account);
    append_field(out, "statuses");
    out += '[';
    const bool any_without_date =
        std::any_of(run.table.points.begin(), run.table.points.end(), [](const MeasuringPoint& p) {
            return point_state(p).status == PointStatus::kNoReadableDate;
        });
    for (const StatusLook& look : kStatusLooks) {
        if (shown_only_where_given(look.status) && !any_without_date) continue;
        if (look.status != PointStatus::kNoMasterData) out += ',';
        out += '[';
        append_json_string(out, with_umlauts(look.word));
        out += ',';
        append_json_string(out, look.colour);
        // Whether a point of this status is written: the page asks this, never the codes.
        out += PointState{look.status, Diagnostic::kNone}.usable() ? ",true" : ",false";
        out += ']';
    }
    out += ']';
    // The words of the flag kinds, which the page's filter offers and compares by code.
    append_field(out, "flags");
    out += '[';
    for (const std::string_view word : kFlagWords) {
        if (word != kFlagWords.front()) out += ',';
        append_json_string(out, with_umlauts(word));
    }
    out += ']';
    if (run.means != nullptr) {  // what the means are called in the legend and the facts
        append_field(out, "means");
        append_json_string(
            out, run.table.mean_period == MeanPeriod::kMonth ? "Monatsmittel" : "Tagesmittel");
    }
    append_field(out, "points");
    out += '[';
    for (std::size_t i = 0; i < run.table.points.size(); ++i) {
        if (i > 0) out += ',';
        append_point(out, run, i);
        write_full_piece();
    }
    out += ']';
    // The network's box enlarged, which the map shows first: a point far outside would squeeze
    // the network into a corner.
    const NetworkExtent& extent = run.hints.extent;
    if (!extent.nodes.empty() && !extent.holds_everything) {
        append_field(out, "extent");
        out += '[';
        const Box& box = extent.enlarged;
        for (const double bound : {box.min_x, box.min_y, box.max_x, box.max_y}) {
            append_json_number(out, bound);
            out += ',';
        }
        out.back() = ']';
    }
    append_field(out, "mesh");
    out += '[';
    bool first_node = true;
    for_each_node_evenly(run.nodes, extent.nodes, static_cast<std::size_t>(kMostMeshNodes),
                         [&](std::size_t i) {
                             if (!first_node) out += ',';
                             first_node = false;
                             append_json_number(out, run.nodes.node_x[i]);
                             out += ',';
                             append_json_number(out, run.nodes.node_y[i]);
                             write_full_piece();
                         });
    out += ']';
    append_field(out, "series");
    out += '[';
    for (std::size_t i = 0; i < run.table.points.size(); ++i) {
        if (i > 0) out += ',';
        if (run.hydrographs != nullptr && has_statistics(run.statistics, i)) {
            append_hydrograph(out, run.hydrographs->of(i));
            // With -mittel, the means written follow as the curve's "m".
            if (run.means != nullptr) {
                out.pop_back();
                append_field(out, "m");
                append_hydrograph(out, run.means->of(i));
                out += '}';
            }
        } else {
            out += "null";
        }
        write_full_piece();
    }
    out += "]}";
    out += kCheckViewPageEnd;
    written = write_all(file.get(), out) && written;
    return close_file(file) && written;
}

}  // namespace knotpeg
