// A progress line on a terminal for runs over large readings files: "Lese gang.csv: 3,2 von
// 26,0 GB (12 %)". Shown on standard error only when that is a terminal and the run has taken
// more than two seconds, rewritten in place at most four times a second, cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace knotpeg {

using ProgressClock = std::chrono::steady_clock;

inline constexpr double kProgressDelaySeconds = 2.0;
inline constexpr double kProgressIntervalSeconds = 0.25;

struct ProgressLine {
    std::FILE* out = nullptr;  // null: never shown
    ProgressClock::time_point run_start = ProgressClock::now();
    ProgressClock::time_point last_shown{};
    bool shown = false;
    std::size_t shown_length = 0;
    std::string label;  // "Lese gang.csv"
    std::uint64_t total_bytes = 0;
};

// Whether the line is to be (re)written now.
bool progress_due(bool terminal, double seconds_since_start, double seconds_since_shown,
                  bool shown_before);
// "Lese gang.csv: 3,2 von 26,0 GB (12 %)"; MB below a gigabyte.
std::string progress_text(std::string_view label, std::uint64_t done, std::uint64_t total);

// A progress line on `out` when it is a terminal, otherwise one that never shows.
ProgressLine progress_line_for(std::FILE* out);
// Starts a new phase, such as "Schreibe knotpeg.txt" over the readings file's bytes.
void begin_progress(ProgressLine& line, std::string label, std::uint64_t total_bytes);
void report_progress(ProgressLine& line, std::uint64_t done_bytes);
// Removes the line, if it was shown.
void clear_progress(ProgressLine& line);

}  // namespace knotpeg
