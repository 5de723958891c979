/*
 * Shows one progress line that rewrites itself on a terminal and stays silent elsewhere.
 * progress_line_for decides whether there is an output, begin_progress sets label and total, and
 * report_progress may then be called often, as it writes only when due. clear_progress wipes the
 * line before other output.
 */
#include "knotpeg/core/progress.hpp"

#include <array>
#include <cmath>

#include "knotpeg/outputs/number_format.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

namespace {

// One decimal with a decimal comma.
void append_one_decimal(std::string& out, double value) {
    const std::size_t start = out.size();
    // Rounded here first, so halves go away from zero: 0.25 becomes 2.5, then 3, and is written as
    // 0,3.
    append_chars(out, std::round(value * 10) / 10, std::chars_format::fixed, 1);
    use_decimal_comma(out, start);
}

double seconds_between(ProgressClock::time_point from, ProgressClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool progress_due(bool terminal, double seconds_since_start, double seconds_since_shown,
                  bool shown_before) {
    if (!terminal || seconds_since_start <= kProgressDelaySeconds) return false;
    return !shown_before || seconds_since_shown >= kProgressIntervalSeconds;
}

std::string progress_text(std::string_view label, std::uint64_t done, std::uint64_t total) {
    // The total picks the unit for both numbers, so they can be compared directly.
    const bool gigabytes = total >= 1'000'000'000;
    const double unit = gigabytes ? 1e9 : 1e6;
    std::string text(label);
    text.append(": ");
    append_one_decimal(text, static_cast<double>(done) / unit);
    text.append(" von ");
    append_one_decimal(text, static_cast<double>(total) / unit);
    text.append(gigabytes ? " GB (" : " MB (");
    // Cut, not rounded: 999 of 1000 bytes is 99 %. An empty total counts as done, and more than
    // the total stays at 100.
    const std::uint64_t percent =
        total == 0 ? 100 : std::min<std::uint64_t>(done * 100 / total, 100);
    append_chars(text, percent);
    text.append(" %)");
    return text;
}

ProgressLine progress_line_for(std::FILE* out) {
    ProgressLine line;
    if (is_terminal(out)) line.out = out;
    return line;
}

void begin_progress(ProgressLine& line, std::string label, std::uint64_t total_bytes) {
    line.label = std::move(label);
    line.total_bytes = total_bytes;
}

void report_progress(ProgressLine& line, std::uint64_t done_bytes) {
    const auto now = ProgressClock::now();
    if (!progress_due(line.out != nullptr, seconds_between(line.run_start, now),
                      seconds_between(line.last_shown, now), line.shown)) {
        return;
    }
    std::string text = "\r";
    text.append(progress_text(line.label, done_bytes, line.total_bytes));
    // A shorter text than the one before must cover it.
    if (text.size() < line.shown_length) text.append(line.shown_length - text.size(), ' ');
    std::fwrite(text.data(), 1, text.size(), line.out);
    std::fflush(line.out);
    line.shown = true;
    // Includes the leading carriage return and any padding, so the length doesn't shrink until the
    // line is cleared.
    line.shown_length = text.size();
    line.last_shown = now;
}

void clear_progress(ProgressLine& line) {
    if (!line.shown) return;
    // A return, shown_length - 1 spaces for the visible characters, and a return that leaves the
    // cursor at the start.
    std::string blank(line.shown_length + 1, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    std::fwrite(blank.data(), 1, blank.size(), line.out);
    std::fflush(line.out);
    line.shown = false;
    line.shown_length = 0;
}

}  // namespace knotpeg
