// The readings file in its two layouts; either one creates every measuring point of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/core/reading_room.hpp"
#include "knotpeg/input/text_input.hpp"
#include "knotpeg/pass/reading_batches.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

// One column per measuring point; creates every point from the header line.
void read_readings_column_layout(TextInput& input, MeasuringPointTable& table);
// One reading per line (name;date;value). A point is created where its name first appears; every
// later line with that name adds to it, wherever it stands.
void read_readings_row_layout(TextInput& input, MeasuringPointTable& table);

// The same layout, counted only: every point with its number of readings (reading_count) and the
// characters they take in the time series (text_bytes), no dates and no values. A second pass,
// with a RowCursor, reads them when they are written.
void count_readings_row_layout(TextInput& input, MeasuringPointTable& table);
// The same over a file read in two parts: `first` from its start up to the start of a line,
// `second` from there to its end, side by side when `two_threads`. Gives exactly the table one
// part from start to end gives, but for a name clash, which it only notes (any one), and for data
// that a short line ended, which it notes with an empty `early_end`: the caller counts such a
// file again in one part to find the first clash and to count the lines after the short one.
// `first.read_failed` tells of a read error in either part that matters (not in a second part after
// the data ended in the first).
void count_readings_row_layout(TextInput& first, TextInput& second, MeasuringPointTable& table,
                               bool two_threads);
// The start of the first line that begins after the middle of a regular file of `size` bytes,
// read by position; none when no line feed lies within 64 KB of the middle.
std::optional<std::uint64_t> line_start_after_middle(std::FILE* file, std::uint64_t size);
// Counts a regular file of `state` read by `input` from its start: in two parts on two threads
// when it is large and two threads are allowed, both reading the file by position through its
// one handle.
void count_readings_row_layout_of_file(TextInput& input, const FileState& state,
                                       MeasuringPointTable& table,
                                       const Concurrency& concurrency = Concurrency());

// The point a data line whose name differs from the line before's belongs to: the entry its
// stored name first created, or a new entry at the end. `previous` is the point of the line
// before, or -1. Notes a name clash and whether points interleave.
std::int32_t point_of_row(MeasuringPointTable& table, std::string_view name,
                          std::string_view written_name, std::int32_t previous);

// One data line of the row layout as the cursor hands it out; the views point into the line.
struct RowLine {
    std::string_view name;             // cut to 39 characters
    std::string_view written_name;     // as written, not cut
    std::string_view date;             // cut to 10 characters
    std::string_view written_date;     // as written, not cut (a time of day may follow)
    std::optional<NumberText> number;  // the number the value field holds (',' read as '.')
    std::string_view value_text;       // the value field as written, when it holds other text
    // Its name as written differs from the line before's: it may belong to another point.
    bool changes_point = false;
    bool is_reading = false;        // its value field holds a number that has a value
    bool holds_other_text = false;  // its value field holds text but no number
    // Its number is the missing-value code named on the command line: passed over, no reading.
    bool missing_value = false;
    int usual_code = -1;  // a reading of one of the usual missing-value codes (none named)
};

// Walks the data lines of the row layout from where its input stands: after the header (see
// skip_row_header), or at the start of a line inside the file. The only code that knows which
// lines are data (at least 10 characters, with a ';'), where the name changes and which lines
// are readings.
class RowCursor {
  public:
    // `fast_path` false hands out every line through the general path, which the fast path must
    // match: for tests.
    explicit RowCursor(TextInput& input, const MissingCodes& codes, bool fast_path = true)
        : input_(input), codes_(codes), looks_for_codes_(codes.given), fast_path_(fast_path) {}

    // For the pass that reads or counts the readings: counts the value fields read with
    // thousands points in `found`, and tells the readings of the usual missing-value codes
    // (usual_code), which only a note needs. The writing pass, which reads them again, looks
    // for a code only where -fehlwert passes its readings over.
    void count_findings(ThousandsFound& found) {
        thousands_ = &found;
        looks_for_codes_ = true;
    }

