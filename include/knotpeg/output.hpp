// The time-series file and the batch list.
#pragma once

#include <cstdio>
#include <string>

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/run.hpp"

namespace knotpeg {

enum class WriteResult { kOk, kTimeSeriesFailed, kBatchListFailed };

// Writes both files and closes them, the batch list first.
WriteResult write_outputs(const MeasuringPointTable& table, const RunSettings& settings,
                          std::FILE* time_series_file, std::FILE* batch_list_file);

// The value right-aligned in 10 characters with two decimals: the exact value is rounded to 17
// significant digits, then to two decimals, both times half away from zero.
void append_value_field(std::string& out, double value);

// The same digits without the padding: the value with two decimals.
void append_two_decimals(std::string& out, double value);

// Writes `text` to `file`; false when it could not be written whole.
bool write_all(std::FILE* file, std::string_view text);

// A point goes to both outputs when it has readings, master data and a node.
bool is_usable(const MeasuringPoint& point);

}  // namespace knotpeg
