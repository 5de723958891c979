// The time-series file and the batch list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"

namespace knotpeg {

enum class WriteResult { kOk, kTimeSeriesFailed, kBatchListFailed };

// Writes both files and closes them, the batch list first.
WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file);

// Writes `text` to `file`; false when it could not be written whole.
bool write_all(std::FILE* file, std::string_view text);

}  // namespace knotpeg
