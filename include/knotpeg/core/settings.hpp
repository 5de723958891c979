// The settings of one run, as the command-line options set them.
#pragma once

#include <cstdint>
#include <optional>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/core/day_means.hpp"

namespace knotpeg {

// The layout of the readings file: one column per point, or one reading per line.
enum class ReadingsLayout : std::uint8_t { kColumns, kRows };

// What the value of -typ means (low 16 bits): 1 for columns, anything else for rows.
inline ReadingsLayout readings_layout_of(std::int16_t option_value) {
    return option_value == 1 ? ReadingsLayout::kColumns : ReadingsLayout::kRows;
}

struct RunSettings {
    std::int32_t node_offset = 0;  // added to every node number written
    ReadingsLayout readings_layout = ReadingsLayout::kColumns;
    double max_distance = -1.0;  // not greater than 0: no distance limit
    // A -dist was read as a number, 0 included: the user has decided which points are near enough.
    bool distance_given = false;
    const char* report_path = nullptr;  // -prot: the assignment report, when given
    const char* map_path = nullptr;     // -karte: the map of the assignment, when given
    const char* view_path = nullptr;    // -ansicht: the check view, when given
    // -fehlwert: readings of this value are passed over; its text as written, for the summary.
    std::optional<double> missing_code;
    const char* missing_code_text = nullptr;
    // -mittel: the time series gets a mean per day or per month in place of the readings.
    MeanPeriod mean_period = MeanPeriod::kNone;
    // No option: two threads where they pay; tests and the benchmark compare it with one.
    Concurrency concurrency;
};

}  // namespace knotpeg
