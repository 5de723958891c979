// The readings file in its two layouts; either one creates every measuring point of a run.
#pragma once

#include <optional>
#include <string_view>

#include "knotpeg/concurrency.hpp"
#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/text_input.hpp"

namespace knotpeg {

// One column per measuring point; creates every point from the header line.
void read_readings_column_layout(TextInput& input, MeasuringPointTable& table);
// One reading per line (name;date;value); a new point whenever the name changes.
void read_readings_row_layout(TextInput& input, MeasuringPointTable& table);

// The same layout, counted only: every point with its number of readings (reading_count), no
// dates and no values. A second pass, with next_row_line, reads them
// when they are written.
void count_readings_row_layout(TextInput& input, MeasuringPointTable& table);
// The same over a file read in two parts: `first` from its start up to the start of a line,
// `second` from there to its end, side by side when `two_threads`. Gives exactly the table one
// part from start to end gives; `first.read_failed` tells of a read error in either part that
// matters (not in a second part after the data ended in the first).
void count_readings_row_layout(TextInput& first, TextInput& second, MeasuringPointTable& table,
                               bool two_threads);
// Counts a regular file of `state` read by `input` from its start: in two parts on two threads
// when it is large and two threads are allowed, the second part through the file opened again by
// `path`.
void count_readings_row_layout_of_file(TextInput& input, const FileState& state, const char* path,
                                       MeasuringPointTable& table,
                                       const Concurrency& concurrency = Concurrency());

// One data line of the row layout, cut into its fields; the views point into the line.
struct RowLine {
    std::string_view name;  // cut to 39 characters
    std::string_view date;  // cut to 10 characters
    char* value_begin = nullptr;
    char* value_end = nullptr;
    bool data_ended = false;  // set when a line shorter than 10 characters ended the data
};

// Reads the header line; false when the file is empty.
bool skip_row_header(TextInput& input);
// The next data line with its name and date, or false at the end of the data (the end of the file
// or a line shorter than 10 characters). Lines without ';' are passed over.
bool next_row_line(TextInput& input, RowLine& row);
// The line's value field, its first ',' read as '.' (in the line itself).
std::string_view row_value_text(const RowLine& row);
// The line's value: "%lf" on the value field; none when the field holds no number.
std::optional<double> row_value(const RowLine& row);

}  // namespace knotpeg
