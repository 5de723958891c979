// The master data file: the map coordinates of the measuring points.
#pragma once

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

// Lines x;y;kind;name give the first entry of each name its coordinates.
void read_master_data(TextInput& input, MeasuringPointTable& table);

}  // namespace knotpeg
