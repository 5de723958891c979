// The command line and the fixed sequence of one run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "knotpeg/measuring_point_table.hpp"

namespace knotpeg {

struct RunSettings {
    std::int32_t node_offset = 0;
    std::int16_t readings_layout =
        1;                       // 1: one column per point; anything else: one reading per line
    double max_distance = -1.0;  // not greater than 0: no distance limit
    const char* report_path = nullptr;  // -prot: the assignment report, when given
    const char* map_path = nullptr;     // -karte: the map of the assignment, when given
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

void print_usage(std::FILE* out);
// Scans the words after the five file names; the last occurrence of an option wins.
RunSettings parse_options(int argc, const char* const* argv);
// One message per point without master data or without a proper node.
void report_unmatched(const MeasuringPointTable& table, std::FILE* out);
// The whole run; returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace knotpeg
