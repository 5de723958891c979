// The time-series file and the batch list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/reading_batches.hpp"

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

// How the writing pass hands out the readings.
struct WritingPass {
    // The points in table order, each one's readings together (readings kept in memory, or a
    // file whose points do not interleave); otherwise in file order, interleaved.
    bool in_table_order = true;
    // The full blocks of a time series written in order go to a second thread.
    bool two_threads = true;
};

// Which points the time series and the batch list hold: the usable ones.
std::vector<char> points_written(const MeasuringPointTable& table);

// Writes both files and closes them: the batch list first, then the time series, whose readings
// `feed` hands out. A time series fed in file order gets each line at its point's place: in a
// regular file straight away, for a device or a pipe through a temporary file.
WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file, const ReadingsFeed& feed,
                          const WritingPass& pass);

// Writes `text` to `file`; false when it could not be written whole.
bool write_all(std::FILE* file, std::string_view text);

}  // namespace knotpeg
