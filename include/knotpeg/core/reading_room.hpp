// What a reading takes in the time series, as the counting pass adds it up for each point so that
// the writing pass can place the points' blocks: the time series says it (time_series_room), the
// reader only asks. Includes nothing of the program but the number grammar.
#pragma once

#include <cstddef>

#include "knotpeg/core/number_text.hpp"

namespace knotpeg {

struct ReadingRoom {
    // A number without an exponent that has at most `common_places` characters before its point,
    // a sign included, takes `common_field` characters; any other, what `field_length` says.
    std::size_t common_field = 0;
    std::size_t common_places = 0;
    std::size_t (*field_length)(const NumberText&) = nullptr;  // none: no room is counted
    // What the field of a mean (written from its double) takes: for the count of -mittel.
    std::size_t (*mean_field_length)(double) = nullptr;

    bool counted() const { return field_length != nullptr; }
    bool takes_common_field(std::size_t places) const { return places <= common_places; }
    std::size_t field_of(const NumberText& number) const {
        if (!counted()) return 0;
        const std::size_t places = (number.negative ? 1 : 0) + number.integer_digits.size();
        return !number.has_exponent && takes_common_field(places) ? common_field
                                                                  : field_length(number);
    }
};

}  // namespace knotpeg
