// The settings of one run, as the command-line options set them.
#pragma once

#include <cstdint>

#include "knotpeg/concurrency.hpp"

namespace knotpeg {

struct RunSettings {
    std::int32_t node_offset = 0;       // added to every node number written
    std::int16_t readings_layout = 1;   // 1: one column per point; anything else: one per line
    double max_distance = -1.0;         // not greater than 0: no distance limit
    const char* report_path = nullptr;  // -prot: the assignment report, when given
    const char* map_path = nullptr;     // -karte: the map of the assignment, when given
    // No option: two threads where they pay; tests and the benchmark compare it with one.
    Concurrency concurrency;
};

}  // namespace knotpeg
