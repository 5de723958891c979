/*
 * Recognises values that are codes for a missing reading and keeps count of them. set_leading()
 * condenses the codes into bit masks, with which missing_code_of() turns down many numbers before
 * converting them. It therefore has to run again whenever the codes change, or a new code could be
 * missed.
 */
#include "knotpeg/missing_values.hpp"

#include <cmath>
#include <string>

namespace knotpeg {

void MissingCodes::set_leading() {
    leading.fill(0);
    below_one = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(values[i]);
        // A code a hair off a whole number: its neighbours' whole parts are looked at too.
        for (const double near : {magnitude * (1 - 1e-14), magnitude, magnitude * (1 + 1e-14)}) {
            if (near < 1.0) {
                below_one = true;
                continue;
            }
            if (near >= 1e15) continue;  // beyond a short number's digits
            const std::string whole = std::to_string(static_cast<std::uint64_t>(near));
            // Bit d of leading[n] says that some code has n whole digits starting with d. The code
            // 1000 sets bit 1 of leading[4] and, through its lower neighbour 999.99..., bit 9 of
            // leading[3].
            leading[whole.size()] |= static_cast<std::uint16_t>(1u << (whole[0] - '0'));
        }
    }
}

int missing_code_of(const MissingCodes& codes, const NumberText& number) {
    if (!number.has_exponent && number.digit_count() <= kMaxExactDigits) {
        const std::string_view whole = number.integer_digits;
        // Leading zeros do not count: 0099 has length 2, and 000 has length 0, which is looked up
        // in below_one.
        const std::size_t first = std::min(whole.find_first_not_of('0'), whole.size());
        const std::size_t length = whole.size() - first;
        const bool may_equal = length == 0
                                   ? codes.below_one
                                   : length < codes.leading.size() &&
                                         ((codes.leading[length] >> (whole[first] - '0')) & 1) != 0;
        if (!may_equal) return -1;
    }
    bool overflow = false;
    const double value = number_value(number, overflow);
    for (std::size_t i = 0; i < codes.count; ++i) {
        // The masks ignore the sign, so 999 passes them for a code of -999 and is refused only
        // here.
        if (value == codes.values[i]) return static_cast<int>(i);
    }
    return -1;
}

void MissingValuesFound::note_usual(int code, std::string_view name, std::string_view date) {
    UsualCode& found = usual[static_cast<std::size_t>(code)];
    // Name and date are kept from the first find only; later ones just raise the count.
    if (found.count++ > 0) return;
    found.name.assign(name);
    found.date.assign(date);
}

void MissingValuesFound::add(const MissingValuesFound& later) {
    passed_over += later.passed_over;
    for (std::size_t i = 0; i < usual.size(); ++i) {
        // An example already held stays, so parts must be added in reading order for it to be the
        // first.
        if (usual[i].count == 0) {
            usual[i].name = later.usual[i].name;
            usual[i].date = later.usual[i].date;
        }
        usual[i].count += later.usual[i].count;
    }
}

}  // namespace knotpeg
