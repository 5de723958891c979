#include "knotpeg/input/missing_values.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace knotpeg {

void MissingCodes::set_by_places() {
    constexpr auto bit = [](char c) { return static_cast<std::uint16_t>(1u << ((c - '0') & 15)); };
    const std::uint16_t signs = bit('-') | bit('+');
    by_places.fill(bit('0'));  // leading zeros: looked at closely
    by_places[0] = 0;
    std::size_t shortest_whole = by_places.size();
    // The fewest characters a code is written with before its point: its digits, and a '-' for
    // a negative one. Leading zeros and a '+' only add to them.
    std::size_t fewest_written = by_places.size();
    bool below_one = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(values[i]);
        // A code a hair off a whole number: its neighbours' whole parts are looked at too.
        for (const double near : {magnitude * (1 - 1e-14), magnitude, magnitude * (1 + 1e-14)}) {
            if (near < 1.0) {
                below_one = true;
                continue;
            }
            if (near >= 1e15) continue;  // beyond a short decimal's digits
            const std::string whole = std::to_string(static_cast<std::uint64_t>(near));
            by_places[whole.size()] |= bit(whole[0]);
            shortest_whole = std::min(shortest_whole, whole.size());
            fewest_written = std::min(fewest_written, whole.size() + (values[i] < 0 ? 1 : 0));
        }
    }
    if (below_one) by_places[0] |= bit('.') | bit(',');
    fewest_places = below_one ? 0 : fewest_written;
    for (std::size_t places = 1; places < by_places.size(); ++places) {
        if (below_one || shortest_whole < places) by_places[places] |= signs;
    }
}

int missing_code_of(const MissingCodes& codes, const NumberText& number) {
    if (!number.has_exponent && number.digit_count() <= kMaxExactDigits) {
        // Leading zeros dropped: 0009999 is looked at as 9999 is.
        std::string_view whole = number.integer_digits;
        whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
        if (!codes.may_equal_whole(whole)) return -1;
    }
    bool overflow = false;
    const double value = number_value(number, overflow);
    for (std::size_t i = 0; i < codes.count; ++i) {
        if (value == codes.values[i]) return static_cast<int>(i);
    }
    return -1;
}

void MissingValuesFound::note_usual(int code, std::string_view name, std::string_view date) {
    UsualCode& found = usual[static_cast<std::size_t>(code)];
    if (found.count++ > 0) return;
    found.name.assign(name);
    found.date.assign(date);
}

void MissingValuesFound::add(const MissingValuesFound& later) {
    passed_over += later.passed_over;
    for (std::size_t i = 0; i < usual.size(); ++i) {
        if (usual[i].count == 0) {
            usual[i].name = later.usual[i].name;
            usual[i].date = later.usual[i].date;
        }
        usual[i].count += later.usual[i].count;
    }
}

}  // namespace knotpeg
