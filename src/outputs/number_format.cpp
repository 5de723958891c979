// The value field of the time-series file: the exact value rounded to 17 significant digits,
// then to two decimals, both times half away from zero.
#include "knotpeg/outputs/number_format.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace knotpeg {

namespace {

constexpr int kSignificantDigits = 17;

// A finite positive double as mantissa * 2^exponent with an odd mantissa (or 0).
struct BinaryValue {
    std::uint64_t mantissa;
    int exponent;
};

BinaryValue decompose(double magnitude) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) return {0, 0};
    const int zeros = std::countr_zero(mantissa);
    return {mantissa >> zeros, exponent + zeros};
}

// Cents of the magnitude when the value is far enough from a half cent that rounding to 17
// significant digits first cannot change the result; false means "take the digit path".
bool cents_directly(double magnitude, std::uint64_t& cents) {
    if (!(magnitude < 1e14)) return false;  // 17 digits no longer reach the third decimal
    const BinaryValue value = decompose(magnitude);
    if (value.mantissa == 0) {
        cents = 0;
        return true;
    }
    const std::uint64_t scaled = value.mantissa * 100;  // mantissa < 2^53, so below 2^60
    if (value.exponent >= 0) {
        cents = scaled << value.exponent;
        return true;
    }
    const int shift = -value.exponent;
    if (shift >= 64) {  // below a sixteenth of a cent
        cents = 0;
        return true;
    }
    cents = scaled >> shift;
    const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t distance = remainder >= half ? remainder - half : half - remainder;
    // Rounding to 17 digits moves the value by at most magnitude * 5e-17, i.e. 5e-15 cents per
    // unit; stay 20 times clear of that. In units of 2^-shift cents, magnitude is the mantissa.
    constexpr std::uint64_t kClearance = 10'000'000'000'000;  // 1 / 1e-13
    if (distance <= value.mantissa / kClearance) return false;
    if (remainder >= half) ++cents;
    return true;
}

// The exact value rounded to 17 significant digits, half away from zero: digits d0..d16 with
// value d0.d1d2... * 10^exponent.
struct SeventeenDigits {
    std::array<char, kSignificantDigits> digits;
    int exponent;
};

SeventeenDigits round_to_seventeen_digits(double magnitude) {
    SeventeenDigits result{};
    // An exact tie needs exactly 18 significant digits ending in 5; only m * 2^-k with k in 1..25
    // can have that, as m * 5^k. The library's own rounding goes to even there, so do it here.
    const BinaryValue value = decompose(magnitude);
    if (value.exponent < 0 && value.exponent >= -25) {
        const int k = -value.exponent;
        std::uint64_t power = 1;
        for (int i = 0; i < k; ++i)
            power *= 5;
        constexpr std::uint64_t kTenTo17 = 100'000'000'000'000'000ULL;
        constexpr std::uint64_t kTenTo18 = 10 * kTenTo17;
        if (value.mantissa <= (kTenTo18 - 1) / power) {
            const std::uint64_t exact = value.mantissa * power;
            if (exact >= kTenTo17) {  // 18 digits, the last one 5 because the mantissa is odd
                std::uint64_t rounded = (exact + 5) / 10;
                int exponent = 17 - k;
                if (rounded == kTenTo17) {
                    rounded /= 10;
                    ++exponent;
                }
                for (int i = kSignificantDigits - 1; i >= 0; --i) {
                    result.digits[i] = static_cast<char>('0' + rounded % 10);
                    rounded /= 10;
                }
                result.exponent = exponent;
                return result;
            }
        }
    }
    std::array<char, 32> text;
    const std::string_view written =  // d.dddddddddddddddde+ddd
        to_chars_checked(text, magnitude, std::chars_format::scientific, kSignificantDigits - 1);
    result.digits[0] = written[0];
    std::memcpy(result.digits.data() + 1, written.data() + 2, kSignificantDigits - 1);
    const char* exponent_text = written.data() + 2 + (kSignificantDigits - 1) + 1;  // after 'e'
    if (*exponent_text == '+') ++exponent_text;
    std::from_chars(exponent_text, written.data() + written.size(), result.exponent);
    return result;
}

