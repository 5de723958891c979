// The outputs of a run as one table: the order in which they are opened, written and put in
// place, and which a refused run still writes.
#pragma once

#include <array>
#include <vector>

#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/run/messages.hpp"
#include "knotpeg/run/run_files.hpp"

namespace knotpeg {

// The outputs of the list that a run of this kind writes: all, or for a refused run those that
// show why (the report, the map, the check view).
std::vector<RunOutput*> outputs_written(RunFiles& files, bool refused);
// Opens the outputs in turn; the failure of the first that cannot be written, if any.
RunFailures open_outputs(RunFiles& files, const std::vector<RunOutput*>& outputs);
// Writes the report, the map and the check view, when asked for.
RunFailures write_report_and_map(RunFiles& files, const ShownRun& run);
// Renames every output written under a temporary name over its file, in turn; a rename that
// fails stops the rest.
RunFailures put_in_place(const std::vector<RunOutput*>& outputs);
// Why writing an output failed, asked of the file it is written to.
FileProblem write_problem(const RunOutput& output);

}  // namespace knotpeg
