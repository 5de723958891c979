#include "knotpeg/text_input.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace knotpeg {

namespace {

std::size_t read_raw(TextInput& input, char* destination, std::size_t size) {
    if (input.file != nullptr) return std::fread(destination, 1, size, input.file);
    const std::size_t count = std::min(size, input.memory.size() - input.memory_position);
    if (count > 0) std::memcpy(destination, input.memory.data() + input.memory_position, count);
    input.memory_position += count;
    return count;
}

// Appends one raw block in its text-mode form: cut at the first 0x1A, CR LF turned into LF.
void append_block(TextInput& input) {
    char* const block = input.block.data();
    const std::size_t region_begin = input.end;
    std::size_t write = input.end;
    if (input.held_carriage_return) {
        block[write++] = '\r';
        input.held_carriage_return = false;
    }
    std::size_t count = read_raw(input, block + write, input.raw_block_size);
    if (count == 0) {
        input.source_ended = true;
        input.end = write;  // a CR held back from the last block is data
        return;
    }
    if (const void* eof_mark = std::memchr(block + write, 0x1A, count)) {
        count = static_cast<std::size_t>(static_cast<const char*>(eof_mark) - (block + write));
        input.source_ended = true;
    }
    const char* read = block + region_begin;
    const char* const region_end = block + write + count;
    char* out = block + region_begin;
    for (;;) {
        const auto* cr = static_cast<const char*>(std::memchr(read, '\r', region_end - read));
        const char* stop = cr != nullptr ? cr : region_end;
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

// Many digits or a large exponent: the library's correctly rounded conversion. Kept out of line
// so that the common short numbers need no string.
[[gnu::noinline]] ParsedDouble parse_long_double_text(const char* first, const char* last,
                                                      bool negative, bool d_letter, double& value) {
    std::string copy;
    if (d_letter) {
        copy.assign(first, last);
        std::replace_if(
            copy.begin(), copy.end(), [](char c) { return c == 'd' || c == 'D'; }, 'e');
        first = copy.data();
        last = copy.data() + copy.size();
    }
    double magnitude = 0.0;
    const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow and underflow both land here; strtod tells them apart and rounds subnormals.
        if (copy.empty()) copy.assign(first, last);
        magnitude = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(magnitude)) {
            value = negative ? -HUGE_VAL : HUGE_VAL;
            return ParsedDouble::kOverflow;
        }
    }
    value = negative ? -magnitude : magnitude;
    return ParsedDouble::kValue;
}

// Parses the "%lf" grammar (with `d_exponent`, also D/d as exponent letters) into `value`.
inline ParsedDouble parse_double(const char* begin, const char* end, bool d_exponent,
                                 double& value) {
    const char* p = skip_space(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const number_begin = p;
    std::uint64_t digits = 0;
    int digit_count = 0;
    for (; p < end && is_digit(*p); ++p, ++digit_count) {
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    bool has_digits = digit_count > 0;
    int fraction_count = 0;
    if (p < end && *p == '.') {
        const char* q = p + 1;
        for (; q < end && is_digit(*q); ++q, ++fraction_count) {
            digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
        }
        if (has_digits || fraction_count > 0) {
            has_digits = true;
            p = q;
        }
    }
    if (!has_digits) return ParsedDouble::kNone;
    bool d_letter = false;
    int exponent = 0;
    bool small_exponent = true;
    if (p < end && (*p == 'e' || *p == 'E' || (d_exponent && (*p == 'd' || *p == 'D')))) {
        const char* q = p + 1;
        bool negative_exponent = false;
        if (q < end && (*q == '+' || *q == '-')) negative_exponent = *q++ == '-';
        const char* const exponent_begin = q;
        for (; q < end && is_digit(*q); ++q) {
            if (exponent < 1000) exponent = exponent * 10 + (*q - '0');
        }
        if (q > exponent_begin) {
            d_letter = *p == 'd' || *p == 'D';
            p = q;
            if (exponent >= 1000) small_exponent = false;
            if (negative_exponent) exponent = -exponent;
        } else {
            exponent = 0;
        }
    }
    // Few digits and a small power of ten: one correctly rounded multiplication or division.
    const int power = exponent - fraction_count;
    if (digit_count + fraction_count <= kMaxExactDigits && small_exponent &&
        power >= -kMaxExactPower && power <= kMaxExactPower) {
        const auto exact = static_cast<double>(digits);
        const double magnitude =
            power >= 0 ? exact * kExactPowersOfTen[power] : exact / kExactPowersOfTen[-power];
        // 15 digits times 10^22 stays far below the double range.
        value = negative ? -magnitude : magnitude;
        return ParsedDouble::kValue;
    }
    return parse_long_double_text(number_begin, p, negative, d_letter, value);
}

// Decimal digits after optional white space and sign, kept modulo 2^32.
std::optional<std::uint32_t> parse_integer_modulo(const char* begin, const char* end) {
    const char* p = skip_space(begin, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p >= end || !is_digit(*p)) return std::nullopt;
    std::uint32_t value = 0;
    for (; p < end && is_digit(*p); ++p)
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    return negative ? 0u - value : value;
}

}  // namespace

TextInput open_text_input(std::FILE* file, std::size_t block_size) {
    return make_input(file, {}, block_size);
}

TextInput open_text_input_from_memory(std::string_view bytes, std::size_t block_size) {
    return make_input(nullptr, bytes, block_size);
}

bool read_line(TextInput& input, Line& line) {
    if (input.end - input.position < kMaxLineLength && !input.source_ended) refill(input);
    if (input.position == input.end) return false;
    char* const start = input.block.data() + input.position;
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

std::string_view cut_to(std::string_view text, std::size_t limit) {
    return text.substr(0, std::min(text.size(), limit));
}

std::optional<double> scan_double(const char* begin, const char* end) {
    double value = 0.0;
    if (parse_double(begin, end, false, value) != ParsedDouble::kValue) return std::nullopt;
    return value;
}

std::optional<std::int32_t> scan_int32(const char* begin, const char* end) {
    const auto value = parse_integer_modulo(begin, end);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

std::optional<std::int16_t> scan_int16(const char* begin, const char* end) {
    const auto value = parse_integer_modulo(begin, end);
    if (!value) return std::nullopt;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(*value & 0xFFFFu));
}

std::int32_t convert_atoi(const char* begin, const char* end) {
    return scan_int32(begin, end).value_or(0);
}

double convert_atof(const char* begin, const char* end) {
    double value = 0.0;
    if (parse_double(begin, end, true, value) == ParsedDouble::kNone) return 0.0;
    return value;
}

}  // namespace knotpeg
