// Numbers as the outputs, the report and the map write them.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "knotpeg/core/number_text.hpp"

namespace knotpeg {

// Enough for any double in fixed notation with up to 17 decimals: 309 digits, sign and point.
inline constexpr std::size_t kNumberTextSize = 400;

// std::to_chars into `text`, with `format` passed on (a chars_format and a precision); the text
// written. Ends the program if `text` is too small, which the sizes used here rule out.
template <std::size_t Size, typename Number, typename... Format>
std::string_view to_chars_checked(std::array<char, Size>& text, Number value, Format... format) {
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, format...);
    if (error != std::errc{}) std::abort();
    return {text.data(), static_cast<std::size_t>(end - text.data())};
}

// Appends std::to_chars of `value`; any integer, and any double in any format.
template <typename Number, typename... Format>
void append_chars(std::string& out, Number value, Format... format) {
    std::array<char, kNumberTextSize> text;
    out.append(to_chars_checked(text, value, format...));
}

// The value right-aligned in 10 characters with two decimals: the exact value is rounded to 17
// significant digits, then to two decimals, both times half away from zero.
void append_value_field(std::string& out, double value);

inline constexpr std::size_t kValueFieldWidth = 10;
// The longest value field written from digits: 15 integer digits, a sign, a point and two decimals.
inline constexpr std::size_t kMostDecimalFieldLength = 19;

// The value field of a decimal with at most two decimals and no exponent, from its digits: the
// same bytes append_value_field writes for the double it reads, since that double lies far
// closer to the decimal than the field's rounding can tell. Written from the start of `room`; its
// length, 0 for any other number.
std::size_t value_field_of_decimal(const NumberText& number,
                                   std::span<char, kMostDecimalFieldLength> room);
// The same appended to `out`; false, appending nothing, for any other number.
bool append_value_field_of_decimal(std::string& out, const NumberText& number);
// value_field_length for a number that may be wider than the field: formats it.
std::size_t wide_value_field_length(const NumberText& number);
// Whether a number without an exponent that has `places` characters before its point, a sign
// included, gets a value field of the usual width: up to six, since the rounding carries into a
// seventh place at most.
inline constexpr bool keeps_field_width(std::size_t places) {
    return places <= kValueFieldWidth - 4;
}
// The length of the value field the time series writes for the number, whichever way it is
// written.
inline std::size_t value_field_length(const NumberText& number) {
    if (!number.has_exponent &&
        keeps_field_width((number.negative ? 1 : 0) + number.integer_digits.size())) {
        return kValueFieldWidth;
    }
    return wide_value_field_length(number);
}

// The same digits without the padding: the value with two decimals.
void append_two_decimals(std::string& out, double value);

// Turns the decimal point of the number written to `out` from `start` on into a comma: the one
// place that writes a German number, which the report, the notes, the map and the progress line
// ask.
inline void use_decimal_comma(std::string& out, std::size_t start) {
    const std::size_t point = out.find('.', start);
    if (point != std::string::npos) out[point] = ',';
}

// The same with a decimal comma, for a spreadsheet with German settings.
void append_two_decimals_with_comma(std::string& out, double value);

}  // namespace knotpeg
