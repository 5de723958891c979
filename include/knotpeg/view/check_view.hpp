// The check view (-ansicht): one HTML file that works offline, with the map of the assignment,
// a table of every point and the hydrograph of the point selected.
#pragma once

#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

// Writes the whole file and closes it; false when anything could not be written.
bool write_check_view(const ShownRun& run, File file);

// The page around the data: the part before the data's JSON text, and the part after it.
extern const std::string_view kCheckViewPageStart;
extern const std::string_view kCheckViewPageEnd;

}  // namespace knotpeg
