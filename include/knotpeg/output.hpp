// The time-series file and the batch list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

struct WriteResult {
    bool time_series_written = true;
    bool batch_list_written = true;
    // False when the readings read again did not match what was counted before.
    bool readings_matched = true;
    bool ok() const { return time_series_written && batch_list_written && readings_matched; }
};

// Writes both files and closes them, the batch list first.
WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file);

// The same for a table of counted readings (count_readings_row_layout): reads the readings file
// again from `readings` and writes each usable point's block straight from its lines, the full
// blocks of the time series written on a second thread when `two_threads`.
WriteResult write_outputs_streamed(const MeasuringPointTable& table, std::int32_t node_offset,
                                   TextInput& readings, File time_series_file, File batch_list_file,
                                   bool two_threads = true);

// Writes `text` to `file`; false when it could not be written whole.
bool write_all(std::FILE* file, std::string_view text);

}  // namespace knotpeg
