/*
 * Checks how raw bytes become line pieces and how the text of a field becomes a double, an integer
 * or a guessed separator. Tables of written-out cases fix the edge behaviour, and seeded random
 * inputs compare the fast code with a second, slower route: reference_lines for the readers,
 * strtod and convert_atof_exactly for the numbers. Line tests feed bytes through lines_of with
 * varying block sizes, and one reads a real file. Doubles are mostly compared through bits, so a
 * result that is merely close fails. The tests share no state and can run in any order.
 */
#include "knotpeg/input/text_input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>

#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::lines_of;

std::string repeat(char c, std::size_t count) {
    return std::string(count, c);
}

// What the readers must see: cut at the first 0x1A, CR LF made LF, then pieces of 2047.
std::vector<std::string> reference_lines(std::string_view raw) {
    // Without a 0x1A, find gives npos and substr keeps everything. Cutting before the CR LF step
    // matters: in "a\r\x1a\n" the CR then ends the text and stays data.
    raw = raw.substr(0, raw.find('\x1a'));
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only the CR directly before an LF goes, so "a\r\r\n" becomes "a\r\n". A byte order mark
        // is not dropped here, so inputs compared with this reference must not begin with one.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = std::min(kMaxLineLength, text.size() - start);
        const std::size_t line_feed = text.find('\n', start);
        // The LF counts towards the length. After 2046 characters it is at offset 2046 and fits,
        // giving one piece of 2047; after 2047 it is outside the limit and becomes a piece of its
        // own in the next turn.
        if (line_feed != std::string::npos && line_feed - start < length)
            length = line_feed - start + 1;
        lines.push_back(text.substr(start, length));
        start += length;
    }
    return lines;
}

struct LineCase {
    const char* label;
    std::string input;
    std::vector<std::string> expected;
};

