#include "knotpeg/text_input.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace knotpeg {

namespace {

std::size_t read_raw(TextInput& input, char* destination, std::size_t size) {
    if (input.file != nullptr) {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(
            size, input.byte_limit - std::min(input.bytes_read, input.byte_limit)));
        if (size == 0) return 0;
        const std::size_t count = std::fread(destination, 1, size, input.file);
        // A short read is normal on a pipe; only an error ends the text early.
        if (count < size && std::ferror(input.file)) {
            input.read_failed = true;
            input.source_ended = true;
        }
        input.bytes_read += count;
        if (input.copy_to != nullptr && !input.copy_failed &&
            std::fwrite(destination, 1, count, input.copy_to) != count) {
            input.copy_failed = true;
        }
        if (input.progress != nullptr) {
            report_progress(*input.progress, input.bytes_read * input.progress_parts);
        }
        return count;
    }
    const std::size_t count = std::min(size, input.memory.size() - input.memory_position);
    if (count > 0) std::memcpy(destination, input.memory.data() + input.memory_position, count);
    input.memory_position += count;
    return count;
}

// Drops a UTF-8 byte order mark from the first `count` bytes of the source at `start` (spreadsheet
// programs write one before "CSV UTF-8"); returns the bytes left. Tiny blocks are read on to the
// mark's length, for which the block always has room at the start.
std::size_t drop_byte_order_mark(TextInput& input, char* start, std::size_t count) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // With a block size of 1 the first read brings one byte, and this loop fetches the other two
    // before the comparison. A count of 0 is left alone, since it means the end.
    while (count > 0 && count < kMark.size()) {
        const std::size_t more = read_raw(input, start + count, kMark.size() - count);
        if (more == 0) break;
        count += more;
    }
    if (std::string_view(start, count).substr(0, kMark.size()) != kMark) return count;
    count -= kMark.size();
    std::memmove(start, start + kMark.size(), count);
    // If the mark was all there was, another block is read, because append_block would take a
    // count of 0 for the end of the source.
    return count > 0 ? count : read_raw(input, start, input.raw_block_size);
}

// Appends one raw block in its text-mode form: cut at the first 0x1A, CR LF turned into LF.
void append_block(TextInput& input) {
    // The conversion works in place behind the text already waiting. The caller must ensure that
    // end is below kMaxLineLength, which leaves room for a held CR and a full raw block.
    char* const block = input.block.data();
    const std::size_t region_begin = input.end;
    std::size_t write = input.end;
    // Putting the held CR in front of the new bytes lets the loop below see a CR LF pair that was
    // split between two blocks.
    if (input.held_carriage_return) {
        block[write++] = '\r';
        input.held_carriage_return = false;
    }
    std::size_t count = read_raw(input, block + write, input.raw_block_size);
    if (input.at_file_start) {
        input.at_file_start = false;
        count = drop_byte_order_mark(input, block + write, count);
    }
    if (count == 0) {
        input.source_ended = true;
        input.end = write;  // a CR held back from the last block is data
        return;
    }
    // The count can drop to 0 here. A held CR is then the whole region and is kept as data,
    // because source_ended is already set.
    if (const void* eof_mark = std::memchr(block + write, 0x1A, count)) {
        count = static_cast<std::size_t>(static_cast<const char*>(eof_mark) - (block + write));
        input.source_ended = true;
        input.end_mark_seen = true;
    }
    const char* read = block + region_begin;
    const char* const region_end = block + write + count;
    char* out = block + region_begin;
    // Each round moves the run before the next CR, then decides on that CR. "a\r\nb\rc" becomes
    // "a\nb\rc": the first CR is dropped and its LF opens the next run, the second is kept.
    for (;;) {
        const auto* cr = static_cast<const char*>(std::memchr(read, '\r', region_end - read));
        const char* stop = cr != nullptr ? cr : region_end;
        // Nothing needs moving until a CR has been dropped. From then on out lags behind read, and
        // the two ranges may overlap.
        if (out != read) std::memmove(out, read, static_cast<std::size_t>(stop - read));
        out += stop - read;
        if (cr == nullptr) break;
        if (cr + 1 < region_end) {
            if (cr[1] != '\n') *out++ = '\r';
            read = cr + 1;
            continue;
        }
        // A CR at the end of the block: whether it is data depends on the next byte.
        if (input.source_ended) {
            *out++ = '\r';
        } else {
            input.held_carriage_return = true;
        }
        break;
    }
    input.end = static_cast<std::size_t>(out - block);
}

