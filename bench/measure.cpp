/*
 * Runs a piece of work or a shell command, reads the steady clock and the kernel's resource usage
 * around it, and returns both times as one Measurement. Child runs take CPU time and peak memory
 * from wait4, while the other runs subtract two getrusage readings. The repeated timings go
 * through one helper that keeps the fastest of three runs.
 */
#include "measure.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace knotpeg::bench {

namespace {

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double cpu_seconds_of(const rusage& usage) {
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// The kernel's totals only grow, so callers take one reading before the work and one after, and
// subtract.
double cpu_seconds_now(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return cpu_seconds_of(usage);
}

// Compares wall time only and keeps the whole Measurement, so CPU time and peak memory come from
// the same run as the wall time.
Measurement fastest_of_three(const std::function<Measurement()>& once) {
    Measurement best = once();
    for (int i = 0; i < 2; ++i) {
        const Measurement m = once();
        if (m.seconds < best.seconds) best = m;
    }
    return best;
}

}  // namespace

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes(std::uintmax_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

std::string wall_and_cpu(const Measurement& measured) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s (CPU %.3f s)", measured.seconds, measured.cpu_seconds);
    return text;
}

Measurement in_child(const std::function<void()>& work) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        work();
        // _exit skips the stdio flush that exit would do, so output still buffered by `work` would
        // be lost without this.
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // Linux gives ru_maxrss in KiB: 204800 becomes 200.
    return {seconds_since(start), cpu_seconds_of(usage),
            static_cast<double>(usage.ru_maxrss) / 1024.0};
}

Measurement best_of_three_in_child(const std::function<void()>& work) {
    return fastest_of_three([&] { return in_child(work); });
}

Measurement best_of_three_here(const std::function<void()>& work,
                               const std::function<void()>& prepare) {
    return fastest_of_three([&] {
        // Runs before both start readings, so neither its wall time nor its CPU time is counted.
        if (prepare) prepare();
        const double cpu_start = cpu_seconds_now(RUSAGE_SELF);
        const auto start = Clock::now();
        work();
        return Measurement{seconds_since(start), cpu_seconds_now(RUSAGE_SELF) - cpu_start, 0.0};
    });
}

Measurement time_shell(const std::string& command) {
    return fastest_of_three([&] {
        // RUSAGE_CHILDREN covers children already waited for, which includes earlier runs;
        // std::system waits for its shell, so the difference is this command's.
        const double cpu_start = cpu_seconds_now(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        // A failing command is reported, yet its time still counts among the three.
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
        return Measurement{seconds_since(start), cpu_seconds_now(RUSAGE_CHILDREN) - cpu_start, 0.0};
    });
}

Measurement time_cat(const std::vector<fs::path>& files) {
    std::string command = "cat";
    for (const fs::path& file : files)
        command += " '" + file.string() + "'";
    return time_shell(command + " > /dev/null");
}

Measurement time_write(const fs::path& path, std::uintmax_t bytes) {
    const fs::path temporary = path.string() + ".neu";
    const Measurement measured = best_of_three_here([&] {
        std::vector<char> block(std::size_t{1} << 20, 'x');
        std::FILE* out = std::fopen(temporary.c_str(), "wb");
        // For 2500000 bytes this writes two blocks of 1048576, then 402848.
        for (std::uintmax_t left = bytes; left > 0;) {
            const std::size_t now =
                static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
            std::fwrite(block.data(), 1, now, out);
            left -= now;
        }
        std::fclose(out);
        fs::rename(temporary, path);
    });
    // Whatever `path` held before is gone after the call.
    fs::remove(path);
    return measured;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

}  // namespace knotpeg::bench