TEST(ReadLine, DeliversPiecesAsTextModeLinesAtEveryBlockSize) {
    // Some literals are split because a hex escape swallows every hex digit after it: "\x1a"
    // followed by "cd" would be read as one number. The text with a NUL gives its length, as it
    // would otherwise end at the NUL.
    const std::vector<LineCase> cases = {
        {"last line without line feed", "a\nbc", {"a\n", "bc"}},
        {"empty file", "", {}},
        {"CR LF made LF", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"lone CR is data", "a\rb\n", {"a\rb\n"}},
        {"CR at the end of the file", "a\r", {"a\r"}},
        {"CR CR LF", "a\r\r\n", {"a\r\n"}},
        {"0x1A ends the file",
         std::string("ab\x1a"
                     "cd\n"),
         {"ab"}},
        {"0x1A first",
         std::string("\x1a"
                     "x\n"),
         {}},
        {"CR before 0x1A", std::string("a\r\x1a\n"), {"a\r"}},
        {"NUL is a character", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        {"2046 + LF fits", repeat('x', 2046) + "\n", {repeat('x', 2046) + "\n"}},
        {"2047 + LF: LF alone", repeat('x', 2047) + "\n", {repeat('x', 2047), "\n"}},
        {"2048 + LF", repeat('x', 2048) + "\n", {repeat('x', 2047), "x\n"}},
        {"2047 + CR LF", repeat('x', 2047) + "\r\n", {repeat('x', 2047), "\n"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        {"byte order mark dropped",
         "\xEF\xBB\xBF"
         "a\n",
         {"a\n"}},
        {"byte order mark alone", "\xEF\xBB\xBF", {}},
        {"byte order mark only at the start", "\xEF\xBB\xBF\xEF\xBB\xBF\n", {"\xEF\xBB\xBF\n"}},
        {"part of a mark is data",
         "\xEF\xBB"
         "a\n",
         {"\xEF\xBB"
          "a\n"}},
        {"byte order mark before CR LF", "\xEF\xBB\xBF\r\nb", {"\n", "b"}},
    };
    for (const LineCase& c : cases) {
        // The tiny blocks put a boundary inside each CR LF and inside the three-byte mark, so the
        // reader must carry its state from one block to the next.
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                        std::size_t{7}, std::size_t{2048}, kDefaultBlockSize}) {
            EXPECT_EQ(lines_of(c.input, block), c.expected) << c.label << ", block " << block;
        }
    }
}

TEST(ReadLine, MatchesReferenceOnRandomTextAcrossBlockBoundaries) {
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // comes back with the same input.
    std::mt19937 random(20261216);
    // CR and LF are each listed twice, so pairs, lone CRs and CR CR LF turn up often.
    const std::string alphabet = "ab;\r\r\n\n";
    for (int round = 0; round < 300; ++round) {
        std::string raw;
        const std::size_t size = random() % 6000;
        for (std::size_t i = 0; i < size; ++i)
            raw.push_back(alphabet[random() % alphabet.size()]);
        // An empty text is left out first, as the modulo by its size would divide by zero.
        if (!raw.empty() && random() % 4 == 0) raw[random() % raw.size()] = '\x1a';
        // A tail of up to 4999 characters without a line feed passes the piece limit more than
        // once and leaves the last line unfinished.
        if (random() % 3 == 0) raw += repeat('z', random() % 5000);
        const std::size_t block = 1 + random() % 4100;
        ASSERT_EQ(lines_of(raw, block), reference_lines(raw)) << "round " << round;
    }
}

TEST(ReadLine, ReadsAFileLargerThanOneBlock) {
    std::string raw;
    // The text comes to about 3.6 million bytes, over fifty blocks of 65536, with LF and CR LF
    // endings by turns.
    for (int i = 0; i < 200000; ++i)
        raw += "01.01.2000;" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(raw.data(), 1, raw.size(), file);
    // A stream just written to must be repositioned before it is read; this also goes back to the
    // first byte.
    std::rewind(file);
    TextInput input = open_text_input(file, 65536);
    std::vector<std::string> lines;
    Line line;
    while (read_line(input, line))
        lines.emplace_back(line.text());
    std::fclose(file);
    EXPECT_EQ(lines, reference_lines(raw));
}

// Comparing bit patterns tells -0.0 from 0.0, which == takes as equal.
std::uint64_t bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(Conversions, ScanDoubleFollowsTheNumberGrammarAndRoundsCorrectly) {
    const double none = std::numeric_limits<double>::quiet_NaN();  // marks "no number"
    const std::string halfway = "9007199254740993";                // exactly between two doubles
    // The stop position tells two failures apart: "abc" has no number and takes 0 characters,
    // while "1e400" is a number too large for a double and still takes all 5. Too small a number
    // is no failure but a zero that keeps its sign. An exponent without digits is left unread, so
    // "1e+" stops after the 1.
    const struct {
        std::string text;
        double expected;
        std::size_t taken;  // characters before the stop position
    } cases[] = {
        {"12.5", 12.5, 4},
        {"  -3", -3.0, 4},
        {"+.5", 0.5, 3},
        {"1.", 1.0, 2},
        {"1.x", 1.0, 2},
        {".", none, 0},
        {"-", none, 0},
        {"+-1", none, 0},
        {"", none, 0},
        {"abc", none, 0},
        {";5", none, 0},
        {"1e5", 1e5, 3},
        {"1e+", 1.0, 1},
        {"1E-2x", 0.01, 4},
        {"2e", 2.0, 1},
        {".e1", none, 0},
        {"inf", none, 0},
        {"nan", none, 0},
        {"0x1", 0.0, 1},
        {"\t\n\v\f\r 7", 7.0, 7},
        {"12;5", 12.0, 2},
        {"1,5", 1.0, 1},
        {"1d5", 1.0, 1},
        {"0.1", 0.1, 3},
        {halfway, 9007199254740992.0, 16},
        {"2.2250738585072011e-308", std::bit_cast<double>(0x000FFFFFFFFFFFFFULL), 23},
        {"1e400", none, 5},
        {"-1e400", none, 6},
        {"1e-400", 0.0, 6},
        {"-1e-400", -0.0, 7},
        {"1e99999999999999", none, 16},
        {"1e-99999999999999;", 0.0, 17},
        {"0e999999", 0.0, 8},
        {"-0.000e-5", -0.0, 9},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min(), 23},
        {"2.4703282292062327e-324", 0.0, 23},
        {"-4.9e-324", -std::numeric_limits<double>::denorm_min(), 9},
        {"1.7976931348623158e308", std::numeric_limits<double>::max(), 22},
        {"1.7976931348623159e308", none, 22},
        {"1" + std::string(400, '0'), none, 401},
        {"0." + std::string(400, '0') + "1", 0.0, 403},
        {"1" + std::string(300, '0') + "e-300", 1.0, 306},
        // More significant digits than any rounding needs: what lies beyond still counts.
        {halfway + "." + std::string(900, '0'), 9007199254740992.0, 917},
        {halfway + "." + std::string(900, '0') + "1", 9007199254740994.0, 918},
        {"0." + std::string(50, '0') + halfway + std::string(900, '0') + "1e66", 9007199254740994.0,
         972},
    };
    for (const auto& c : cases) {
        const Scanned<double> scanned = scan_double(c.text);
        // Some texts have over 900 characters; their start is enough for a message.
        const std::string label = c.text.substr(0, 40);
        EXPECT_EQ(static_cast<std::size_t>(scanned.stop - c.text.data()), c.taken) << label;
        // NaN is unequal even to itself, so the mark can only be recognised by isnan.
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(scanned.value.has_value()) << label;
        } else {
            // ASSERT leaves the test here, so an empty value is never dereferenced below.
            ASSERT_TRUE(scanned.value.has_value()) << label;
            EXPECT_EQ(bits(*scanned.value), bits(c.expected)) << label;
        }
    }
}

