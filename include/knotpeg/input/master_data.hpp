// The master data file: the map coordinates of the measuring points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/input/text_input.hpp"

namespace knotpeg {

// A master-data name that matched no point as written but does match one in the other character
// set (UTF-8 against Windows-1252).
struct Namesake {
    std::int32_t point_index = 0;  // the first entry of the point's name
    std::string name;              // as the master data spells it
};

struct MasterDataRead {
    // Lines whose coordinates were taken: their first three ';' found and their first two fields
    // numbers, whether or not their name matched a point.
    std::size_t lines_read = 0;
    std::vector<Namesake> namesakes;  // at most one per point
    // A point of the run named on several lines, not all with the same coordinates.
    struct Repeat {
        std::int32_t point_index = 0;
        std::vector<std::int64_t> lines;  // their numbers, counted from 1; the last one counts
    };
    std::vector<Repeat> repeats;  // in the order of the points' first lines
    std::optional<EarlyEnd> early_end;
    char foreign_separator = '\0';  // see foreign_separator
    ThousandsFound thousands;       // coordinates written with thousands points
    // The first line, passed over as the header, has numbers in its first two fields.
    bool header_looks_like_data = false;
    // The first line after the header with two ';' or more has no number in its first field but
    // numbers in its second and third: the name first, then x and y.
    bool name_first = false;
    // Every master-data name and the name a point would be named by with blanks and tabs at
    // its ends trimmed, where the two differ and the point has no master data: {point, name}.
    std::vector<Namesake> blank_namesakes;
};

// Lines x;y;kind;name give the first entry of each name its coordinates.
MasterDataRead read_master_data(TextInput& input, MeasuringPointTable& table);

}  // namespace knotpeg