// Appends the magnitude with two decimals, rounded half away from zero from 17 digits.
void append_from_digits(std::string& out, const SeventeenDigits& value) {
    const int integer_digits = std::max(value.exponent, 0) + 1;
    const int total = integer_digits + 2;
    std::array<char, 400> text{};          // a double has at most 309 integer digits
    char* const digits = text.data() + 1;  // room for a carry
    for (int position = 0; position < total; ++position) {
        const int index = value.exponent - (integer_digits - 1 - position);
        digits[position] = (index >= 0 && index < kSignificantDigits) ? value.digits[index] : '0';
    }
    const int rounding_index = value.exponent + 3;  // the third decimal
    bool carry = rounding_index >= 0 && rounding_index < kSignificantDigits &&
                 value.digits[rounding_index] >= '5';
    for (int position = total - 1; carry && position >= 0; --position) {
        carry = digits[position] == '9';
        digits[position] = carry ? '0' : static_cast<char>(digits[position] + 1);
    }
    const char* first = digits;
    if (carry) {
        text[0] = '1';
        first = text.data();
    }
    const char* const decimals = digits + integer_digits;
    out.append(first, decimals);
    out.push_back('.');
    out.append(decimals, decimals + 2);
}

}  // namespace

void append_value_field(std::string& out, double value) {
    const double magnitude = std::fabs(value);
    std::uint64_t cents = 0;
    if (std::isfinite(value) && cents_directly(magnitude, cents)) {
        // The common case, written from the right: below 1e14, so at most 21 characters.
        std::array<char, 24> text{};
        char* const end = text.data() + text.size();
        char* first = end;
        *--first = static_cast<char>('0' + cents % 10);
        *--first = static_cast<char>('0' + cents / 10 % 10);
        *--first = '.';
        std::uint64_t whole = cents / 100;
        do {
            *--first = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        if (std::signbit(value)) *--first = '-';
        const auto length = static_cast<std::size_t>(end - first);
        if (length < kValueFieldWidth) out.append(kValueFieldWidth - length, ' ');
        out.append(first, end);
        return;
    }
    const std::size_t start = out.size();
    if (std::signbit(value)) out.push_back('-');
    if (!std::isfinite(value)) {
        out.append(std::isnan(value) ? "nan" : "inf");
    } else {
        append_from_digits(out, round_to_seventeen_digits(magnitude));
    }
    const std::size_t length = out.size() - start;
    if (length < kValueFieldWidth) out.insert(start, kValueFieldWidth - length, ' ');
}

std::size_t value_field_of_decimal(const NumberText& number,
                                   std::span<char, kMostDecimalFieldLength> room) {
    std::string_view integer = number.integer_digits;
    while (integer.size() > 1 && integer.front() == '0')
        integer.remove_prefix(1);
    // Below 1e13 the double lies within a thousandth of a cent of the decimal and so gives the
    // same field; whole numbers of 15 digits are doubles exactly.
    constexpr std::size_t kMostIntegerDigits = 13;
    constexpr std::size_t kMostWholeDigits = 15;
    static_assert(kMostDecimalFieldLength >= kMostWholeDigits + 4);
    if (number.has_exponent || number.fraction_digits.size() > 2) return 0;
    if (integer.size() > (number.fraction_digits.empty() ? kMostWholeDigits : kMostIntegerDigits))
        return 0;
    const std::string_view digits = integer.empty() ? std::string_view("0") : integer;
    const std::size_t text_length = (number.negative ? 1 : 0) + digits.size() + 3;
    const std::size_t length = std::max(kValueFieldWidth, text_length);
    // A character at a time after a fixed-size fill: this runs for nearly every reading, and its
    // pieces are too short for a library call to pay.
    char* at = room.data();
    std::memset(at, ' ', kValueFieldWidth);
    at += length - text_length;
    if (number.negative) *at++ = '-';
    for (const char digit : digits)
        *at++ = digit;
    const std::string_view fraction = number.fraction_digits;
    at[0] = '.';
    at[1] = fraction.empty() ? '0' : fraction[0];
    at[2] = fraction.size() > 1 ? fraction[1] : '0';
    return length;
}

std::size_t wide_value_field_length(const NumberText& number) {
    std::array<char, kMostDecimalFieldLength> room;
    if (const std::size_t length = value_field_of_decimal(number, room)) return length;
    bool overflow = false;
    std::string field;
    append_value_field(field, number_value(number, overflow));
    return field.size();
}

bool append_value_field_of_decimal(std::string& out, const NumberText& number) {
    std::array<char, kMostDecimalFieldLength> room;
    const std::size_t length = value_field_of_decimal(number, room);
    out.append(room.data(), length);
    return length > 0;
}

void append_two_decimals(std::string& out, double value) {
    const std::size_t start = out.size();
    append_value_field(out, value);
    out.erase(start, out.find_first_not_of(' ', start) - start);
}

void append_two_decimals_with_comma(std::string& out, double value) {
    const std::size_t start = out.size();
    append_two_decimals(out, value);
    use_decimal_comma(out, start);
}

}  // namespace knotpeg