// Up to 15 digits the value is one exact multiplication or division; beyond, a digit string is
// no exact double any more. Decimals of 16 to 19 digits, the point anywhere, must still give
// exactly the double strtod gives.
TEST(Conversions, LongDecimalsGiveTheDoubleStrtodGives) {
    std::mt19937_64 random(16);
    for (int i = 0; i < 200000; ++i) {
        const int digit_count = 16 + static_cast<int>(random() % 4);
        std::string text = random() % 2 == 0 ? "-" : "";
        // The first digit is 1 to 9, so all 16 to 19 digits are significant.
        for (int k = 0; k < digit_count; ++k)
            text += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
        // Counted from the right end: 0 puts the point after the last digit, and digit_count puts
        // it before the first, behind a sign if there is one.
        const auto point_at = static_cast<std::size_t>(random() % (digit_count + 1));
        text.insert(text.size() - point_at, ".");
        const auto parsed = parse_number_text(text.data(), text.data() + text.size());
        ASSERT_TRUE(parsed.has_value()) << text;
        bool overflow = false;
        ASSERT_EQ(bits(number_value(*parsed, overflow)), bits(std::strtod(text.c_str(), nullptr)))
            << text;
    }
}

TEST(Conversions, ScanDoubleNeverReadsPastTheRange) {
    // Digits go on behind each range end, so reading one character too far would change the value:
    // 123 instead of 12.
    const std::string text = "12345";
    EXPECT_EQ(scan_double(text.data(), text.data() + 2).value, 12.0);
    EXPECT_EQ(scan_double(text.data(), text.data() + 2).stop, text.data() + 2);
    EXPECT_EQ(convert_atof(text.data(), text.data() + 3), 123.0);
    EXPECT_EQ(scan_int32(text.data(), text.data() + 1).value, 1);
    EXPECT_FALSE(scan_double(text.data(), text.data()).value.has_value());
}

TEST(Conversions, AtofTakesDExponentsAndSaturatesOnOverflow) {
    // Unlike scan_double, convert_atof has no way to say "no number": such text gives 0.0, and a
    // value too large gives an infinity with its sign.
    const struct {
        std::string text;
        double expected;
    } cases[] = {
        {"1.5D+03", 1500.0},
        {"1.5d3", 1500.0},
        {" -2.5E-1", -0.25},
        {"", 0.0},
        {"x", 0.0},
        {"12,5", 12.0},
        {"1D", 1.0},
        {"1e400", HUGE_VAL},
        {"-1d400", -HUGE_VAL},
        {"1d-400", 0.0},
        {"  4.25  ", 4.25},
        {"1.5D+300", 1.5e300},
        {"12345678901234567890d-5", 123456789012345.6789},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits(convert_atof(c.text)), bits(c.expected)) << c.text;
}

