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

#include "knotpeg/core/number_text.hpp"

namespace knotpeg {

inline constexpr std::array<double, 5> kUsualMissingCodes = {-99999.0, -9999.0, -999.0, 9999.0,
                                                             99999.0};

struct MissingCodes {
    bool given = false;  // -fehlwert: the one code in `values`, whose readings are passed over
    std::array<double, kUsualMissingCodes.size()> values = kUsualMissingCodes;
    std::size_t count = kUsualMissingCodes.size();
    // For a number of at most kMaxExactDigits digits and no exponent, the double it reads as
    // equals a code only where their decimals are equal. So a short decimal whose text has
    // `places` characters before its point needs a closer look only where bit ((c - '0') & 15) of
    // `by_places[places]` is set for its first character c:
    // - a digit d: a code's whole part has `places` digits and begins with d; 0 always (leading
    //   zeros);
    // - '-' or '+' (bits 13 and 11): some code's whole part has fewer than `places` digits, or
    //   some code lies between -1 and 1;
    // - '.' or ',' (bits 14 and 12, no whole part): some code lies between -1 and 1.
    using ByPlaces = std::array<std::uint16_t, kMaxExactDigits + 2>;
    ByPlaces by_places{};
    // A number with fewer characters before its point than this, a sign included, is no code:
    // with the usual codes 4 (-999, 9999), which most readings have not.
    std::size_t fewest_places = 0;

    MissingCodes() { set_by_places(); }
    explicit MissingCodes(double code) : given(true), values{code}, count(1) { set_by_places(); }

    // A few instructions and no branch, cheap enough for every common line. `places` is at most
    // kMaxExactDigits + 1.
    static bool may_equal(const ByPlaces& by_places, const char* field, std::size_t places) {
        return ((by_places[places] >> ((field[0] - '0') & 15)) & 1) != 0;
    }
    bool may_equal(const char* field, std::size_t places) const {
        return may_equal(by_places, field, places);
    }
    // The same for a number without a sign whose whole part has the digits `whole`.
    bool may_equal_whole(std::string_view whole) const {
        if (whole.size() >= by_places.size()) return true;
        return whole.empty() ? may_equal(".", 0) : may_equal(whole.data(), whole.size());
    }

  private:
    void set_by_places();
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
