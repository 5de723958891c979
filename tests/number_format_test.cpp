/*
 * Checks how a double is written into a value field: two decimals, right-aligned to at least ten
 * characters. The expected text comes from fixed cases and from a slow second computation, which
 * expands the double into its exact decimal digits and rounds them as a string, first to 17
 * significant digits and then to two decimals. The fixed cases test both ways of writing, and
 * random values are then compared between the two. A last test takes number texts and requires
 * that writing straight from their digits gives the same bytes as going through the double.
 */
#include "knotpeg/outputs/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "knotpeg/input/text_input.hpp"

namespace knotpeg {
namespace {

// Starts from an empty string, since append_value_field adds to what is there.
std::string field(double value) {
    std::string out;
    append_value_field(out, value);
    return out;
}

// The exact decimal digits of a finite double: integer digits and fraction digits.
struct ExactDecimal {
    // Highest digit first, with at least one digit, so a value below 1 has "0" here.
    std::string integer;
    std::string fraction;
};

// The value is mantissa * 2^exponent. For a negative exponent -n, 2^-n equals 5^n / 10^n, so the
// digits are multiplied by 5 n times and the last n become the fraction. For 0.5 that is 2^52 *
// 5^53 = 5 * 10^52 with 53 fraction digits.
ExactDecimal exact_decimal(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(std::fabs(value));
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    // Holds for zero and subnormal numbers, which have no implied leading bit; the others get that
    // bit and 1023 + 52 = 1075 taken off below.
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    // Little-endian decimal digits of the mantissa, then times 2^exponent or 5^-exponent.
    std::vector<int> digits;
    for (std::uint64_t m = mantissa; m > 0; m /= 10)
        digits.push_back(static_cast<int>(m % 10));
    // Schoolbook multiplication in place, lowest digit first. With a factor of 5 the carry is at
    // most 4, as 9 * 5 + 4 = 49, so no int can overflow.
    const auto multiply = [&](int factor) {
        int carry = 0;
        for (int& digit : digits) {
            const int product = digit * factor + carry;
            digit = product % 10;
            carry = product / 10;
        }
        for (; carry > 0; carry /= 10)
            digits.push_back(carry % 10);
    };
    for (int i = 0; i < std::abs(exponent); ++i)
        multiply(exponent > 0 ? 2 : 5);
    const std::size_t fraction_digits = exponent < 0 ? static_cast<std::size_t>(-exponent) : 0;
    // The "<=" leaves one digit before the point even for small values, and gives zero, which has
    // no digits so far, its full row of zeros.
    while (digits.size() <= fraction_digits)
        digits.push_back(0);
    ExactDecimal result;
    for (std::size_t i = digits.size(); i-- > 0;) {
        (i >= fraction_digits ? result.integer : result.fraction)
            .push_back(static_cast<char>('0' + digits[i]));
    }
    return result;
}

// Adds one unit at position `last` of a digit string; returns whether a digit was added in front.
bool increment(std::string& digits, std::size_t last) {
    // Runs from `last` to the front: a 9 turns to 0 and passes the carry on, so "0199" becomes
    // "0200". Only nines up to the front, as in "99", make the string longer, and the caller must
    // then move its point.
    for (std::size_t i = last + 1; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// The field computed the long way: 17 significant digits, then two decimals, both half up.
std::string reference_field(double value) {
    const ExactDecimal exact = exact_decimal(value);
    std::string digits = exact.integer + exact.fraction;
    std::size_t point = exact.integer.size();
    const std::size_t first = digits.find_first_not_of('0');
    // Zero has no first digit and skips this step. The step matters for 123.455, stored as
    // 123.454999999999998...: 17 digits make it 123.45500000000000, hence 123.46, where rounding
    // once would give 123.45.
    if (first != std::string::npos && digits.size() - first > 17) {
        const bool up = digits[first + 17] >= '5';
        // Digits past the 17th become zeros instead of being cut off, because in a number such as
        // 1e22 they still stand before the point.
        std::fill(digits.begin() + static_cast<std::ptrdiff_t>(first + 17), digits.end(), '0');
        if (up && increment(digits, first + 16)) ++point;
    }
    digits.resize(std::max(digits.size(), point + 3), '0');
    const bool up = digits[point + 2] >= '5';
    digits.resize(point + 2);
    if (up && increment(digits, point + 1)) ++point;
    std::string integer = digits.substr(0, point);
    // If all digits are zeros, the search finds none and the whole string is erased; the next line
    // puts a single 0 back.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.empty()) integer = "0";
    // The sign comes from the double and not from the rounded digits, so -0.004 and -0.0 both give
    // "-0.00".
    std::string text = (std::signbit(value) ? "-" : "") + integer + "." + digits.substr(point, 2);
    // Ten is a minimum width: longer numbers are kept whole.
    if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
    return text;
}

TEST(ValueField, RoundsInTwoStepsHalfAwayFromZero) {
    const struct {
        double value;
        std::string expected;
    } cases[] = {
        {0.125, "      0.13"},
        {0.625, "      0.63"},
        {2.675, "      2.67"},
        {123.455, "    123.46"},
        {-0.004, "     -0.00"},
        {-0.0, "     -0.00"},
        {0.0, "      0.00"},
        {45.13, "     45.13"},
        {-45.13, "    -45.13"},
        {0.005, "      0.01"},
        {0.015, "      0.01"},  // 0.01499999999999999944...
        {1.005, "      1.00"},
        {-2.5, "     -2.50"},
        {9999999.995, "9999999.99"},
        {99999.995, "  99999.99"},
        {-123456.789, "-123456.79"},
        {12345678.9, "12345678.90"},
        {1e15 + 0.25, "1000000000000000.30"},  // exact 18-digit tie: 17 digits round up
        {1e14 + 0.125, "100000000000000.13"},  // exact 18-digit tie
        {1e14 + 0.625, "100000000000000.63"},  // exact 18-digit tie
        {1e15 + 0.75, "1000000000000000.80"},
        {1e22, "10000000000000000000000.00"},
        {1.2345678901234567e21, "1234567890123456800000.00"},          // exactly ...456774144
        {1e300, "10000000000000001" + std::string(284, '0') + ".00"},  // 1.00000000000000005250e300
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field(c.value), c.expected) << c.value;
        // The reference is held to the same literal texts, so the comparison on random values
        // below rests on a computation that is itself tested.
        EXPECT_EQ(reference_field(c.value), c.expected) << "reference " << c.value;
    }
}

TEST(ValueField, MatchesTheExactComputationOnManyValues) {
    std::mt19937_64 random(7);
    std::vector<double> values;
    // Typical readings with two or three decimals, and their half-cent neighbours.
    for (int i = 0; i < 20000; ++i) {
        const double cents = static_cast<double>(random() % 2000000) - 1000000;
        values.push_back(cents / 100);
        // Most half cents have no exact double, so the nearest one lies slightly above or below;
        // these values and their neighbours are where the rounding is most easily wrong.
        values.push_back((cents + 0.5) / 100);
        values.push_back(std::nextafter((cents + 0.5) / 100, 0.0));
        values.push_back(std::nextafter((cents + 0.5) / 100, 1e9));
        values.push_back(static_cast<double>(random() % 100000000) / 1000);
    }
    // Every magnitude from 1e-5 to 1e22, positive and negative.
    for (int i = 0; i < 20000; ++i) {
        const double exponent = std::uniform_real_distribution<double>(-5, 22.5)(random);
        const double value = std::pow(10.0, exponent) * (random() % 2 ? -1 : 1);
        values.push_back(value);
    }
    // Exact 18-digit ties: m * 2^-k with odd m and m * 5^k of 18 digits.
    for (int k = 2; k <= 12; ++k) {
        std::uint64_t power = 1;
        for (int i = 0; i < k; ++i)
            power *= 5;
        for (int i = 0; i < 300; ++i) {
            // The smallest m for which m * 5^k has 18 digits. The upper bound also keeps m below
            // 2^53, so that a double holds it exactly. With k = 1, m would have to exceed 2 *
            // 10^16, which is past that bound, so k starts at 2.
            const std::uint64_t low = 100000000000000000ULL / power + 1;
            const std::uint64_t high =
                std::min<std::uint64_t>(999999999999999999ULL / power, (1ULL << 53) - 1);
            if (low > high) break;
            // An odd m times a power of 5 ends in 5, which makes the 18th digit an exact tie for
            // the rounding to 17.
            const std::uint64_t m = (low + random() % (high - low + 1)) | 1;
            // Scaling by a power of two changes only the exponent, so the tie stays exact.
            values.push_back(std::ldexp(static_cast<double>(m), -k));
        }
    }
    for (const double value : values)
        ASSERT_EQ(field(value), reference_field(value)) << value;
}

// Short decimals are written from their digits; the bytes must be those of the double they read.
TEST(ValueField, OfAShortDecimalIsTheFieldOfItsDouble) {
    std::mt19937_64 random(11);
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "+0.0",
                                      ".5",
                                      "-.5",
                                      "5.",
                                      "007.50",
                                      "-0.00",
                                      "45,13",
                                      "1.2x",
                                      "1e",
                                      "12345678901.23",
                                      "999999999999.99",
                                      "9999999999999.99",
                                      "99999999999999.9",
                                      "123456789012345",
                                      "-99999999999999",
                                      " \t 3.1"};
    // Up to 15 digits before the point and up to three after it. Both parts may be missing, so an
    // empty text, "-" and "." occur too and cover texts without a value.
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int integer_digits = static_cast<int>(random() % 16);
        for (int d = 0; d < integer_digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 3 != 0) {
            text += '.';
            for (int d = static_cast<int>(random() % 4); d > 0; --d)
                text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
    }
    std::size_t from_digits = 0;
    for (const std::string& text : texts) {
        const char* const end = text.data() + text.size();
        const auto decimal = parse_number_text(text.data(), end);
        const auto value = scan_double(text.data(), end).value;
        // The quick yes-or-no check must agree with the full scan for every text, also where there
        // is no value.
        ASSERT_EQ(scan_yields_value(text.data(), end), value.has_value()) << text;
        // A text may have no short decimal form, but one that has it must also scan to a double.
        if (!decimal) continue;
        ASSERT_TRUE(value.has_value()) << text;
        std::string written;
        // Returning false means that the digits alone do not settle the field; such texts are left
        // out of the comparison.
        if (!append_value_field_of_decimal(written, *decimal)) continue;
        ++from_digits;
        ASSERT_EQ(written, field(*value)) << text;
    }
    // Both skips above could hide a failure, so more than half of the texts must really have been
    // written from their digits.
    EXPECT_GT(from_digits, 100000u);
}

}  // namespace
}  // namespace knotpeg
