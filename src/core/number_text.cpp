#include "knotpeg/core/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace knotpeg {

namespace {

// A double's halfway points have at most 767 significant digits; digits beyond these can only
// tell whether the text lies above such a point, which one sticky digit says as well.
constexpr int kMaxSignificantDigits = 800;

std::string_view digits_from(const char* begin, const char*& p, const char* end) {
    while (p < end && is_decimal_digit(*p))
        ++p;
    return {begin, static_cast<std::size_t>(p - begin)};
}

// Long or far-scaled numbers: the significant digits, cut to the most that can matter, go through
// the library's correctly rounded conversion from a buffer on the stack.
[[gnu::noinline]] double long_number_value(const NumberText& number, bool& overflow) {
    std::array<char, kMaxSignificantDigits + 16> text;  // digits, sticky digit, e, exponent
    std::size_t length = 0;
    std::int64_t dropped = 0;  // digits after the kept ones
    bool sticky = false;       // whether any of them is not 0
    for (const std::string_view digits : {number.integer_digits, number.fraction_digits}) {
        for (const char digit : digits) {
            if (length == 0 && digit == '0') continue;
            if (length < kMaxSignificantDigits) {
                text[length++] = digit;
            } else {
                ++dropped;
                sticky = sticky || digit != '0';
            }
        }
    }
    // value = kept digits * 10^scale
    std::int64_t scale =
        number.exponent + dropped - static_cast<std::int64_t>(number.fraction_digits.size());
    if (length == 0) return number.negative ? -0.0 : 0.0;
    if (sticky) {
        text[length++] = '1';
        --scale;
    }
    const auto significant_digits = static_cast<std::int64_t>(length);
    text[length++] = 'e';
    // |scale| stays below kExponentLimit plus a line's length: a few characters, always room.
    const auto written = std::to_chars(text.data() + length, text.data() + text.size(), scale);
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data(), written.ptr, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range is either too large or too small: the first digit's place tells which.
        const std::int64_t first_digit_place = scale + significant_digits - 1;
        if (first_digit_place >= 0) {
            overflow = true;
            return number.negative ? -HUGE_VAL : HUGE_VAL;
        }
        magnitude = 0.0;
    }
    return number.negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<NumberText> parse_number_text(const char* begin, const char* end,
                                            bool d_exponent) noexcept {
    NumberText number;
    const char* p = skip_white_space(begin, end);
    if (p < end && (*p == '+' || *p == '-')) {
        number.negative = *p == '-';
        ++p;
    }
    number.integer_digits = digits_from(p, p, end);
    if (p < end && *p == '.') {
        const char* q = p + 1;
        const std::string_view fraction = digits_from(q, q, end);
        if (!number.integer_digits.empty() || !fraction.empty()) {
            number.fraction_digits = fraction;
            p = q;
        }
    }
    if (number.digit_count() == 0) return std::nullopt;
    if (p < end && (*p == 'e' || *p == 'E' || (d_exponent && (*p == 'd' || *p == 'D')))) {
        const char* q = p + 1;
        bool negative_exponent = false;
        if (q < end && (*q == '+' || *q == '-')) negative_exponent = *q++ == '-';
        const char* const exponent_begin = q;
        int exponent = 0;
        for (; q < end && is_decimal_digit(*q); ++q) {
            if (exponent < kExponentLimit) exponent = exponent * 10 + (*q - '0');
        }
        if (q > exponent_begin) {
            p = q;
            exponent = std::min(exponent, kExponentLimit);
            number.has_exponent = true;
            number.exponent = negative_exponent ? -exponent : exponent;
        }
    }
    number.stop = p;
    return number;
}

double number_value(const NumberText& number, bool& overflow) noexcept {
    overflow = false;
    // Few digits and a small power of ten: one correctly rounded multiplication or division.
    if (int power = 0; few_digits_near_one(number, power)) {
        std::uint64_t digits = 0;
        for (const std::string_view part : {number.integer_digits, number.fraction_digits}) {
            for (const char digit : part)
                digits = digits * 10 + static_cast<std::uint64_t>(digit - '0');
        }
        const auto exact = static_cast<double>(digits);
        // 15 digits times 10^22 stays far below the double range.
        const double magnitude =
            power >= 0 ? exact * kExactPowersOfTen[power] : exact / kExactPowersOfTen[-power];
        return number.negative ? -magnitude : magnitude;
    }
    return long_number_value(number, overflow);
}

namespace {

// Where the thousands number at `p` (after white space) ends, or nullptr.
const char* thousands_number_end(const char* p, const char* end) noexcept {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* const first_digit = p;
    while (p < end && is_decimal_digit(*p) && p - first_digit < 4)
        ++p;
    if (p == first_digit || p - first_digit > 3) return nullptr;
    int groups = 0;
    while (end - p >= 4 && p[0] == '.' && is_decimal_digit(p[1]) && is_decimal_digit(p[2]) &&
           is_decimal_digit(p[3])) {
        p += 4;
        ++groups;
    }
    if (groups >= 1 && end - p >= 2 && p[0] == ',' && is_decimal_digit(p[1])) {
        ++p;
        while (p < end && is_decimal_digit(*p))
            ++p;
    } else if (groups < 2) {
        return nullptr;
    }
    if (p < end && (is_decimal_digit(*p) || *p == '.' || *p == ',')) return nullptr;
    return p;
}

}  // namespace

bool read_thousands_number(char* begin, char* end, ThousandsFound* found) {
    char* const number = const_cast<char*>(skip_white_space(begin, end));
    const char* const number_end = thousands_number_end(number, end);
    if (number_end == nullptr) return false;
    const auto length = static_cast<std::size_t>(number_end - number);
    const bool first = found != nullptr && found->count++ == 0;
    if (first) found->first_written.assign(number, length);
    char* out = number;
    for (char* in = number; in < number_end; ++in) {
        if (*in == '.') continue;
        *out++ = *in == ',' ? '.' : *in;
    }
    const std::size_t read_length = static_cast<std::size_t>(out - number);
    while (out < number_end)
        *out++ = ' ';
    if (first) {
        found->first_read_as.assign(number, read_length);
        std::replace(found->first_read_as.begin(), found->first_read_as.end(), '.', ',');
    }
    return true;
}

bool long_number_has_value(const NumberText& number) noexcept {
    bool overflow = false;
    number_value(number, overflow);
    return !overflow;
}

}  // namespace knotpeg
