// Text input shared by every reader: the text-mode view of a file, line pieces of at most
// 2047 characters, and the number conversions the file formats use.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/core/number_text.hpp"
#include "knotpeg/core/progress.hpp"
#include "knotpeg/input/byte_source.hpp"
#include "knotpeg/platform/large_memory.hpp"

namespace knotpeg {

inline constexpr std::size_t kLineBufferSize = 2048;
inline constexpr std::size_t kMaxLineLength = kLineBufferSize - 1;
inline constexpr std::size_t kNameBufferSize = 40;
inline constexpr std::size_t kMaxNameLength = kNameBufferSize - 1;
inline constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;

// A file seen as text: a UTF-8 byte order mark at its start is dropped, the first 0x1A byte ends
// it, and a CR directly before an LF is dropped (also when the two arrive in different blocks).
// Read in large blocks; never holds the whole file.
struct TextInput {
    ByteSource source;
    LargeVector<char> block;  // transformed text; [position, end) is not yet delivered
    std::size_t position = 0;
    std::size_t end = 0;
    std::size_t raw_block_size = kDefaultBlockSize;
    bool held_carriage_return = false;  // a CR at the end of a block, waiting for the next byte
    // The source starts at the start of its file, where a UTF-8 byte order mark is dropped.
    bool at_file_start = true;
    bool source_ended = false;
    bool read_failed = false;    // the system reported an error; the text ends where it happened
    bool end_mark_seen = false;  // the text ended at a 0x1A byte
    // The source ends here for this input (counted as the source counts its bytes): the first
    // part of a file read in two parts.
    std::uint64_t byte_limit = UINT64_MAX;
    ProgressLine* progress = nullptr;  // told of every block read, when given
    // Every byte read from the file is written here too, when given (a pipe's copy for a second
    // reading); copy_failed tells that the copy is not whole.
    std::FILE* copy_to = nullptr;
    bool copy_failed = false;
    unsigned progress_parts = 1;  // reads one of this many equal parts of the file
};

// A line piece as delivered by read_line: valid until the next read from the same input.
// The characters are writable so that a reader may replace decimal commas in place.
struct Line {
    char* data = nullptr;
    std::size_t length = 0;

    std::string_view text() const { return {data, length}; }
    char* end() const { return data + length; }
    // The line without its trailing line feed, if it has one.
    std::size_t length_without_line_feed() const {
        return (length > 0 && data[length - 1] == '\n') ? length - 1 : length;
    }
};

// `block_size` is the size of each raw read; small sizes exist for tests of block boundaries.
TextInput open_text_input(std::FILE* file, std::size_t block_size = kDefaultBlockSize);
// The bytes must outlive the input.
TextInput open_text_input_from_memory(std::string_view bytes,
                                      std::size_t block_size = kDefaultBlockSize);
TextInput open_text_input_from_memory(std::string&& bytes, std::size_t block_size) = delete;
TextInput open_text_input_from_memory(std::string&& bytes) = delete;
// The second part of a file read in two parts, which starts at the start of a line inside the
// file, where there is no byte order mark to drop; from a file or from memory.
TextInput open_second_part(std::FILE* file);
TextInput open_second_part_from_memory(std::string_view bytes);
// A regular file read by position from byte `start`, which is its start or a line's: two such
// inputs may read one file at once.
TextInput open_text_input_at(std::FILE* file, std::uint64_t start);
// Makes `input` the first part of a file read in two parts: its text ends at byte `end` (of the
// file, or of the text in memory), and the progress line counts it as one of the two.
void end_first_part_at(TextInput& input, std::uint64_t end);

// Delivers the next line piece: at most 2047 characters, the line feed included when it fits.
// Returns false at end of file, when no character could be read.
bool read_line(TextInput& input, Line& line);

void decimal_commas_to_points(char* begin, char* end);

// The separator a file's first line seems to use instead of ';': a tab or ',' when it holds no
// ';' but one of them (a tab first: its numbers may have decimal commas); '\0' otherwise.
char foreign_separator(std::string_view first_line) noexcept;

// Counts the lines of a file as a reader delivers them: a line ends at its line feed, and a
// longer line's further pieces belong to it.
struct LineCounter {
    std::int64_t line_feeds = 0;
    // The number of the line a piece belongs to, counted from 1; call it before `passed`.
    std::int64_t current() const { return line_feeds + 1; }
    void passed(const Line& line) {
        line_feeds += line.length > 0 && line.data[line.length - 1] == '\n' ? 1 : 0;
    }
};

// Where a short line ended the data of a file while more text followed it.
struct EarlyEnd {
    std::int64_t line = 0;               // its number, counted from 1
    bool empty = false;                  // it holds nothing but its line end
    std::int64_t lines_after = 0;        // the lines after it that are not empty
    std::size_t shortest_data_line = 0;  // the characters a data line has at least
};

// Reads on after `short_line`, line number `line`, the piece shorter than `shortest_data_line`
// that ended the data, and counts the
// lines after it that are not empty; none when there are none. For the rare file whose data
// ends early: the rest is read only to say so.
std::optional<EarlyEnd> read_on_after(TextInput& input, const Line& short_line, std::int64_t line,
                                      std::size_t shortest_data_line);

// The next ';' in [from, end), or nullptr. Fields are short, so eight bytes at a time in a
// register beat both a byte loop and a library call.
template <typename Char>
Char* find_separator(Char* from, Char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
        constexpr std::uint64_t kSeparators = kOnes * static_cast<unsigned char>(';');
        while (end - from >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, from, sizeof word);
            const std::uint64_t zero_where_separator = word ^ kSeparators;
            // The lowest marked byte is the first zero byte; marks above it may be false.
            const std::uint64_t marks =
                (zero_where_separator - kOnes) & ~zero_where_separator & kHighBits;
            if (marks != 0) return from + (std::countr_zero(marks) / 8);
            from += 8;
        }
    }
    for (; from < end; ++from) {
        if (*from == ';') return from;
    }
    return nullptr;
}