    // The next data line, or false at the end of the data: the end of the file, or a line shorter
    // than 10 characters. Lines without ';' are passed over. The first line changes the point.
    bool next(RowLine& row);
    // Whether a short line ended the data (rather than the end of the file).
    bool data_ended() const { return data_ended_; }
    // After the data ended at a short line: reads the rest of the input and tells where the data
    // ended, when lines that are not empty follow. `lines_before` lines came before the cursor's
    // first.
    std::optional<EarlyEnd> read_on_after_data(std::int64_t lines_before);
    // Whether a line whose name is written `name` continues the point of the line before, whose
    // name is written `previous`: names are compared as written, before they are cut.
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
        // A NUL (a date is stored up to it) or a '"' (a quoted field is read as its content):
        // rare, so one flag, and the text near it takes the general path.
        bool has_rare_byte = false;
    };
    // Where a common line's line feed and fields end, counted from its start.
    struct LineShape {
        std::size_t line_feed = 0;
        std::size_t name_end = 0;
        std::size_t date_end = 0;
        std::size_t value_end = 0;
    };
    // The marks of two chunks of the input's block from `start`; valid while only the fast path
    // has moved the input.
    struct Window {
        std::array<ChunkMarks, 2> marks{};
        std::size_t start = 0;
        bool valid = false;
    };

    // Passes over the lines that follow and continue the current point with a reading in the
    // common form, as next would hand them out; their number. Adds the characters they take in
    // the time series, as `room` says, to `text_bytes`. Stops, taking nothing more, at the first
    // other line. For counting.
    std::int64_t skip_readings_of_point(std::int64_t& text_bytes, const ReadingRoom& room = {});
    // The same, going on where a line names the point after the current one in `table` (or its
    // first after its last), as the lines of a file sorted by date follow each other: each line
    // counted to its own point, `current` (the current point's index) following them. A point
    // so met again makes the table interleaved. For counting.
    std::int64_t skip_readings_in_turn(MeasuringPointTable& table, std::int32_t& current);
    // The same for the count of -mittel: counts each such line's date and value into the means
    // of `point` (count_reading_mean).
    std::int64_t count_means_of_point(MeasuringPointTable& table, MeasuringPoint& point);
    // The same, handing out up to readings.size() of those lines; how many. Their views hold until
    // the cursor moves on. For writing.
    std::size_t next_readings_of_point(std::span<PointReading> readings);
    // The same, following points that take turns as skip_readings_in_turn does: each line of the
    // current point or of the point after it in `table`, `points` given each one's index and
    // `current` the last one's; up to the size of the smaller span. For writing.
    std::size_t next_readings_turning(const MeasuringPointTable& table, std::int32_t& current,
                                      std::span<PointReading> readings,
                                      std::span<std::int32_t> points);

  private:
    // Walks the common lines that follow and continue the current point, handing each to
    // `visit` (its start and shape) until it declines one; how many it took.
    template <typename Visit>
    std::int64_t walk_common_lines(Visit&& visit);
    // The same over the lines whose value is a reading: each parsed into the number `room` gives
    // (none: stop), then handed with its date to `take`.
    template <typename Room, typename Take>
    std::int64_t walk_common_readings(Room&& room, Take&& take);
    // The common line, taken whole from the pending text; false, taking nothing, for any other.
    bool next_ordinary(RowLine& row);
    // Reads a common line's value into `number`; false where it is no reading the fast path
    // hands out (no short decimal, or a missing-value code, which the general path tells).
    bool common_value(const char* line, const LineShape& shape, std::size_t fewest_code_places,
                      NumberText& number) const;
    // Whether a common line's value is a reading as the count takes it (a short decimal, no
    // missing-value code); `other_room` set to the characters its value field takes as `room`
    // says beyond the common field's (0 for nearly all).
    bool counted_reading(const char* line, const LineShape& shape, std::size_t fewest_code_places,
                         const ReadingRoom& room, std::int64_t& other_room) const;
    // Walks the common lines that follow, each of the current point or of the point after it in
    // `table` (its first after its last), handing each to `visit` (its start, shape and point)
    // until it declines one; how many it took. `current` and the name then follow the last one
    // taken; `turned` tells whether that is another point.
    template <typename Visit>
    std::int64_t walk_in_turn(const MeasuringPointTable& table, std::int32_t& current, bool& turned,
                              Visit&& visit);
    // skip_readings_in_turn from a common line that names another point.
    std::int64_t skip_readings_turning(MeasuringPointTable& table, std::int32_t& current);
    void set_point_name(std::string_view written_name);
    std::string_view point_name() const;
    // The fewest characters before its point a common line's number needs to be looked at as a
    // missing-value code; none where the cursor looks for none.
    std::size_t fewest_code_places() const {
        return looks_for_codes_ ? codes_.fewest_places : SIZE_MAX;
    }
    // Whether a common line's number is a missing-value code, which the general path tells.
    // `fewest` is fewest_code_places().
    bool is_missing_code(const NumberText& number, std::size_t fewest) const {
        // A sign, if any, before the whole part.
        return number.integer_digits.size() + 1 >= fewest &&
               codes_.may_equal_whole(number.integer_digits) &&
               missing_code_of(codes_, number) >= 0;
    }

    // A name longer than a stored name leaves the prefix empty, with a length no common line
    // has: every line after it takes the general path, which compares the whole name.
    static constexpr std::size_t kLongName = kNamePrefixSize;

    TextInput& input_;
    const MissingCodes& codes_;
    bool looks_for_codes_ = false;
    ThousandsFound* thousands_ = nullptr;
    bool fast_path_ = true;
    std::array<char, kNamePrefixSize> name_prefix_{};
    std::size_t name_length_ = 0;
    std::string long_name_;  // the current point's name when it is longer than a stored name
    bool first_line_ = true;
    bool data_ended_ = false;
    Line short_line_;    // the line that ended the data
    LineCounter lines_;  // the lines handed out or passed over
    Window window_;
    // The shape of the common line at this position of the block, found by a walk over a
    // point's lines that stopped there because the line names another point: in a file sorted
    // by date that is every line, whose shape need not be found twice.
    LineShape next_shape_;
    std::size_t next_shape_at_ = SIZE_MAX;
};

// With -mittel, after the count: lays out again the means of the points whose dates go back,
// reading the counted readings from their start and holding those points' groups.
void lay_out_means_going_back(TextInput& input, MeasuringPointTable& table);

// Reads the header line; false when the file is empty.
bool skip_row_header(TextInput& input);
// The same, noting in `table` a separator other than ';' in it; the line feeds it had (0 or 1),
// or -1 for an empty file.
std::int64_t read_row_header(TextInput& input, MeasuringPointTable& table);
// Counts a value field that held text but no number; the first is kept for the summary.
void note_skipped_value(MeasuringPointTable& table, std::string_view name, std::string_view date,
                        std::string_view text);

// The characters a reading takes in the time series before its line end, as `room` says: its
// stored date and its value field; none where no room is counted.
inline std::int64_t reading_text_length(const ReadingRoom& room, std::string_view date,
                                        const NumberText& number) {
    if (!room.counted()) return 0;
    return static_cast<std::int64_t>(stored_date(date).size() + room.field_of(number));
}

}  // namespace knotpeg