// Moves the undelivered text to the front and reads until a whole line piece is available.
void refill(TextInput& input) {
    // Moving the text to the front overwrites what earlier lines pointed to, and frees the room
    // append_block needs. One block may add nothing, such as a single CR that is held back, so the
    // loop tests source_ended and not growth.
    const std::size_t remaining = input.end - input.position;
    std::memmove(input.block.data(), input.block.data() + input.position, remaining);
    input.position = 0;
    input.end = remaining;
    while (!input.source_ended && input.end < kMaxLineLength)
        append_block(input);
}

TextInput make_input(std::FILE* file, std::string_view memory, std::size_t block_size) {
    TextInput input;
    input.file = file;
    input.memory = memory;
    // A small text in memory needs no large block.
    if (file == nullptr) block_size = std::min(block_size, memory.size());
    // A block size of 0 would make each read return 0 and look like the end of the source.
    input.raw_block_size = std::max<std::size_t>(block_size, 1);
    // Room for an undelivered piece, a held CR and one raw block.
    input.block.resize(kMaxLineLength + 1 + input.raw_block_size);
    return input;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

const char* skip_space(const char* p, const char* end) {
    while (p < end && is_space(*p))
        ++p;
    return p;
}

enum class ParsedDouble { kNone, kValue, kOverflow };

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactDigits = 15;  // below 2^53, so the digits are an exact double
constexpr int kMaxExactPower = 22;   // 10^22 is the largest exact power of ten
// Far beyond any double, and small enough that the scaled exponents below cannot overflow.
constexpr int kExponentLimit = 100000;
// A double's halfway points have at most 767 significant digits; digits beyond these can only
// tell whether the text lies above such a point, which one sticky digit says as well.
constexpr int kMaxSignificantDigits = 800;

// The parts of a number text, found by one pass over the "%lf" grammar.
struct NumberText {
    const char* digits_begin = nullptr;  // integer digits, maybe '.', fraction digits
    const char* digits_end = nullptr;
    std::uint64_t leading = 0;  // the first up to 19 digits as an integer
    int digit_count = 0;        // integer and fraction digits
    int fraction_count = 0;
    int exponent = 0;  // after the exponent letter, clamped to +-kExponentLimit
    bool negative = false;
};

// Long or far-scaled numbers: the significant digits, cut to the most that can matter, go through
// the library's correctly rounded conversion from a buffer on the stack.
[[gnu::noinline]] ParsedDouble parse_long_number(const NumberText& number, double& value) {
    std::array<char, kMaxSignificantDigits + 16> text;  // digits, sticky digit, e, exponent
    std::size_t length = 0;
    std::int64_t dropped = 0;  // digits after the kept ones
    bool sticky = false;       // whether any of them is not 0
    for (const char* p = number.digits_begin; p < number.digits_end; ++p) {
        if (*p == '.' || (length == 0 && *p == '0')) continue;
        if (length < kMaxSignificantDigits) {
            text[length++] = *p;
        } else {
            ++dropped;
            sticky = sticky || *p != '0';
        }
    }
    std::int64_t scale =
        number.exponent + dropped - number.fraction_count;  // value = kept * 10^scale
    if (length == 0) {
        value = number.negative ? -0.0 : 0.0;
        return ParsedDouble::kValue;
    }
    if (sticky) {
        text[length++] = '1';
        --scale;
    }
    const auto significant_digits = static_cast<std::int64_t>(length);
    text[length++] = 'e';
    // |scale| stays below kExponentLimit plus a line's length: a few characters, always room.
    const auto written = std::to_chars(text.data() + length, text.data() + text.size(), scale);
    if (written.ec != std::errc{}) return ParsedDouble::kNone;
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data(), written.ptr, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range is either too large or too small: the first digit's place tells which.
        const std::int64_t first_digit_place = scale + significant_digits - 1;
        if (first_digit_place >= 0) {
            value = number.negative ? -HUGE_VAL : HUGE_VAL;
            return ParsedDouble::kOverflow;
        }
        magnitude = 0.0;
    }
    value = number.negative ? -magnitude : magnitude;
    return ParsedDouble::kValue;
}

