// The benchmark's measuring helpers: wall time beside CPU time (user + system) of work in a child
// process or in this one, peak memory, and the input-output floor (cat, a plain write).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace knotpeg::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);
double megabytes(std::uintmax_t bytes);

struct Measurement {
    double seconds = 0.0;      // wall
    double cpu_seconds = 0.0;  // user + system, every thread
    double peak_rss_mb = 0.0;  // for work in a child only
};

// "1.234 s (CPU 2.345 s)"
std::string wall_and_cpu(const Measurement& measured);

// Runs `work` in a child process: its wall and CPU time and its peak resident memory.
Measurement in_child(const std::function<void()>& work);
// The fastest of three such runs.
Measurement best_of_three_in_child(const std::function<void()>& work);
// `work` in this process, the fastest of three (a cold page cache does not count); `prepare`,
// when given, runs untimed before each.
Measurement best_of_three_here(const std::function<void()>& work,
                               const std::function<void()>& prepare = {});

// A shell command, the fastest of three, with the CPU time of its processes.
Measurement time_shell(const std::string& command);
// cat of the files to /dev/null: the floor of reading them.
Measurement time_cat(const std::vector<fs::path>& files);
// Writing `bytes` bytes in large blocks to a new file and renaming it over `path`, as the program
// puts its outputs in place; then removing it.
Measurement time_write(const fs::path& path, std::uintmax_t bytes);

bool same_bytes(const fs::path& a, const fs::path& b);

}  // namespace knotpeg::bench
