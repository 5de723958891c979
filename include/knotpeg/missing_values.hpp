// Values that loggers and databases write where a reading is missing (-9999 and the like). With
// -fehlwert the user names one such code, and readings of that value are passed over; without
// it, readings of one of the five usual codes are kept and noted. Includes nothing of the
// program but the number grammar.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "knotpeg/number_text.hpp"

namespace knotpeg {

inline constexpr std::array<double, 5> kUsualMissingCodes = {-99999.0, -9999.0, -999.0, 9999.0,
                                                             99999.0};

struct MissingCodes {
    bool given = false;  // -fehlwert: the one code in `values`, whose readings are passed over
    std::array<double, kUsualMissingCodes.size()> values = kUsualMissingCodes;
    std::size_t count = kUsualMissingCodes.size();
    // For a number of at most kMaxExactDigits digits and no exponent, the double it reads as
    // equals a code only where their decimals are equal, so only numbers whose whole part has
    // the length and the first digit of a code's need a closer look: bit d of `leading[n]` for
    // a whole part of n digits (no leading zeros) beginning with d.
    std::array<std::uint16_t, kMaxExactDigits + 1> leading{};
    bool below_one = false;  // some code lies between -1 and 1: every number below 1 is looked at

    MissingCodes() { set_leading(); }
    explicit MissingCodes(double code) : given(true), values{code}, count(1) { set_leading(); }

    // Whether a short decimal whose whole part, a sign first, has `places` characters at `field`
    // may equal a code: cheap enough for every common line.
    bool may_equal(const char* field, std::size_t places) const {
        std::size_t at = (field[0] == '-' || field[0] == '+') ? 1 : 0;
        while (at < places && field[at] == '0')
            ++at;
        const std::size_t length = places - at;
        if (length == 0) return below_one;
        return length >= leading.size() || ((leading[length] >> (field[at] - '0')) & 1) != 0;
    }

    // The same for a number whose whole part has the digits `whole`.
    bool may_equal_whole(std::string_view whole) const {
        return !whole.empty() && whole[0] != '0'
                   ? whole.size() >= leading.size() ||
                         ((leading[whole.size()] >> (whole[0] - '0')) & 1) != 0
                   : may_equal(whole.data(), whole.size());
    }

  private:
    void set_leading();
};

// The code the number reads as, as an index into `codes.values`, or -1.
int missing_code_of(const MissingCodes& codes, const NumberText& number);

// The code a number readings hold as written on the command line, when one was named, and how
// often it was passed over; the usual codes found when none was named, each with its first
// reading.
struct MissingValuesFound {
    std::uint64_t passed_over = 0;
    struct UsualCode {
        std::uint64_t count = 0;
        std::string name;  // the first reading's point, as written
        std::string date;  // and its date, as written
    };
    std::array<UsualCode, kUsualMissingCodes.size()> usual;

    // A reading of usual code `code`.
    void note_usual(int code, std::string_view name, std::string_view date);
    // The findings of a later part of the same file: the earlier examples stay.
    void add(const MissingValuesFound& later);
};

}  // namespace knotpeg
