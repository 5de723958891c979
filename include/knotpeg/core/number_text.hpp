// The number grammar of the files, parsed once into its parts: whether a field holds a number,
// the value it reads as, and the value field written from its digits all start here. Includes
// nothing of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace knotpeg {

// White space as "%lf" skips it: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}
inline const char* skip_white_space(const char* p, const char* end) {
    while (p < end && is_white_space(*p))
        ++p;
    return p;
}

// Far beyond any double, and small enough that scaled exponents cannot overflow an int.
inline constexpr int kExponentLimit = 100000;

// A number text: [white space][sign](digits[.digits] | .digits)[(e|E)[sign]digits].
struct NumberText {
    bool negative = false;
    std::string_view integer_digits;   // may be empty, may have leading zeros
    std::string_view fraction_digits;  // may be empty, but not both
    bool has_exponent = false;
    int exponent = 0;            // clamped to +-kExponentLimit
    const char* stop = nullptr;  // the first character not taken

    std::size_t digit_count() const { return integer_digits.size() + fraction_digits.size(); }
};

// The number at the start of [begin, end), never reading past `end`; with `d_exponent`, D and d
// introduce the exponent too (atof's form). None when no digit stands there.
std::optional<NumberText> parse_number_text(const char* begin, const char* end,
                                            bool d_exponent = false) noexcept;

// The double nearest to the number; +-infinity, with `overflow` set, beyond the double range.
double number_value(const NumberText& number, bool& overflow) noexcept;

inline constexpr std::size_t kMaxExactDigits = 15;  // below 2^53: the digits are an exact double
inline constexpr int kMaxExactPower = 22;           // 10^22 is the largest exact power of ten
inline constexpr double kExactPowersOfTen[kMaxExactPower + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether the number is its digits times 10^power with both exact doubles, so that its value is
// one correctly rounded multiplication or division.
inline bool few_digits_near_one(const NumberText& number, int& power) {
    power = number.exponent - static_cast<int>(number.fraction_digits.size());
    return number.digit_count() <= kMaxExactDigits && power >= -kMaxExactPower &&
           power <= kMaxExactPower;
}

// number_has_value for a number that is not few_digits_near_one: converts it.
bool long_number_has_value(const NumberText& number) noexcept;

// Whether the number has a value under "%lf": every number but one beyond the double range,
// decided without converting the common short ones.
inline bool number_has_value(const NumberText& number) noexcept {
    int power = 0;
    return few_digits_near_one(number, power) || long_number_has_value(number);
}

// German numbers with thousands points, as a spreadsheet with German settings writes them:
// [sign] d{1,3} (.ddd)+ , d+ or [sign] d{1,3} (.ddd){2,}, the longest such text at the start of a
// field after white space, and not followed by a digit, '.' or ',' (1.234.5678 and 1.234.567.8
// are read as ever). 1.234 and 1.234.5 are no such number: they are ambiguous or no thousands
// form.
struct ThousandsFound {
    std::uint64_t count = 0;
    std::string first_written;  // the first one, as written
    std::string first_read_as;  // its digits as read, with a decimal comma

    // The findings of a later part of the same file: the earlier example stays.
    void add(const ThousandsFound& later) {
        if (count == 0) {
            first_written = later.first_written;
            first_read_as = later.first_read_as;
        }
        count += later.count;
    }
};

// Reads such a number at the start of the field [begin, end) in place: the points are dropped,
// the comma becomes the decimal point, and blanks fill the room the points took, so that the
// field reads as the plain number (3.561.249,28 as 3561249.28) with text after it. Notes it in
// `found`, when given. Whether the field held one.
bool read_thousands_number(char* begin, char* end, ThousandsFound* found);

}  // namespace knotpeg
