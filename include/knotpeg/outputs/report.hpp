// The assignment report (-prot): one line per measuring point, for a spreadsheet.
#pragma once

#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

// Writes the whole file and closes it; false when anything could not be written. The columns
// from the first date to the flags are empty for a point not written.
bool write_report(const ShownRun& run, File file);

}  // namespace knotpeg