// Parses the "%lf" grammar (with `d_exponent`, also D/d as exponent letters) into `value`;
// `stop` is the first character not taken.
inline ParsedDouble parse_double(const char* begin, const char* end, bool d_exponent, double& value,
                                 const char*& stop) noexcept {
    stop = begin;
    NumberText number;
    const char* p = skip_space(begin, end);
    if (p < end && (*p == '+' || *p == '-')) {
        number.negative = *p == '-';
        ++p;
    }
    number.digits_begin = p;
    for (; p < end && is_digit(*p); ++p, ++number.digit_count) {
        number.leading = number.leading * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    bool has_digits = number.digit_count > 0;
    if (p < end && *p == '.') {
        const char* q = p + 1;
        for (; q < end && is_digit(*q); ++q, ++number.fraction_count) {
            number.leading = number.leading * 10 + static_cast<std::uint64_t>(*q - '0');
        }
        if (has_digits || number.fraction_count > 0) {
            has_digits = true;
            p = q;
        }
    }
    if (!has_digits) return ParsedDouble::kNone;
    number.digits_end = p;
    number.digit_count += number.fraction_count;
    if (p < end && (*p == 'e' || *p == 'E' || (d_exponent && (*p == 'd' || *p == 'D')))) {
        const char* q = p + 1;
        bool negative_exponent = false;
        if (q < end && (*q == '+' || *q == '-')) negative_exponent = *q++ == '-';
        const char* const exponent_begin = q;
        int exponent = 0;
        for (; q < end && is_digit(*q); ++q) {
            if (exponent < kExponentLimit) exponent = exponent * 10 + (*q - '0');
        }
        if (q > exponent_begin) {
            p = q;
            exponent = std::min(exponent, kExponentLimit);
            number.exponent = negative_exponent ? -exponent : exponent;
        }
    }
    stop = p;
    // Few digits and a small power of ten: one correctly rounded multiplication or division.
    const int power = number.exponent - number.fraction_count;
    if (number.digit_count <= kMaxExactDigits && power >= -kMaxExactPower &&
        power <= kMaxExactPower) {
        const auto exact = static_cast<double>(number.leading);
        const double magnitude =
            power >= 0 ? exact * kExactPowersOfTen[power] : exact / kExactPowersOfTen[-power];
        // 15 digits times 10^22 stays far below the double range.
        value = number.negative ? -magnitude : magnitude;
        return ParsedDouble::kValue;
    }
    return parse_long_number(number, value);
}

// Decimal digits after optional white space and sign, kept modulo 2^32.
Scanned<std::uint32_t> parse_integer_modulo(const char* begin, const char* end) noexcept {
    const char* p = skip_space(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p >= end || !is_digit(*p)) return {std::nullopt, begin};
    std::uint32_t value = 0;
    for (; p < end && is_digit(*p); ++p)
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    return {negative ? 0u - value : value, p};
}

}  // namespace

TextInput open_text_input(std::FILE* file, std::size_t block_size) {
    return make_input(file, {}, block_size);
}

