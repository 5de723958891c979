// Work on a large input in two halves at once: the split at a line start near a place, and the
// run of the two halves with the join of the later one's result into the earlier one's. The
// readings count, the node section and the writing pass are split this way. Includes nothing of
// the program but the concurrency helper.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "knotpeg/core/concurrency.hpp"

namespace knotpeg {

// The start of the first line after `position`: the byte after the first line feed found within
// `window.size()` bytes from there, which `read(position, window)` reads (it gives how many it
// read); none without a line feed, or when that line would start at or past `end`.
template <typename Read>
std::optional<std::uint64_t> line_start_after(Read&& read, std::uint64_t position,
                                              std::span<char> window, std::uint64_t end) {
    const std::size_t got = read(position, window);
    const auto* line_feed = static_cast<const char*>(std::memchr(window.data(), '\n', got));
    if (line_feed == nullptr) return std::nullopt;
    const std::uint64_t start =
        position + static_cast<std::uint64_t>(line_feed - window.data()) + 1;
    if (start >= end) return std::nullopt;
    return start;
}

// Runs the earlier half here and the later half beside it (on the second thread where
// `two_threads` allows one), then `join`, when `earlier` returned true: it ran on to where the
// later half starts, so that the later half's result counts.
template <typename Earlier, typename Later, typename Join>
void run_halves_then_join(bool two_threads, Earlier&& earlier, Later&& later, Join&& join) {
    bool later_counts = false;
    run_side_by_side(
        two_threads, [&] { later_counts = earlier(); }, later);
    if (later_counts) join();
}

}  // namespace knotpeg
