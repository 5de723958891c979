// The readings file in its two layouts.
#include "knotpeg/input/readings.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "knotpeg/core/calendar_date.hpp"
#include "knotpeg/core/halves.hpp"
#include "knotpeg/input/mean_count.hpp"
#include "knotpeg/platform/files.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    char* cells;
    std::string_view written_date;  // as written, not cut
};
RowStart row_date_and_cells(const Line& line) {
    if (char* separator = find_separator(line.data, line.end())) {
        const std::string_view written = text_of(unquote_field(line.data, separator));
        return {cut_to(written, kMaxDateLength), separator + 1, written};
    }
    const std::string_view date{line.data, kMaxDateLength};
    return {date, line.data + std::min(kFirstCellStart, line.length), date};
}

// Whether a first line reads as data of the layout: a readable date, and in the row layout a
// number after it.
bool header_looks_like_data(std::string_view line, bool rows) {
    const std::vector<std::string> fields = leading_fields(line, rows ? 3 : 1);
    if (fields.size() < (rows ? 3u : 1u)) return false;
    const std::string& date = fields[rows ? 1 : 0];
    return calendar_day(cut_to(date, kMaxDateLength)) != 0 &&
           (!rows || field_holds_number(fields[2]));
}

// Reads the cells of the first `cells_read` points that hold numbers with thousands points in
// place, before the row's commas become points, which would make 3.561.249,28 three numbers'
// worth of points. A cell with no '.' holds none, so a row without one is passed at once.
void read_thousands_in_cells(char* cells, char* text_end, std::size_t cells_read,
                             ThousandsFound& found) {
    if (cells >= text_end ||
        std::memchr(cells, '.', static_cast<std::size_t>(text_end - cells)) == nullptr) {
        return;
    }
    char* cell = cells;
    for (std::size_t k = 0; k < cells_read; ++k) {
        char* const separator = find_separator(cell, text_end);
        char* const cell_end = separator != nullptr ? separator : text_end;
        // A quoted cell's number is its content's: the quotes stand outside it.
        const bool quoted = cell_end - cell >= 2 && cell[0] == '"' && cell_end[-1] == '"';
        if (quoted) {
            read_thousands_number(cell + 1, cell_end - 1, &found);
        } else {
            read_thousands_number(cell, cell_end, &found);
        }
        if (separator == nullptr) return;
        cell = separator + 1;
    }
}

// What a cell's or a value field's number is: a reading, the missing-value code named on the
// command line (no reading), or no number with a value.
enum class ValueKind { kReading, kMissing, kNone };

// Counts the usual codes among the readings, or passes over the code named; `name` and `date`
// as written, for a note's example.
ValueKind value_kind(const NumberText& number, const MissingCodes& codes, MissingValuesFound& found,
                     std::string_view name, std::string_view date) {
    if (!number_has_value(number)) return ValueKind::kNone;
    const int code = missing_code_of(codes, number);
    if (code < 0) return ValueKind::kReading;
    if (codes.given) {
        ++found.passed_over;
        return ValueKind::kMissing;
    }
    found.note_usual(code, name, date);
    return ValueKind::kReading;
}

}  // namespace

