// Readers of the readings file (both layouts) and of the master data file.
#pragma once

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

// One column per measuring point; creates every point from the header line.
void read_readings_column_layout(TextInput& input, MeasuringPointTable& table);
// One reading per line (name;date;value); a new point whenever the name changes.
void read_readings_row_layout(TextInput& input, MeasuringPointTable& table);
// Lines x;y;kind;name give the first entry of each name its coordinates.
void read_master_data(TextInput& input, MeasuringPointTable& table);

}  // namespace knotpeg
