// The readings file in its two layouts; either one creates every measuring point of a run.
#pragma once

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

// One column per measuring point; creates every point from the header line.
void read_readings_column_layout(TextInput& input, MeasuringPointTable& table);
// One reading per line (name;date;value); a new point whenever the name changes.
void read_readings_row_layout(TextInput& input, MeasuringPointTable& table);

}  // namespace knotpeg