void read_readings_column_layout(TextInput& input, MeasuringPointTable& table) {
    Line line;
    if (!read_line(input, line)) return;
    const std::string_view header = line.text();
    table.foreign_separator = foreign_separator(header);
    table.header_looks_like_data = header_looks_like_data(header, false);
    LineCounter lines;
    lines.passed(line);
    const auto point_count =
        static_cast<std::size_t>(std::count(header.begin(), header.end(), ';'));
    table.points.reserve(point_count);

    // The names begin after the date column's title and its ';' (position 6 for "Datum;").
    std::size_t start = header.find(';');
    start = start == std::string_view::npos ? kHeaderNamesStart : start + 1;
    bool rest_taken = false;  // a name ran to the end of the line; all later names are empty
    for (std::size_t k = 1; k <= point_count; ++k) {
        std::string_view written;  // the last name is taken whole, so is never cut
        if (rest_taken || start >= header.size()) {
            written = {};
        } else if (k == point_count) {
            written = rest_without_last_character(header, start);
        } else if (const std::size_t separator = header.find(';', start);
                   separator == std::string_view::npos) {
            written = rest_without_last_character(header, start);
            rest_taken = true;
        } else {
            written = header.substr(start, separator - start);
            start = separator + 1;
        }
        // A quoted name is its content, in place in the header's own characters.
        if (!written.empty()) {
            char* const name_begin = line.data + (written.data() - header.data());
            written = text_of(unquote_field(name_begin, name_begin + written.size()));
        }
        const std::string_view name =
            k == point_count || rest_taken ? written : cut_to(written, kMaxNameLength);
        // A repeated name gives an entry of its own, but two names that are one when cut clash.
        if (const MeasuringPoint* earlier = find_measuring_point(table, name)) {
            note_name_clash(table, *earlier, written);
        }
        MeasuringPoint& point = create_measuring_point(table, name);
        if (written.size() > name.size()) point.written_name.assign(written);
    }

    while (read_line(input, line)) {
        if (line.length < kMinDataLineLength) {
            table.early_end = read_on_after(input, line, lines.current(), kMinDataLineLength);
            return;
        }
        lines.passed(line);
        char* const end = line.end();
        char* const text_end = line.data + line.length_without_line_feed();
        // The date is unquoted before the commas become points: the two do not touch each other.
        const auto [date, cell_start, written_date] = row_date_and_cells(line);
        read_thousands_in_cells(cell_start, text_end, table.points.size(), table.thousands);
        decimal_commas_to_points(line.data, line.end());
        char* cell = cell_start;
        for (MeasuringPoint& point : table.points) {
            char* const separator = find_separator(cell, end);
            // A quoted cell is read as its content; any other as ever, up to the line's end.
            const std::span<char> content =
                unquote_field(cell, separator != nullptr ? separator : std::max(cell, text_end));
            const bool quoted = content.data() != cell;
            const char* const from = content.data();
            const char* const to = quoted ? from + content.size() : end;
            const auto number = parse_number_text(from, to);
            const ValueKind kind =
                number ? value_kind(*number, table.missing_codes, table.missing_values,
                                    written_name(point), written_date)
                       : ValueKind::kNone;
            if (kind == ValueKind::kReading) {
                bool overflow = false;
                append_reading(table, point, date, number_value(*number, overflow));
                note_written_date(point, written_date);
            } else if (kind == ValueKind::kMissing) {
                // Passed over as a cell without a number is.
            } else if (const char* const text_end_of_cell = quoted                 ? to
                                                            : separator != nullptr ? separator
                                                                                   : text_end;
                       holds_text(from, text_end_of_cell)) {
                note_skipped_value(table, written_name(point), written_date,
                                   {from, static_cast<std::size_t>(text_end_of_cell - from)});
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

std::int64_t read_row_header(TextInput& input, MeasuringPointTable& table) {
    Line header;
    if (!read_line(input, header)) return -1;
    table.foreign_separator = foreign_separator(header.text());
    table.header_looks_like_data = header_looks_like_data(header.text(), true);
    LineCounter lines;
    lines.passed(header);
    return lines.line_feeds;
}

void note_skipped_value(MeasuringPointTable& table, std::string_view name, std::string_view date,
                        std::string_view text) {
    ++table.skipped_values;
    if (table.first_skipped_value) return;
    table.first_skipped_value =
        MeasuringPointTable::SkippedValue{std::string(name), std::string(date), std::string(text)};
}

namespace {

// The cursor's fast path takes the common line whole: it ends within 64 characters, its name and
// date are not cut, and its value field is a short decimal. It finds the line feeds and separators
// 64 bytes at a time, ahead of the lines, so that one line does not wait for the one before.
constexpr std::size_t kChunkSize = 64;
// Text the fast path needs after its window's start: two chunks of marks, and loads of up to 48
// bytes from a line's start and 16 from a value field's start.
constexpr std::size_t kWindowReach = 4 * kChunkSize;
constexpr std::size_t kMostOrdinaryValueLength = 16;

#if defined(__SSE2__)
constexpr bool kFastPath = true;

__m128i load_16(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
std::uint64_t mask_of(__m128i bytes_equal) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(bytes_equal));
}

RowCursor::ChunkMarks chunk_marks(const char* at) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i separator = _mm_set1_epi8(';');
    RowCursor::ChunkMarks marks;
    const __m128i quote = _mm_set1_epi8('"');
    __m128i rare = _mm_setzero_si128();
    for (std::size_t i = 0; i < kChunkSize; i += 16) {
        const __m128i bytes = load_16(at + i);
        marks.line_feeds |= mask_of(_mm_cmpeq_epi8(bytes, line_feed)) << i;
        marks.separators |= mask_of(_mm_cmpeq_epi8(bytes, separator)) << i;
        rare = _mm_or_si128(rare, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                               _mm_cmpeq_epi8(bytes, quote)));
    }
    marks.has_rare_byte = _mm_movemask_epi8(rare) != 0;
    return marks;
}

// One bit per byte of the first `length` bytes (at most RowCursor::kNamePrefixSize), in steps of
// 16: where `at` equals `prefix`. Most names take one step.
std::uint64_t equal_bytes(const char* at, const char* prefix, std::size_t length) {
    std::uint64_t equal = 0;
    for (std::size_t i = 0; i < length && i < RowCursor::kNamePrefixSize; i += 16)
        equal |= mask_of(_mm_cmpeq_epi8(load_16(at + i), load_16(prefix + i))) << i;
    return equal;
}

// Where the decimal point stands in the common value field of `length` characters at `begin`
// (16 bytes there are readable): [sign]digits[('.' | ',')digits] with at most 15 digits and
// nothing else; `length` without one. 0 for any other field, since a digit comes first.
// Classifies all its bytes at once, without a branch per character.
[[gnu::always_inline]] inline std::size_t ordinary_number_point(const char* begin,
                                                                std::size_t length) {
    if (length == 0 || length > kMostOrdinaryValueLength) return 0;
    const __m128i bytes = load_16(begin);
    const auto equal = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const std::uint64_t inside = (std::uint64_t{1} << length) - 1;
    const std::uint64_t digits = inside & mask_of(digit);
    const std::uint64_t points = inside & mask_of(_mm_or_si128(equal('.'), equal(',')));
    const std::uint64_t signs = inside & mask_of(_mm_or_si128(equal('-'), equal('+')));
    // Every byte a digit, a point or a sign; a sign only in front, at most one point, a digit
    // first; then the digits are the length less the sign and the point.
    const std::uint64_t integer_start = signs;
    if ((digits | points | signs) != inside || signs > 1 || (points & (points - 1)) != 0 ||
        ((digits >> integer_start) & 1) == 0 ||
        length - signs - (points != 0 ? 1 : 0) > kMaxExactDigits) {
        return 0;
    }
    return points != 0 ? static_cast<std::size_t>(std::countr_zero(points)) : length;
}

// The same field parsed as parse_number_text parses it once its ',' is a '.'; it always has a
// value. Inlined into the walk that fills a batch: a call per reading cost some 3 % of a deep
// run's user time.
[[gnu::always_inline]] inline bool parse_ordinary_number(const char* begin, std::size_t length,
                                                         NumberText& number) {
    const std::size_t point = ordinary_number_point(begin, length);
    if (point == 0) return false;
    const std::size_t integer_start = (begin[0] == '-' || begin[0] == '+') ? 1 : 0;
    // Every field set, none cleared first: a batch's numbers are filled again and again.
    number.negative = begin[0] == '-';
    number.integer_digits = {begin + integer_start, point - integer_start};
    number.fraction_digits = point < length
                                 ? std::string_view(begin + point + 1, length - point - 1)
                                 : std::string_view();
    number.has_exponent = false;
    number.exponent = 0;
    number.stop = begin + length;
    return true;
}
#else
// Without 16-byte compares every line takes the general path.
constexpr bool kFastPath = false;
RowCursor::ChunkMarks chunk_marks(const char*) {
    return {};
}
std::uint64_t equal_bytes(const char*, const char*, std::size_t) {
    return 0;
}
std::size_t ordinary_number_point(const char*, std::size_t) {
    return 0;
}
bool parse_ordinary_number(const char*, std::size_t, NumberText&) {
    return false;
}
#endif

int lowest_bit(std::uint64_t bits) {
    return std::countr_zero(bits);
}

}  // namespace

void RowCursor::set_point_name(std::string_view written_name) {
    name_prefix_.fill('\0');
    if (written_name.size() > kMaxNameLength) {
        long_name_.assign(written_name);
        name_length_ = kLongName;
        return;
    }
    std::copy(written_name.begin(), written_name.end(), name_prefix_.begin());
    name_prefix_[written_name.size()] = ';';
    name_length_ = written_name.size();
}

std::string_view RowCursor::point_name() const {
    if (name_length_ == kLongName) return long_name_;
    return {name_prefix_.data(), name_length_};
}

namespace {

// The fast path's view of the text, copied out of the cursor and its input for the length of a
// walk, so that it stays in registers; written back when the walk ends. The window stays in the
// cursor: a copy, changed field by field in the walk and then stored back whole, would wait for
// those stores at every call, which a file sorted by date makes once a line.
struct FastWalk {
    const char* block;
    std::size_t position;
    std::size_t end;
    RowCursor::Window& window;
    const char* name_prefix;  // the current point's name and ';'
    std::size_t name_length;
};

using LineShape = RowCursor::LineShape;

// Makes the window hold the marks of the two chunks from the chunk the walk stands in; false
// when too little text follows.
[[gnu::always_inline]] inline bool slide_window(FastWalk& walk) {
    RowCursor::Window& window = walk.window;
    if (window.valid && walk.position - window.start < kChunkSize) return true;
    const bool sliding = window.valid && walk.position - window.start < 2 * kChunkSize;
    window.start = sliding ? window.start + kChunkSize : walk.position;
    // Every load of the fast path stays within the text the block holds.
    window.valid = walk.end - window.start >= kWindowReach;
    if (!window.valid) return false;
    window.marks[0] = sliding ? window.marks[1] : chunk_marks(walk.block + window.start);
    window.marks[1] = chunk_marks(walk.block + window.start + kChunkSize);
    // Text near a NUL or a '"' takes the general path: a window that holds one is no window.
    window.valid = !window.marks[0].has_rare_byte && !window.marks[1].has_rare_byte;
    return window.valid;
}

// The shape of the line the walk stands at when it is common: it ends within 64 characters, is
// a data line, and its name and date are not cut. False for any other line.
[[gnu::always_inline]] inline bool ordinary_line_shape(FastWalk& walk, LineShape& shape) {
    if (!slide_window(walk)) return false;
    const std::size_t offset = walk.position - walk.window.start;  // below 64
    // The marks from the line's start on: bit i for the line's character i.
    const auto from_line_start = [offset](std::uint64_t first, std::uint64_t second) {
        return (first >> offset) | ((second << 1) << (kChunkSize - 1 - offset));
    };
    const auto& marks = walk.window.marks;
    const std::uint64_t line_feeds = from_line_start(marks[0].line_feeds, marks[1].line_feeds);
    if (line_feeds == 0) return false;
    shape.line_feed = static_cast<std::size_t>(lowest_bit(line_feeds));
    if (shape.line_feed + 1 < kMinDataLineLength) return false;
    std::uint64_t separators = from_line_start(marks[0].separators, marks[1].separators) &
                               ((std::uint64_t{1} << shape.line_feed) - 1);
    if (separators == 0) return false;
    shape.name_end = static_cast<std::size_t>(lowest_bit(separators));
    separators &= separators - 1;
    if (shape.name_end > kMaxNameLength || separators == 0) return false;
    shape.date_end = static_cast<std::size_t>(lowest_bit(separators));
    separators &= separators - 1;
    if (shape.date_end - shape.name_end - 1 > kMaxDateLength) return false;
    shape.value_end =
        separators != 0 ? static_cast<std::size_t>(lowest_bit(separators)) : shape.line_feed;
    return true;
}

// Whether `line` of that shape has the walk's point name.
[[gnu::always_inline]] inline bool continues_point(const FastWalk& walk, const char* line,
                                                   const LineShape& shape) {
    const std::uint64_t name_and_separator = (std::uint64_t{2} << shape.name_end) - 1;
    return shape.name_end == walk.name_length &&
           (equal_bytes(line, walk.name_prefix, shape.name_end + 1) & name_and_separator) ==
               name_and_separator;
}

// Whether `line` of that shape names `point` as a line the walk may take for it: by its name,
// where it has no written name of its own (that would be a clash, which the general path notes).
[[gnu::always_inline]] inline bool names_point(const MeasuringPoint& point, const char* line,
                                               const LineShape& shape) {
    return point.written_name.empty() &&
           same_name(point.name, std::string_view(line, shape.name_end));
}

// The common lines that follow and continue the walk's point, each handed to `take` (which says
// whether to go on, and is told the line and its shape) and passed over. True when the walk
// stopped at a common line of another point, whose shape `shape` then holds.
// `known`, where given, is the shape of the first line, found before.
template <typename Take>
[[gnu::always_inline]] inline bool walk_readings_of_point(FastWalk& walk, LineShape& shape,
                                                          const LineShape* known, Take&& take) {
    if (known != nullptr) shape = *known;
    while (known != nullptr || ordinary_line_shape(walk, shape)) {
        known = nullptr;
        const char* const line = walk.block + walk.position;
        if (!continues_point(walk, line, shape)) return true;
        if (!take(line, shape)) return false;
        walk.position += shape.line_feed + 1;
    }
    return false;
}

}  // namespace

[[gnu::always_inline]] inline bool RowCursor::common_value(const char* line, const LineShape& shape,
                                                           std::size_t fewest_code_places,
                                                           NumberText& number) const {
    if (!parse_ordinary_number(line + shape.date_end + 1, shape.value_end - shape.date_end - 1,
                               number)) {
        return false;
    }
    if (is_missing_code(number, fewest_code_places)) [[unlikely]]
        return false;  // the general path tells it
    return true;
}

bool RowCursor::next_ordinary(RowLine& row) {
    if (!kFastPath || !fast_path_) return false;
    FastWalk walk{input_.block.data(), input_.position, input_.end, window_,
                  name_prefix_.data(), name_length_};
    LineShape shape = next_shape_;
    const bool known = next_shape_at_ == input_.position;
    next_shape_at_ = SIZE_MAX;
    if (!known) {
        const bool ordinary = ordinary_line_shape(walk, shape);
        if (!ordinary) return false;
    }
    const char* const line = walk.block + walk.position;
    if (!common_value(line, shape, fewest_code_places(), row.number.emplace())) return false;
    const bool same_point = !first_line_ && continues_point(walk, line, shape);
    // Each view set from its parts, not copied from the other: a copy would wait for the stores
    // just made.
    const std::string_view name(line, shape.name_end);
    const std::string_view date(line + shape.name_end + 1, shape.date_end - shape.name_end - 1);
    row.name = name;
    row.written_name = name;  // a common line's name is never cut
    row.date = date;
    row.written_date = date;  // nor its date
    row.is_reading = true;
    row.holds_other_text = false;
    row.missing_value = false;
    row.usual_code = -1;
    row.changes_point = !same_point;
    if (!same_point) set_point_name(row.name);
    first_line_ = false;
    input_.position += shape.line_feed + 1;
    ++lines_.line_feeds;
    return true;
}

template <typename Visit>
std::int64_t RowCursor::walk_common_lines(Visit&& visit) {
    if (!kFastPath || !fast_path_ || first_line_) return 0;
    FastWalk walk{input_.block.data(), input_.position, input_.end, window_,
                  name_prefix_.data(), name_length_};
    std::int64_t taken = 0;
    LineShape next_shape;
    // A walk that stopped here found the shape of this line already.
    const LineShape known = next_shape_;
    const bool shape_known = next_shape_at_ == input_.position;
    next_shape_at_ = SIZE_MAX;
    const bool other_point =
        walk_readings_of_point(walk, next_shape, shape_known ? &known : nullptr,
                               [&](const char* line, const LineShape& shape) {
                                   if (!visit(line, shape)) return false;
                                   ++taken;
                                   return true;
                               });
    lines_.line_feeds += taken;
    input_.position = walk.position;
    if (other_point) {
        next_shape_ = next_shape;
        next_shape_at_ = walk.position;
    }
    return taken;
}

[[gnu::always_inline]] inline bool RowCursor::counted_reading(const char* line,
                                                              const LineShape& shape,
                                                              std::size_t fewest_code_places,
                                                              const ReadingRoom& room,
                                                              std::int64_t& other_room) const {
    const char* const value = line + shape.date_end + 1;
    const std::size_t value_length = shape.value_end - shape.date_end - 1;
    const std::size_t places = ordinary_number_point(value, value_length);
    if (places == 0) return false;
    if (places >= fewest_code_places && codes_.may_equal(value, places)) [[unlikely]] {
        NumberText number;
        parse_ordinary_number(value, value_length, number);
        if (missing_code_of(codes_, number) >= 0) return false;  // the general path tells
    }
    if (!room.takes_common_field(places) && room.counted()) [[unlikely]] {
        NumberText number;
        parse_ordinary_number(value, value_length, number);
        other_room += static_cast<std::int64_t>(room.field_of(number)) -
                      static_cast<std::int64_t>(room.common_field);
    }
    return true;
}

// Not inlined into its callers: where two hold a copy of it, the compiler calls the walk's
// visit once a line rather than inline it, which costs the count a tenth.
[[gnu::noinline]] std::int64_t RowCursor::skip_readings_of_point(std::int64_t& text_bytes,
                                                                 const ReadingRoom& room) {
    // Most lines take their date and a field of the usual width: the dates' characters are
    // summed, and the rare line that takes other room adds the difference.
    std::int64_t date_characters = 0;
    std::int64_t other_room = 0;
    // Asked once for the walk, none where the cursor looks for no code: one compare passes over
    // nearly every line, since most readings have fewer places than a code.
    const std::size_t fewest_code_places = this->fewest_code_places();
    const std::int64_t count = walk_common_lines([&](const char* line, const LineShape& shape) {
        if (!counted_reading(line, shape, fewest_code_places, room, other_room)) return false;
        date_characters += static_cast<std::int64_t>(shape.date_end - shape.name_end - 1);
        return true;
    });
    if (room.counted()) {
        text_bytes +=
            date_characters + count * static_cast<std::int64_t>(room.common_field) + other_room;
    }
    return count;
}

std::int64_t RowCursor::skip_readings_in_turn(MeasuringPointTable& table, std::int32_t& current) {
    if (current < 0) return 0;
    MeasuringPoint& point = table.points[static_cast<std::size_t>(current)];
    const std::int64_t lines = skip_readings_of_point(point.text_bytes, table.reading_room);
    point.reading_count += static_cast<std::int32_t>(lines);
    // The walk stopped at a common line of another point: go on where it is the next one.
    if (next_shape_at_ != input_.position) return lines;
    return lines + skip_readings_turning(table, current);
}

template <typename Visit>
std::int64_t RowCursor::walk_in_turn(const MeasuringPointTable& table, std::int32_t& current,
                                     bool& turned, Visit&& visit) {
    turned = false;
    if (!kFastPath || !fast_path_ || first_line_ || current < 0) return 0;
    next_shape_at_ = SIZE_MAX;
    FastWalk walk{input_.block.data(), input_.position, input_.end, window_,
                  name_prefix_.data(), name_length_};
    const std::size_t point_count = table.points.size();  // asked once: a division
    auto point = static_cast<std::size_t>(current);
    std::int64_t taken = 0;
    LineShape shape;
    bool other_line = false;  // the walk stopped at a common line of some other point
    while (ordinary_line_shape(walk, shape)) {
        const char* const line = walk.block + walk.position;
        std::size_t line_point = point_in_turn(point_count, static_cast<std::int32_t>(point));
        if (!names_point(table.points[line_point], line, shape)) {
            // The current point goes on; its name stands in the prefix only until the walk turns.
            const bool goes_on = turned ? names_point(table.points[point], line, shape)
                                        : continues_point(walk, line, shape);
            if (!goes_on) {
                other_line = true;
                break;
            }
            line_point = point;
        }
        if (!visit(line, shape, line_point)) break;
        turned = turned || line_point != point;
        point = line_point;
        ++taken;
        walk.position += shape.line_feed + 1;
    }
    lines_.line_feeds += taken;
    input_.position = walk.position;
    if (turned) {
        current = static_cast<std::int32_t>(point);
        set_point_name(table.points[point].name);
    }
    if (other_line) {
        next_shape_ = shape;
        next_shape_at_ = walk.position;
    }
    return taken;
}

std::int64_t RowCursor::skip_readings_turning(MeasuringPointTable& table, std::int32_t& current) {
    const ReadingRoom& room = table.reading_room;
    const std::size_t fewest_code_places = this->fewest_code_places();
    auto point = static_cast<std::size_t>(current);
    // The lines of the point taken since the walk turned to it, added to it at once.
    std::int32_t run_lines = 0;
    std::int64_t run_characters = 0;
    const auto add_run = [&] {
        MeasuringPoint& counted = table.points[point];
        counted.reading_count += run_lines;
        if (room.counted()) counted.text_bytes += run_characters;
        run_lines = 0;
        run_characters = 0;
    };
    bool turned = false;
    const std::int64_t taken = walk_in_turn(
        table, current, turned,
        [&](const char* line, const LineShape& shape, std::size_t line_point) {
            std::int64_t other_room = 0;
            if (!counted_reading(line, shape, fewest_code_places, room, other_room)) return false;
            if (line_point != point) {
                add_run();
                point = line_point;
            }
            run_characters +=
                static_cast<std::int64_t>(shape.date_end - shape.name_end - 1 + room.common_field) +
                other_room;
            ++run_lines;
            return true;
        });
    add_run();
    if (turned) table.interleaved = true;  // a point met again
    return taken;
}

template <typename Room, typename Take>
std::int64_t RowCursor::walk_common_readings(Room&& room, Take&& take) {
    const std::size_t fewest_code_places = this->fewest_code_places();
    return walk_common_lines([&](const char* line, const LineShape& shape) {
        NumberText* const number = room();
        if (number == nullptr || !common_value(line, shape, fewest_code_places, *number)) {
            return false;
        }
        take(std::string_view(line + shape.name_end + 1, shape.date_end - shape.name_end - 1),
             *number);
        return true;
    });
}

std::int64_t RowCursor::count_means_of_point(MeasuringPointTable& table, MeasuringPoint& point) {
    NumberText number;
    return walk_common_readings([&] { return &number; },
                                [&](std::string_view date, const NumberText& read) {
                                    count_reading_mean(table, point, date, value_of_number(read),
                                                       table.reading_room.field_of(read));
                                });
}

std::size_t RowCursor::next_readings_of_point(std::span<PointReading> readings) {
    std::size_t taken = 0;
    walk_common_readings(
        [&]() -> NumberText* {
            if (taken == readings.size()) return nullptr;
            // A batch's readings are filled again and again: their numbers stay in place.
            std::optional<NumberText>& number = readings[taken].number;
            return number ? &*number : &number.emplace();
        },
        [&](std::string_view date, const NumberText&) {
            readings[taken].written_date = date;
            readings[taken].date = date;  // a common line's date holds no NUL
            ++taken;
        });
    return taken;
}

std::size_t RowCursor::next_readings_turning(const MeasuringPointTable& table,
                                             std::int32_t& current,
                                             std::span<PointReading> readings,
                                             std::span<std::int32_t> points) {
    const std::size_t fewest_code_places = this->fewest_code_places();
    const std::size_t room = std::min(readings.size(), points.size());
    std::size_t taken = 0;
    bool turned = false;
    walk_in_turn(table, current, turned,
                 [&](const char* line, const LineShape& shape, std::size_t point) {
                     if (taken == room) return false;
                     // A batch's readings are filled again and again: their numbers stay in
                     // place.
                     std::optional<NumberText>& number = readings[taken].number;
                     NumberText& read = number ? *number : number.emplace();
                     if (!common_value(line, shape, fewest_code_places, read)) return false;
                     const std::string_view date(line + shape.name_end + 1,
                                                 shape.date_end - shape.name_end - 1);
                     readings[taken].written_date = date;
                     readings[taken].date = date;  // a common line's date holds no NUL
                     points[taken] = static_cast<std::int32_t>(point);
                     ++taken;
                     return true;
                 });
    return taken;
}

bool RowCursor::next(RowLine& row) {
    for (;;) {
        if (next_ordinary(row)) return true;
        window_.valid = false;  // the general path may move the text in the block
        next_shape_at_ = SIZE_MAX;
        Line line;
        if (!read_line(input_, line)) return false;
        if (line.length < kMinDataLineLength) {
            data_ended_ = true;
            short_line_ = line;
            return false;
        }
        lines_.passed(line);
        char* const end = line.data + line.length_without_line_feed();
        char* const name_end = find_separator(line.data, end);
        if (name_end == nullptr) continue;  // not a data line
        // Quoted fields are read as their content, which the limits and the comma rule apply to.
        row.written_name = text_of(unquote_field(line.data, name_end));
        row.name = cut_to(row.written_name, kMaxNameLength);
        char* field = name_end + 1;
        char* const date_begin = field;
        row.written_date =
            text_of(unquote_field(date_begin, date_begin + next_field(field, end).size()));
        row.date = cut_to(row.written_date, kMaxDateLength);
        char* const field_begin = field;
        const std::span<char> value =
            unquote_field(field_begin, field_begin + next_field(field, end).size());
        char* const value_begin = value.data();
        char* const value_end = value.data() + value.size();
        read_thousands_number(value_begin, value_end, thousands_);
        char* const comma = std::find(value_begin, value_end, ',');
        if (comma != value_end) *comma = '.';
        row.number = parse_number_text(value_begin, value_end);
        row.is_reading = row.number && number_has_value(*row.number);
        row.missing_value = false;
        row.usual_code = -1;
        if (row.is_reading && looks_for_codes_) {
            const int code = missing_code_of(codes_, *row.number);
            row.missing_value = code >= 0 && codes_.given;
            row.is_reading = !row.missing_value;
            row.usual_code = codes_.given ? -1 : code;
        }
        row.holds_other_text =
            !row.is_reading && !row.missing_value && holds_text(value_begin, value_end);
        // Text that is no number is quoted in a note as written.
        if (row.holds_other_text && comma != value_end) *comma = ',';
        row.value_text = {value_begin, value.size()};
        row.changes_point = first_line_ || !continues(point_name(), row.written_name);
        if (row.changes_point) set_point_name(row.written_name);
        first_line_ = false;
        return true;
    }
}

std::optional<EarlyEnd> RowCursor::read_on_after_data(std::int64_t lines_before) {
    if (!data_ended_) return std::nullopt;
    return read_on_after(input_, short_line_, lines_before + lines_.current(), kMinDataLineLength);
}

std::int32_t point_of_row(MeasuringPointTable& table, std::string_view name,
                          std::string_view written_name, std::int32_t previous) {
    const std::int32_t found = point_after(table, name, previous);
    if (found < 0) {
        MeasuringPoint& point = create_measuring_point(table, name);
        if (written_name.size() > name.size()) point.written_name.assign(written_name);
        return static_cast<std::int32_t>(table.points.size() - 1);
    }
    // The line before named another point, and this one's began earlier.
    table.interleaved = true;
    note_name_clash(table, table.points[static_cast<std::size_t>(found)], written_name);
    return found;
}

namespace {

// Counts a line whose value is a missing-value code.
void note_missing_value(MeasuringPointTable& table, const RowLine& row) {
    if (row.missing_value) ++table.missing_values.passed_over;
    if (row.usual_code >= 0) {
        table.missing_values.note_usual(row.usual_code, row.written_name, row.written_date);
    }
}

}  // namespace

void read_readings_row_layout(TextInput& input, MeasuringPointTable& table) {
    const std::int64_t header_lines = read_row_header(input, table);
    if (header_lines < 0) return;
    RowCursor cursor(input, table.missing_codes);
    cursor.count_findings(table.thousands);
    RowLine row;
    std::int32_t current = -1;
    while (cursor.next(row)) {
        if (row.changes_point) current = point_of_row(table, row.name, row.written_name, current);
        note_missing_value(table, row);
        if (row.is_reading) {
            bool overflow = false;
            MeasuringPoint& point = table.points[static_cast<std::size_t>(current)];
            note_written_date(point, row.written_date);
            append_reading(table, point, row.date, number_value(*row.number, overflow));
            if (table.mean_period != MeanPeriod::kNone) {
                note_kept_date_as_written(table, point, row.written_date);
            }
        }
        if (row.holds_other_text) {
            note_skipped_value(table, row.written_name, row.written_date, row.value_text);
        }
    }
    table.early_end = cursor.read_on_after_data(header_lines);
}

namespace {

// Counts the data lines from where `input` stands, after `lines_before` lines; false when a short
// line ended the data. With `read_on`, the lines after such a line are counted for its note.
bool count_row_lines(TextInput& input, MeasuringPointTable& table, std::int64_t lines_before,
                     bool read_on = true) {
    RowCursor cursor(input, table.missing_codes);
    cursor.count_findings(table.thousands);
    RowLine row;
    std::int32_t current = -1;
    const bool averaging = table.mean_period != MeanPeriod::kNone;
    // The part's first point may go on from a part before: its held groups stay to the end.
    std::int32_t first_point = -1;
    while (cursor.next(row)) {
        if (row.changes_point) {
            // The groups held for a point whose dates go back are laid out once it ends.
            if (averaging && current >= 0 && current != first_point) {
                lay_out_held_point(table, table.points[static_cast<std::size_t>(current)]);
            }
            current = point_of_row(table, row.name, row.written_name, current);
            if (first_point < 0) first_point = current;
        }
        note_missing_value(table, row);
        MeasuringPoint& point = table.points[static_cast<std::size_t>(current)];
        if (averaging && !point.means.averaged) begin_mean_count(point);
        if (row.is_reading) {
            note_written_date(point, row.written_date);
            ++point.reading_count;
            if (averaging) {
                count_reading_mean(table, point, row.written_date, value_of_number(*row.number),
                                   table.reading_room.field_of(*row.number));
            } else {
                point.text_bytes += reading_text_length(table.reading_room, row.date, *row.number);
            }
        }
        if (row.holds_other_text) {
            note_skipped_value(table, row.written_name, row.written_date, row.value_text);
        }
        if (!averaging) {
            cursor.skip_readings_in_turn(table, current);
            continue;
        }
        // The means need each reading's date and value.
        point.reading_count += static_cast<std::int32_t>(cursor.count_means_of_point(table, point));
    }
    if (read_on) table.early_end = cursor.read_on_after_data(lines_before);
    return !cursor.data_ended();
}

// Adds the points counted in a later part of the file to those of the part before: a point
// already there takes their counts, a new one comes after the others.
void append_counted(MeasuringPointTable& table, const MeasuringPointTable& later) {
    table.skipped_values += later.skipped_values;
    table.missing_values.add(later.missing_values);
    table.thousands.add(later.thousands);
    if (!table.first_skipped_value) table.first_skipped_value = later.first_skipped_value;
    if (!table.first_unreadable_date) table.first_unreadable_date = later.first_unreadable_date;
    table.interleaved = table.interleaved || later.interleaved;
    if (later.name_clash && !table.name_clash) table.name_clash = later.name_clash;
    const std::size_t earlier_points = table.points.size();
    for (std::size_t i = 0; i < later.points.size(); ++i) {
        const MeasuringPoint& point = later.points[i];
        const bool interleaved_before = table.interleaved;
        const std::int32_t index = point_of_row(table, point.name, written_name(point), -1);
        // The later part's first point continues the earlier part's last one when it has its
        // name: its first line follows that point's last line.
        if (i == 0 && static_cast<std::size_t>(index) + 1 == earlier_points) {
            table.interleaved = interleaved_before;
        }
        MeasuringPoint& joined = table.points[static_cast<std::size_t>(index)];
        joined.reading_count += point.reading_count;
        if (point.means.averaged) {
            join_later_means(table, joined, later, point);
        } else {
            joined.text_bytes += point.text_bytes;
        }
        if (joined.dates_cut == 0) joined.first_cut_date = point.first_cut_date;
        joined.dates_cut += point.dates_cut;
    }
}

}  // namespace

void count_readings_row_layout(TextInput& input, MeasuringPointTable& table) {
    const std::int64_t header_lines = read_row_header(input, table);
    if (header_lines >= 0) count_row_lines(input, table, header_lines);
}

void count_readings_row_layout(TextInput& first, TextInput& second, MeasuringPointTable& table,
                               bool two_threads) {
    MeasuringPointTable later;
    later.missing_codes = table.missing_codes;
    later.reading_room = table.reading_room;
    later.mean_period = table.mean_period;
    bool first_data_ended = false;  // a short line in the first part
    run_halves_then_join(
        two_threads,
        [&] {
            const std::int64_t header_lines = read_row_header(first, table);
            if (header_lines < 0) return false;
            // Data that ends in the first part is counted again whole: no need to read on.
            const bool ran_to_its_end = count_row_lines(first, table, header_lines, false);
            first_data_ended = !ran_to_its_end;
            // A short line or a 0x1A in the first part ends the data there: the rest counts for
            // nothing, also a read error in it. Otherwise the whole counts, and so does an error
            // in either part.
            return ran_to_its_end && !first.end_mark_seen && !first.read_failed;
        },
        [&] { count_row_lines(second, later, 0); },
        [&] {
            first.read_failed = second.read_failed;
            append_counted(table, later);
        });
    // Whether lines follow where the data ended, and which, is told by the whole file.
    if (first_data_ended || later.early_end) table.early_end = EarlyEnd{};
}

namespace {

constexpr std::size_t kLineStartWindow = std::size_t{64} << 10;

}  // namespace

std::optional<std::uint64_t> line_start_after_middle(std::FILE* file, std::uint64_t size) {
    std::vector<char> window(kLineStartWindow);
    const auto read = [&](std::uint64_t position, std::span<char> room) {
        bool failed = false;
        return read_at(file, position, room.data(), room.size(), failed);
    };
    return line_start_after(read, size / 2, window, size);
}

void count_readings_row_layout_of_file(TextInput& input, const FileState& state,
                                       MeasuringPointTable& table, const Concurrency& concurrency) {
    // Large files are counted in two parts at once; smaller ones are not worth a second thread.
    const bool two_parts =
        concurrency.two_threads() && state.size >= concurrency.readings_bytes_for_two_parts;
    std::FILE* const file = input.source.file();
    // Every part reads the file by position, through its one handle.
    if (two_parts) input.source.read_by_position();
    const auto split = two_parts ? line_start_after_middle(file, state.size) : std::nullopt;
    if (!split) {
        count_readings_row_layout(input, table);
        return;
    }
    end_first_part_at(input, *split);
    TextInput second = open_text_input_at(file, *split);
    count_readings_row_layout(input, second, table, true);
    if (!(table.name_clash || table.early_end) || input.read_failed) return;
    // Which clash comes first in the file, and the lines that follow where the data ended, are
    // told only by one part from the start: a run that is refused for it or notes it may take
    // that time.
    MissingCodes codes = table.missing_codes;
    const ReadingRoom room = table.reading_room;
    const MeanPeriod period = table.mean_period;
    table = MeasuringPointTable();
    table.missing_codes = codes;
    table.reading_room = room;
    table.mean_period = period;
    TextInput whole = open_text_input_at(file, 0);
    count_readings_row_layout(whole, table);
    input.read_failed = whole.read_failed;
}

}  // namespace knotpeg

