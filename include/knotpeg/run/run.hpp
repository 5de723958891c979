// The command line and the fixed sequence of one run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/core/settings.hpp"
#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/input/text_input.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/platform/files.hpp"
#include "knotpeg/run/command_line.hpp"
#include "knotpeg/run/messages.hpp"
#include "knotpeg/run/run_files.hpp"

namespace knotpeg {

// One message per point without master data or without a proper node; whether there was any.
bool report_unmatched(const MeasuringPointTable& table, std::FILE* out);

// The batch list, then the writing pass over `source` into the time series and the sinks
// `beside` it: the outputs of the pass as a run writes them. With -mittel the time series and
// `beside_means` get the means.
WriteResult write_outputs_from(ReadingsSource& source, const MeasuringPointTable& table,
                               std::int32_t node_offset, File time_series_file,
                               File batch_list_file, std::vector<ReadingsSink*> beside = {},
                               std::vector<ReadingsSink*> beside_means = {});

// The time series and the batch list of a table whose readings are kept in it, or, when
// `counted_readings` is given, were only counted and are read again from there (from the file's
// start): the writing pass as a run makes it, for tests and the benchmark.
WriteResult write_outputs_from(const MeasuringPointTable& table, std::int32_t node_offset,
                               TextInput* counted_readings, File time_series_file,
                               File batch_list_file, bool two_threads = true);

// The fixed sequence of one run: each input read at its turn, then the messages, then the
// outputs, which are put in place only when all of them were written. A run that would write no
// measuring point stops before the outputs and writes only the report and the map. Messages go
// to `console`; returns the exit status.
int run_on_files(RunFiles files, const RunSettings& settings, std::FILE* console);

// The program: the command line, then run_on_files; returns the exit status. Messages go to
// `console`, notes and the progress line to `notes`.
int run_program(int argc, const char* const* argv, const Concurrency& concurrency = Concurrency(),
                std::FILE* console = stdout, std::FILE* notes = stderr);

}  // namespace knotpeg
