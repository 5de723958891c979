// The readings file in its two layouts; either one creates every measuring point of a run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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
    std::string_view name;             // cut to 39 characters
    std::string_view date;             // cut to 10 characters
    std::optional<NumberText> number;  // the number the value field holds (',' read as '.')
    bool starts_point = false;         // its name differs from the line before's: a new point
    bool is_reading = false;           // its value field holds a number that has a value
    bool holds_other_text = false;     // its value field holds text but no number
};

// A reading line in the common form: its date and its number, which has a value.
struct RowReading {
    std::string_view date;  // at most 10 characters
    NumberText number;
};

// Walks the data lines of the row layout from where its input stands: after the header (see
// skip_row_header), or at the start of a line inside the file. The only code that knows which
// lines are data (at least 10 characters, with a ';'), where a point starts (where the name
// changes) and which lines are readings.
class RowCursor {
  public:
    // `fast_path` false hands out every line through the general path, which the fast path must
    // match: for tests.
    explicit RowCursor(TextInput& input, bool fast_path = true)
        : input_(input), fast_path_(fast_path) {}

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

    // The current point's name and its ';', zero-padded: a line continues the point when it
    // starts with these bytes.
    static constexpr std::size_t kNamePrefixSize = 48;
    static_assert(kNamePrefixSize > kMaxNameLength + 1);

    // Where the line feeds and separators stand in 64 bytes of text, one bit per byte.
    struct ChunkMarks {
        std::uint64_t line_feeds = 0;
        std::uint64_t separators = 0;
    };
    // The marks of two chunks of the input's block from `start`; valid while only the fast path
    // has moved the input.
    struct Window {
        std::array<ChunkMarks, 2> marks{};
        std::size_t start = 0;
        bool valid = false;
    };

    // Passes over the lines that follow and continue the current point with a reading in the
    // common form, as next would hand them out; their number. Stops, taking nothing more, at the
    // first other line. For counting.
    std::int64_t skip_readings_of_point();
    // The same, handing out up to readings.size() of those lines; how many. Their views hold until
    // the cursor moves on. For writing.
    std::size_t next_readings_of_point(std::span<RowReading> readings);

  private:
    // The common line, taken whole from the pending text; false, taking nothing, for any other.
    bool next_ordinary(RowLine& row);
    void set_point_name(std::string_view name);

    TextInput& input_;
    bool fast_path_ = true;
    std::array<char, kNamePrefixSize> name_prefix_{};
    std::size_t name_length_ = 0;
    bool first_line_ = true;
    bool data_ended_ = false;
    Window window_;
};

// Reads the header line; false when the file is empty.
bool skip_row_header(TextInput& input);

}  // namespace knotpeg
