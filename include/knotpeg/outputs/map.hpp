// The map of the assignment (-karte): a self-contained SVG.
#pragma once

#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

// Writes the whole file and closes it; false when anything could not be written. The hints give
// the number of points written under each node, drawn beside a node that carries several.
bool write_map(const ShownRun& run, File file);

}  // namespace knotpeg