// Node coordinates take a fast path for plain decimals; every field must read as the exact path
// reads it, to the bit, on both sides of each of the fast path's limits.
TEST(Conversions, AtofOfAPlainDecimalIsTheExactPathsDouble) {
    // Up to 2^53 every whole number is exact as a double. The digits count without their point, so
    // 900719925474099.3 is 9007199254740993 and just too large. Length counts too: twenty digits
    // are refused even when the value is 1. So are a leading tab and any exponent letter, even one
    // without digits as in "1.5E", while other trailing characters merely end the number.
    const struct {
        const char* text;
        bool fast;  // whether the fast path takes it
    } limits[] = {
        {"3512345.67", true},
        {"  -0.00", true},
        {"-0", true},
        {"+.5", true},
        {"5.", true},
        {"9007199254740992", true},   // 2^53
        {"9007199254740993", false},  // 2^53 + 1
        {"900719925474099.3", false},
        {"1234567890123456789", false},  // 19 digits, above 2^53
        {"0000000000000000001", true},   // 19 digits
        {"00000000000000000001", false},
        {".0000000000000000001", true},  // 19 after the point
        {"-.00000000000000000001", false},
        {"1.5e3", false},
        {"1.5E", false},
        {"1.5d-3", false},
        {"2D", false},
        {"1.5f", true},
        {"12,5", true},
        {"1.2.3", true},
        {"\t7.25", false},
        {" 7.25\n", true},
        {".", false},
        {"-", false},
        {"", false},
        {" - 1", false},
    };
    for (const auto& c : limits) {
        const std::string_view text = c.text;
        const char* const end = text.data() + text.size();
        double fast = 0.0;
        EXPECT_EQ(plain_decimal_value(text.data(), end, fast), c.fast) << text;
        const double exact = convert_atof_exactly(text.data(), end);
        // When the fast path refuses a field, `fast` says nothing about it, so it is compared only
        // here; convert_atof is checked either way.
        if (c.fast) {
            EXPECT_EQ(bits(fast), bits(exact)) << text;
        }
        EXPECT_EQ(bits(convert_atof(text.data(), end)), bits(exact)) << text;
    }
    // Generated fields of the shapes node files hold, and of others.
    std::mt19937_64 random(17);
    const std::string alphabet = "0123456789000000000.. -+eEdD\t\n,x";
    for (int i = 0; i < 400000; ++i) {
        std::string field;
        const int blanks = static_cast<int>(random() % 4);
        field.append(static_cast<std::size_t>(blanks), ' ');
        if (random() % 3 == 0) field += "-+"[random() % 2];
        // Up to 23 characters, so plain fields fall on both sides of the 19-digit limit.
        const std::size_t length = random() % 24;
        const bool plain = random() % 2 == 0;
        // A point equal to the length is never reached in the loop, which leaves some plain fields
        // as whole numbers.
        const std::size_t point = random() % (length + 1);
        for (std::size_t k = 0; k < length; ++k) {
            if (plain) {
                field += k == point ? '.' : static_cast<char>('0' + random() % 10);
            } else {
                field += alphabet[random() % alphabet.size()];
            }
        }
        const char* const end = field.data() + field.size();
        ASSERT_EQ(bits(convert_atof(field.data(), end)),
                  bits(convert_atof_exactly(field.data(), end)))
            << field;
        ASSERT_EQ(convert_atoi(field.data(), end), scan_int32(field).value.value_or(0)) << field;
    }
}

TEST(Conversions, IntegersWrapModuloTheirWidth) {
    // The value is kept modulo 2^32 and read as signed: 4294967297 is 2^32 + 1 and gives 1, and
    // 2147483648 gives the smallest value. The row of 23 nines exceeds even 64 bits and must still
    // wrap exactly.
    const struct {
        std::string text;
        std::optional<std::int32_t> expected;
        std::size_t taken;
    } cases[] = {
        {"42", 42, 2},
        {" +7x", 7, 3},
        {"-1", -1, 2},
        {"4294967297", 1, 10},
        {"2147483648", std::numeric_limits<std::int32_t>::min(), 10},
        {"99999999999999999999999", -159383553, 23},
        {"12.5", 12, 2},
        {"x", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"-", std::nullopt, 0},
        {"- 1", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const Scanned<std::int32_t> scanned = scan_int32(c.text);
        EXPECT_EQ(scanned.value, c.expected) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(scanned.stop - c.text.data()), c.taken) << c.text;
        // convert_atoi gives 0 where scan_int32 finds no number, so "x" and "0" look the same to
        // its callers.
        EXPECT_EQ(convert_atoi(c.text), c.expected.value_or(0)) << c.text;
    }
    // The same rule at 16 bits: 65537 is 2^16 + 1 and gives 1.
    EXPECT_EQ(scan_int16("65537").value, std::int16_t{1});
    EXPECT_EQ(scan_int16("-1").value, std::int16_t{-1});
    EXPECT_EQ(scan_int16("32768").value, std::numeric_limits<std::int16_t>::min());
    EXPECT_EQ(scan_int16("typ").value, std::nullopt);
}

TEST(ForeignSeparator, IsNamedOnlyForAFirstLineWithoutASemicolon) {
    // A single semicolon anywhere settles the matter with '\0', even beside a tab or comma.
    // Without one, a tab wins over a comma, and a line with neither names nothing.
    const struct {
        std::string_view first_line;
        char separator;
    } cases[] = {
        {"Messstelle;Datum;Wert\n", '\0'},
        {"Messstelle;Datum;Wert (m, NN);Bemerkung\r\n", '\0'},  // a comma in a title
        {"Datum;\tBrunnen 1\n", '\0'},
        {"Messstelle,Datum,Wert\n", ','},
        {"Messstelle\tDatum\tWert (m, NN)\n", '\t'},  // tabs first: values may have commas
        {"Messstelle\n", '\0'},
        {"", '\0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foreign_separator(c.first_line), c.separator) << c.first_line;
}

}  // namespace
}  // namespace knotpeg
