// The time-series file and the batch list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/pass/reading_batches.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

struct WriteResult {
    bool time_series_written = true;
    bool batch_list_written = true;
    // False when the readings read again did not match what was counted before.
    bool readings_matched = true;
    bool ok() const { return time_series_written && batch_list_written && readings_matched; }
};

// Runs the writing pass into `consumer`: hands it every written point's readings and ends it
// with all_points_done. False when the readings met there are not the ones counted before.
using ReadingsFeed = std::function<bool(ReadingsConsumer& consumer)>;

// Runs one half of a writing pass in two halves into `consumer`, as ReadingsFeed runs the
// whole: the earlier half hands out the points before the later half's first point, the later
// half the rest.
using HalfFeed = std::function<bool(ReadingsConsumer& consumer, bool later)>;

// How the writing pass hands out the readings.
struct WritingPass {
    // The points in table order, each one's readings together (readings kept in memory, or a
    // file whose points do not interleave); otherwise in file order, interleaved.
    bool in_table_order = true;
    // The full blocks of a time series written in order go to a second thread.
    bool two_threads = true;
    // With a point in table order, the pass may run in two halves at once, the later one from
    // this point on, fed by `half_feed`: into a regular file, each half writing its blocks at
    // their place. -1: whole.
    std::int32_t later_half_start = -1;
    HalfFeed half_feed;
};

// Which points the time series and the batch list hold: the usable ones.
std::vector<char> points_written(const MeasuringPointTable& table);

// Writes both files and closes them: the batch list first, then the time series, whose readings
// `feed` hands out. A time series fed in file order gets each line at its point's place: in a
// regular file straight away, for a device or a pipe through a temporary file. A regular file
// fed in table order is written in two halves at once where `pass` allows it; whether it was is
// in `pass_in_halves`, when given.
WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file, const ReadingsFeed& feed,
                          const WritingPass& pass, bool* pass_in_halves = nullptr);

// Writes `text` to `file`; false when it could not be written whole.
bool write_all(std::FILE* file, std::string_view text);

}  // namespace knotpeg