namespace knotpeg {

void lay_out_means_going_back(TextInput& input, MeasuringPointTable& table) {
    if (!skip_row_header(input)) return;
    RowCursor cursor(input, table.missing_codes);
    RowLine row;
    std::array<PointReading, 256> batch;
    // Only the points whose dates go back hold their groups; in a file whose points do not
    // interleave, one point at a time.
    std::vector<std::unique_ptr<HeldGroups>> held(table.points.size());
    WideSums wide;
    const auto lay_out = [&](std::size_t index) {
        if (!held[index]) return;
        lay_out_held_means(table, table.points[index], *held[index], wide);
        held[index].reset();
    };
    std::int32_t current = -1;
    std::int64_t passed_over = 0;
    while (cursor.next(row)) {
        if (row.changes_point) {
            const std::int32_t next = point_after(table, row.name, current);
            if (!table.interleaved && current >= 0 && next != current) {
                lay_out(static_cast<std::size_t>(current));
            }
            current = next;
        }
        if (current < 0) continue;
        const auto index = static_cast<std::size_t>(current);
        if (!table.points[index].means.lay_out_again) {
            cursor.skip_readings_of_point(passed_over);
            continue;
        }
        const auto add = [&](std::string_view date, double value) {
            const std::int32_t key = mean_group_key(date, table.mean_period);
            if (key == 0) return;
            if (!held[index]) held[index] = std::make_unique<HeldGroups>();
            held[index]->add(key, value, wide);
        };
        if (row.is_reading) add(row.written_date, value_of_number(*row.number));
        while (const std::size_t taken = cursor.next_readings_of_point(batch)) {
            for (const PointReading& reading : std::span(batch).first(taken))
                add(reading.written_date, value_of(reading));
        }
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        lay_out(i);
}

}  // namespace knotpeg
