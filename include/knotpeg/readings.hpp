// The readings file in its two layouts; either one creates every measuring point of a run.
#pragma once

#include <optional>
#include <string>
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
// dates and no values. A second pass, with a RowCursor, reads them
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

// One data line of the row layout as the cursor hands it out; the views point into the line.
struct RowLine {
    std::string_view name;   // cut to 39 characters
    std::string_view date;   // cut to 10 characters
    std::string_view value;  // the value field, its first ',' read as '.' (in the line itself)
    std::optional<NumberText> number;  // the number the value field holds, if any
    bool starts_point = false;         // its name differs from the line before's: a new point
    bool is_reading = false;           // its value field holds a number that has a value
    bool holds_other_text = false;     // its value field holds text but no number
};

// Walks the data lines of the row layout from where its input stands: after the header (see
// skip_row_header), or at the start of a line inside the file. The only code that knows which
// lines are data (at least 10 characters, with a ';'), where a point starts (where the name
// changes) and which lines are readings.
class RowCursor {
  public:
    explicit RowCursor(TextInput& input) : input_(input) {}

    // The next data line, or false at the end of the data: the end of the file, or a line shorter
    // than 10 characters. Lines without ';' are passed over. The first line starts a point.
    bool next(RowLine& row);
    // Whether a short line ended the data (rather than the end of the file).
    bool data_ended() const { return data_ended_; }
    // Whether a line named `name` continues the point named `previous`: the lines of a part of
    // the file that begins with such a line belong to the point before it.
    static bool continues(std::string_view previous, std::string_view name) {
        return previous == name;
    }

  private:
    TextInput& input_;
    std::string previous_name_;
    bool first_line_ = true;
    bool data_ended_ = false;
};

// Reads the header line; false when the file is empty.
bool skip_row_header(TextInput& input);

}  // namespace knotpeg