// Whether [begin, end) holds anything but white space: a field that is not empty.
bool holds_text(const char* begin, const char* end) noexcept;

// A field as its content: one that begins and ends with '"' and has at least two characters is
// the text between the quotes, each "" in it read as one '"' (pairs taken from the left); any
// other field is itself. Unquotes in place, in the line's own characters.
std::span<char> unquote_field(char* begin, char* end) noexcept;
inline std::string_view text_of(std::span<char> field) {
    return {field.data(), field.size()};
}

// Copies [begin, end) cut to at most `limit` characters.
std::string_view cut_to(std::string_view text, std::size_t limit);

// The conversions below read from `begin` and never past `end`, allocate nothing and never throw.

// What a conversion found: the value, if the text holds one, and the first character it did not
// take (`begin` when the text holds no number).
template <typename Number>
struct Scanned {
    std::optional<Number> value;
    const char* stop = nullptr;
};

// "%lf": [white space][sign](digits[.digits] | .digits)[(e|E)[sign]digits]; no value when there is
// no number, or when its magnitude overflows the double range (`stop` is then after the number).
Scanned<double> scan_double(const char* begin, const char* end) noexcept;
// Whether "%lf" finds a value: scan_double(begin, end).value.has_value(), decided by the same
// grammar without converting short numbers.
bool scan_yields_value(const char* begin, const char* end) noexcept;

// The first `count` fields of `line`, cut at every ';' from its start, each unquoted, the last
// without its line end; fewer where the line has fewer. A copy: the line stays as it is.
std::vector<std::string> leading_fields(std::string_view line, std::size_t count);
// Whether a field holds a number as values and coordinates are read: thousands points and a
// decimal comma read, a number with a value at its start.
bool field_holds_number(std::string field);

// "%d" and "%ld": the value modulo 2^32 as a signed 32-bit number.
Scanned<std::int32_t> scan_int32(const char* begin, const char* end) noexcept;
// "%hd": the value modulo 2^16 as a signed 16-bit number.
Scanned<std::int16_t> scan_int16(const char* begin, const char* end) noexcept;
// atoi: as "%d", 0 without a number. Inline, as atof below: the network's node records are
// millions of fields read where they stand.
inline std::int32_t convert_atoi(const char* begin, const char* end) noexcept {
    const char* p = begin;
    while (p < end && *p == ' ')  // the blanks of a right-aligned field, before any other
        ++p;
    p = skip_white_space(p, end);
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    std::uint32_t value = 0;  // kept modulo 2^32, as "%d" keeps it
    for (; p < end; ++p) {
        const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(*p) - '0');
        if (digit > 9) break;
        value = value * 10u + digit;
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// atof by way of the whole number grammar; convert_atof takes it for every field that is not a
// plain decimal.
double convert_atof_exactly(const char* begin, const char* end) noexcept;

// A plain decimal, as nearly every coordinate is: blanks, a sign, at most 19 digits with at most
// one '.' among them, no exponent letter after them, and the digits as one whole number at most
// 2^53. Its value is that whole number divided by a power of ten, both exact doubles: one
// correctly rounded division, the very double the exact path gives. False for anything else.
inline bool plain_decimal_value(const char* p, const char* end, double& value) noexcept {
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    std::uint64_t digits = 0;  // wraps past 19 digits, which are then refused
    const auto take_digits = [&] {
        const char* const first = p;
        for (; p < end; ++p) {
            const auto digit = static_cast<std::uint64_t>(static_cast<unsigned char>(*p) - '0');
            if (digit > 9) break;
            digits = digits * 10 + digit;
        }
        return p - first;
    };
    const std::ptrdiff_t integer_count = take_digits();
    std::ptrdiff_t fraction_count = 0;
    if (p < end && *p == '.') {
        ++p;
        fraction_count = take_digits();
    }
    const std::ptrdiff_t count = integer_count + fraction_count;
    // 19 digits stay below 2^64, and 10^19 is an exact double.
    if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53)) return false;
    if (p < end) {
        const char letter = static_cast<char>(*p | 0x20);  // lower case
        if (letter == 'e' || letter == 'd') return false;
    }
    const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[fraction_count];
    value = negative ? -magnitude : magnitude;
    return true;
}

// atof: as "%lf" with D or d as further exponent letters; 0 without a number, +-infinity on
// overflow.
inline double convert_atof(const char* begin, const char* end) noexcept {
    double value = 0.0;
    if (plain_decimal_value(begin, end, value)) [[likely]]
        return value;
    return convert_atof_exactly(begin, end);
}

inline Scanned<double> scan_double(std::string_view text) noexcept {
    return scan_double(text.data(), text.data() + text.size());
}
inline Scanned<std::int32_t> scan_int32(std::string_view text) noexcept {
    return scan_int32(text.data(), text.data() + text.size());
}
inline Scanned<std::int16_t> scan_int16(std::string_view text) noexcept {
    return scan_int16(text.data(), text.data() + text.size());
}
inline std::int32_t convert_atoi(std::string_view text) noexcept {
    return convert_atoi(text.data(), text.data() + text.size());
}
inline double convert_atof(std::string_view text) noexcept {
    return convert_atof(text.data(), text.data() + text.size());
}

}  // namespace knotpeg
