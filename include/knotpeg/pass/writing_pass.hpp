// The writing pass: one walk over the readings source that hands the readings of the points
// written to a list of sinks. The pass alone decides the order (table order or file order),
// whether it runs whole or in two halves at once, and which threads it uses; a sink only receives
// batches, and says what it needs and how it takes a pass in halves.
#pragma once

#include <span>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/pass/readings_sink.hpp"

namespace knotpeg {

// The writing pass over `source`: hands the readings of every point that `wanted` marks to each
// of `sinks`, in the order of the list for each batch. False when the counted readings read again
// do not meet the table's points and counts, or cannot be read whole.
bool run_writing_pass(ReadingsSource& source, const MeasuringPointTable& table,
                      const std::vector<char>& wanted, std::span<ReadingsSink* const> sinks);

}  // namespace knotpeg