TextInput open_text_input_from_memory(std::string_view bytes, std::size_t block_size) {
    return make_input(nullptr, bytes, block_size);
}

bool read_line(TextInput& input, Line& line) {
    // Refilling before the search ensures that a piece without a line feed is either full length
    // or the last of the text, never cut at a block's edge.
    if (input.end - input.position < kMaxLineLength && !input.source_ended) refill(input);
    if (input.position == input.end) return false;
    char* const start = input.block.data() + input.position;
    // A longer line comes in several pieces, of which only the last can hold the line feed.
    const std::size_t available = std::min(input.end - input.position, kMaxLineLength);
    const void* line_feed = std::memchr(start, '\n', available);
    const std::size_t length =
        line_feed != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - start) + 1
            : available;
    line.data = start;
    line.length = length;
    input.position += length;
    return true;
}

void decimal_commas_to_points(char* begin, char* end) {
    std::replace(begin, end, ',', '.');
}

bool holds_text(const char* begin, const char* end) noexcept {
    return skip_space(begin, end) < end;
}

std::string_view cut_to(std::string_view text, std::size_t limit) {
    return text.substr(0, std::min(text.size(), limit));
}

Scanned<double> scan_double(const char* begin, const char* end) noexcept {
    double value = 0.0;
    const char* stop = begin;
    if (parse_double(begin, end, false, value, stop) != ParsedDouble::kValue) {
        return {std::nullopt, stop};
    }
    return {value, stop};
}

std::optional<ShortDecimal> scan_short_decimal(const char* begin, const char* end) noexcept {
    constexpr std::size_t kMostDigits = 15;
    const char* p = skip_space(begin, end);
    ShortDecimal number;
    if (p < end && (*p == '+' || *p == '-')) {
        number.negative = *p == '-';
        ++p;
    }
    const char* const integer_begin = p;
    while (p < end && is_digit(*p))
        ++p;
    number.integer_digits = {integer_begin, static_cast<std::size_t>(p - integer_begin)};
    if (p < end && *p == '.') {
        const char* const fraction_begin = ++p;
        while (p < end && is_digit(*p))
            ++p;
        number.fraction_digits = {fraction_begin, static_cast<std::size_t>(p - fraction_begin)};
    }
    const std::size_t digits = number.integer_digits.size() + number.fraction_digits.size();
    if (digits == 0 || digits > kMostDigits) return std::nullopt;
    if (p < end && (*p == 'e' || *p == 'E')) return std::nullopt;  // maybe an exponent
    return number;
}

bool scan_yields_value(const char* begin, const char* end) noexcept {
    return scan_short_decimal(begin, end).has_value() || scan_double(begin, end).value.has_value();
}

Scanned<std::int32_t> scan_int32(const char* begin, const char* end) noexcept {
    const auto scanned = parse_integer_modulo(begin, end);
    if (!scanned.value) return {std::nullopt, scanned.stop};
    // Large values wrap and are not rejected: 2147483648 gives -2147483648.
    return {static_cast<std::int32_t>(*scanned.value), scanned.stop};
}

Scanned<std::int16_t> scan_int16(const char* begin, const char* end) noexcept {
    const auto scanned = parse_integer_modulo(begin, end);
    if (!scanned.value) return {std::nullopt, scanned.stop};
    // Only the low 16 bits count: 70000 gives 4464 and 40000 gives -25536.
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(*scanned.value & 0xFFFFu)),
            scanned.stop};
}

std::int32_t convert_atoi(const char* begin, const char* end) noexcept {
    return scan_int32(begin, end).value.value_or(0);
}

double convert_atof(const char* begin, const char* end) noexcept {
    double value = 0.0;
    const char* stop = begin;
    if (parse_double(begin, end, true, value, stop) == ParsedDouble::kNone) return 0.0;
    return value;
}

}  // namespace knotpeg
