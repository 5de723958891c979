// Where a run's readings come from and where they are kept between its two passes: the one place
// that knows the layout, the storage, and whether the file is still the one that was counted.
// The writing pass hands each point's readings to a consumer, which knows none of this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/core/progress.hpp"
#include "knotpeg/core/settings.hpp"
#include "knotpeg/input/text_input.hpp"
#include "knotpeg/pass/reading_batches.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

enum class ReadingsStorage : std::uint8_t {
    // Kept in the table: the column layout, readings given in memory, or a pipe that no copy
    // could be made of.
    kTable,
    // Only counted; the regular file is read again through the handle it was counted through.
    kCountedFile,
    // Only counted; a pipe's copy, made while it was counted, is read again.
    kPipeCopy,
    // Only counted; read again from `counted_input`, given open at its start (tests, the
    // benchmark, the fuzz targets).
    kCountedInput,
};

struct ReadingsSource {
    ReadingsLayout layout = ReadingsLayout::kColumns;
    // The readings file, opened once: every pass reads it through this handle.
    File file;
    // Where the copy of a pipe is made: beside this output (the time series), which needs the
    // room anyway.
    const char* copy_beside = nullptr;
    Concurrency concurrency;
    ProgressLine* progress = nullptr;  // told how far each pass is, when given
    std::string reading_label;         // the progress line's label while reading ("Lese ...")
    std::string writing_label;         // and while writing ("Schreibe ...")

    ReadingsStorage storage = ReadingsStorage::kTable;
    std::optional<FileState> counted_state;  // the file or the copy as it was counted
    File copy;                               // a pipe's copy
    bool copy_failed = false;                // the copy is not whole: its disk is full
    // The counted readings for the writing pass, read by position: the file, or the copy.
    std::FILE* again = nullptr;
    TextInput* counted_input = nullptr;  // kCountedInput's readings
    // The counting pass read the file to its end: no short line, 0x1A or read error ended it.
    bool counted_to_the_end = false;
    // Where the later half of a writing pass in two halves starts reading (later_half_start).
    std::uint64_t later_half_at = 0;
};

// The first pass over the open readings `input` (of `source.file`, or of text in memory): reads
// them into the table, or only counts them where they can be read again (a regular file, or a
// pipe copied beside `copy_beside`).
void read_readings(TextInput& input, ReadingsSource& source, MeasuringPointTable& table);

// Readies the counted readings for the writing pass (the file, or the pipe's copy, read by
// position); false when that fails or the file is no longer as it was counted. Nothing to do for
// readings kept in the table.
bool open_for_writing_pass(ReadingsSource& source);

// Whether the writing pass hands out the points in table order, each one's readings together, so
// that an output can write them one after the other; otherwise they come in file order, points
// interleaved.
bool feeds_in_table_order(const ReadingsSource& source, const MeasuringPointTable& table);

// The writing pass: hands the readings of every point that `wanted` marks to `consumer`, then
// tells it that all points are done. False when the counted readings read again do not meet the
// table's points and counts, or cannot be read whole. With `shows_progress` false it leaves the
// progress line to a feed on another thread.
bool feed_readings(ReadingsSource& source, const MeasuringPointTable& table,
                   const std::vector<char>& wanted, ReadingsConsumer& consumer,
                   bool shows_progress = true);
// Whether two feeds may read the counted readings at once, each from its own thread: they are
// read by position, from a file or a pipe's copy, and large enough to pay.
bool feeds_side_by_side(const ReadingsSource& source);
// The same over counted readings read again from `input`, from their start.
bool feed_counted_readings(TextInput& input, const MeasuringPointTable& table,
                           const std::vector<char>& wanted, ReadingsConsumer& consumer);

// The first point of the later half, when the writing pass may run in two halves at once, a
// thread each: over counted readings (a regular file or a pipe's copy) read to their end, whose
// points do not interleave and that are large enough to pay. The later half starts at the first
// line after the middle of the file and takes the points after the one that line belongs to, the
// earlier half the points up to that one; both read the file opened for the pass by position.
// -1 when the pass runs whole.
std::int32_t later_half_start(ReadingsSource& source, const MeasuringPointTable& table);
// The writing pass over one half: the earlier half hands out the points before `later_start`,
// the later half the rest, each from where it reads; the same checks as feed_readings for their
// points.
bool feed_readings_half(ReadingsSource& source, const MeasuringPointTable& table,
                        const std::vector<char>& wanted, std::int32_t later_start, bool later,
                        ReadingsConsumer& consumer);

// Whether a counted regular file is still as it was counted (checked again after the writing
// pass: an edit during it is refused too).
bool unchanged_since_counted(const ReadingsSource& source);

}  // namespace knotpeg
