// The time-series file and the batch list, both with CR LF line ends.
#include "knotpeg/output.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "knotpeg/concurrency.hpp"
#include "knotpeg/number_format.hpp"
#include "knotpeg/output_files.hpp"
#include "knotpeg/point_status.hpp"
#include "knotpeg/readings.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 20;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeader = "DATUM 24.10.1648\r\n";
constexpr std::string_view kTrailer = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n";  // seven line feeds

void append_node_line(std::string& out, std::int32_t number, const std::string& name) {
    append_chars(out, number);
    out.append("     # ");
    out.append(name);
    out.append(kLineEnd);
}

// What comes before a point's reading lines in the time series: an empty line and its node line.
void append_block_start(std::string& out, const MeasuringPoint& point, std::int32_t node_offset) {
    out.append(kLineEnd);
    append_node_line(out, written_node_number(point, node_offset), point.name);
}

// Full blocks of a file written on a second thread while the next one is made: the system's copy
// of the time series into the file cache is much of the writing pass's time. Blocks are written
// in the order they are handed over; at most two wait.
class BackgroundWrites {
  public:
    // Room for every spare block there can be, so that the writing thread never allocates and so
    // never fails.
    BackgroundWrites() { spare_.reserve(kMostWaiting + 2); }

    // Takes over the contents of `block`, which comes back empty (a spare block's room).
    void hand_over(std::string& block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
        waiting_.push_back(std::move(block));
        block.clear();
        if (!spare_.empty()) {
            block = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
    }
    // No more blocks: work() returns once it has written those handed over.
    void finish() noexcept {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }
    // The second thread's loop: writes each block to `file`; a failed write is remembered and the
    // blocks after it are passed over.
    void work(std::FILE* file) {
        for (;;) {
            std::string block;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !waiting_.empty() || finished_; });
                if (waiting_.empty()) return;
                block = std::move(waiting_.front());
                waiting_.pop_front();
            }
            const bool written = !failed_ && write_all(file, block);
            block.clear();
            const std::lock_guard lock(mutex_);
            failed_ = !written;
            spare_.push_back(std::move(block));
            changed_.notify_all();
        }
    }
    bool failed() const { return failed_; }  // once work() has returned

  private:
    static constexpr std::size_t kMostWaiting = 2;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    std::vector<std::string> spare_;
    bool finished_ = false;
    bool failed_ = false;
};

// Buffered output that remembers whether any write failed; full blocks go to `background` while
// it is set.
struct BlockWriter {
    File file;
    std::string buffer;
    bool failed = false;
    BackgroundWrites* background = nullptr;

    void flush() {
        if (background != nullptr) {
            background->hand_over(buffer);
            return;
        }
        if (!write_all(file.get(), buffer)) failed = true;
        buffer.clear();
    }
    void flush_if_full() {
        if (buffer.size() >= kFlushSize) flush();
    }
    bool close() {
        flush();
        if (!close_file(file)) failed = true;
        return !failed;
    }
};

// Both files as they are written: the header first, then a block per usable point, the trailer
// last.
struct Outputs {
    BlockWriter time_series;
    BlockWriter batch_list;

    Outputs(File time_series_file, File batch_list_file)
        : time_series{std::move(time_series_file), {}}, batch_list{std::move(batch_list_file), {}} {
        time_series.buffer.append(kHeader);
    }
    void begin_block(const MeasuringPoint& point, std::int32_t node_offset) {
        append_node_line(batch_list.buffer, written_node_number(point, node_offset), point.name);
        batch_list.flush_if_full();
        append_block_start(time_series.buffer, point, node_offset);
    }
    WriteResult finish() {
        time_series.buffer.append(kTrailer);
        WriteResult result;
        result.batch_list_written = batch_list.close();
        result.time_series_written = time_series.close();
        return result;
    }
};

// A reading line: the date as stored, the value field, CR LF.
void append_reading_line(std::string& out, std::string_view date, double value) {
    out.append(date);
    append_value_field(out, value);
    out.append(kLineEnd);
}

constexpr std::size_t kMostDecimalReadingLine =
    kMaxDateLength + kMostDecimalFieldLength + kLineEnd.size();
using DecimalReadingLine = std::span<char, kMostDecimalReadingLine>;

// Writes from the start of `room` the reading line of a number whose field comes from its digits
// (value_field_of_decimal): the date as stored, the field, CR LF. Its length; 0 for any other
// number.
std::size_t write_decimal_reading_line(DecimalReadingLine room, std::string_view date,
                                       const NumberText& number) {
    date = stored_date(date);
    char* const start = room.data();
    // Most dates have 8 to 10 characters: two overlapping fixed-size moves.
    if (date.size() >= sizeof(std::uint64_t)) {
        std::memcpy(start, date.data(), sizeof(std::uint64_t));
        const std::size_t rest = date.size() - sizeof(std::uint64_t);
        std::memcpy(start + rest, date.data() + rest, sizeof(std::uint64_t));
    } else {
        std::copy(date.begin(), date.end(), start);
    }
    const std::size_t field_length = value_field_of_decimal(
        number,
        std::span<char, kMostDecimalFieldLength>(start + date.size(), kMostDecimalFieldLength));
    if (field_length == 0) return 0;
    char* const line_end = start + date.size() + field_length;
    line_end[0] = kLineEnd[0];
    line_end[1] = kLineEnd[1];
    return date.size() + field_length + kLineEnd.size();
}

// The lines of a batch of readings, written into room made for their longest form at once rather
// than appended one by one; most are short decimals, written from their digits.
void append_reading_lines(std::string& out, std::span<const RowReading> readings) {
    std::size_t used = out.size();
    out.resize(used + readings.size() * kMostDecimalReadingLine);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const std::size_t length = write_decimal_reading_line(
            DecimalReadingLine(out.data() + used, kMostDecimalReadingLine), readings[i].date,
            readings[i].number);
        if (length == 0) {  // a number whose field is written from its double
            out.resize(used);
            bool overflow = false;
            append_reading_line(out, stored_date(readings[i].date),
                                number_value(readings[i].number, overflow));
            used = out.size();
            out.resize(used + (readings.size() - i - 1) * kMostDecimalReadingLine);
        }
        used += length;
    }
    out.resize(used);
}

// Reads the readings again and writes the blocks of the usable points; false as soon as the
// lines do not meet the table's points and counts in order, or the file cannot be read whole.
bool copy_readings(const MeasuringPointTable& table, std::int32_t node_offset, TextInput& readings,
                   Outputs& out) {
    if (!skip_row_header(readings)) return !readings.read_failed && table.points.empty();
    std::size_t entry = 0;
    bool in_entry = false;
    bool usable = false;
    std::int64_t count = 0;
    RowCursor cursor(readings);
    RowLine row;
    std::array<RowReading, 256> batch;
    std::int64_t text_bytes = 0;  // known from the count already
    while (cursor.next(row)) {
        if (row.changes_point) {
            if (in_entry) {
                if (count != table.points[entry].reading_count) return false;
                ++entry;
            }
            if (entry >= table.points.size() || row.name != table.points[entry].name) return false;
            in_entry = true;
            count = 0;
            usable = point_state(table.points[entry]).usable();
            if (usable) out.begin_block(table.points[entry], node_offset);
        }
        if (row.is_reading) {
            ++count;
            if (usable) {
                const RowReading reading{row.date, *row.number};
                append_reading_lines(out.time_series.buffer, {&reading, 1});
                out.time_series.flush_if_full();
            }
        }
        // The common lines that follow, in batches: the cursor hands them out without a call
        // each.
        if (!usable) {
            count += cursor.skip_readings_of_point(text_bytes);
            continue;
        }
        while (const std::size_t taken = cursor.next_readings_of_point(batch)) {
            count += static_cast<std::int64_t>(taken);
            append_reading_lines(out.time_series.buffer, std::span(batch).first(taken));
            out.time_series.flush_if_full();
        }
    }
    if (readings.read_failed) return false;
    if (in_entry) {
        if (count != table.points[entry].reading_count) return false;
        ++entry;
    }
    return entry == table.points.size();
}

// A time series whose points interleave in the readings file is written with every point's
// block at its place, known from the counted readings: the header, the blocks of the usable points
// in table order, the trailer. A buffer per point gathers its lines, written at its place when
// full; together they take at most kPlacedBuffers.
constexpr std::size_t kPlacedBuffers = std::size_t{48} << 20;
constexpr std::size_t kLeastPointBuffer = 512;
constexpr std::size_t kMostPointBuffer = std::size_t{1} << 20;
// A buffer of two pages or more is written up to a page boundary, its rest kept: the system then
// fills whole pages, rather than clearing each page that a write covers only in part.
constexpr std::size_t kPageSize = 4096;

struct PlacedBlock {
    bool written = false;    // the point is usable
    std::uint64_t at = 0;    // where its buffer's bytes go
    std::uint64_t end = 0;   // where the next block starts
    std::size_t buffer = 0;  // where its buffer starts in the shared room
    std::size_t capacity = 0;
    std::size_t used = 0;
};

struct PlacedTimeSeries {
    std::FILE* file = nullptr;
    std::vector<PlacedBlock> blocks;  // one per point of the table
    std::vector<char> room;
    std::uint64_t size = 0;
    bool write_failed = false;
};

// Writes what the block's buffer holds; when `whole_pages`, only up to the last page boundary it
// reaches, if that leaves room.
void flush_block(PlacedTimeSeries& placed, PlacedBlock& block, bool whole_pages) {
    std::size_t length = block.used;
    if (whole_pages && block.capacity >= 2 * kPageSize) {
        const std::uint64_t page_end = (block.at + block.used) & ~std::uint64_t{kPageSize - 1};
        if (page_end > block.at) length = static_cast<std::size_t>(page_end - block.at);
    }
    if (length == 0) return;
    char* const buffer = placed.room.data() + block.buffer;
    if (!write_at(placed.file, block.at, {buffer, length})) placed.write_failed = true;
    std::memmove(buffer, buffer + length, block.used - length);
    block.at += length;
    block.used -= length;
}

// Adds `bytes` to what the point's block holds so far; false when they would run past its end,
// which the counted readings rule out unless the file changed.
bool place(PlacedTimeSeries& placed, std::size_t point, std::string_view bytes) {
    PlacedBlock& block = placed.blocks[point];
    if (bytes.size() > block.end - block.at - block.used) return false;
    if (block.used + bytes.size() > block.capacity) {
        flush_block(placed, block, true);
        if (block.used + bytes.size() > block.capacity) flush_block(placed, block, false);
        if (bytes.size() > block.capacity) {
            if (!write_at(placed.file, block.at, bytes)) placed.write_failed = true;
            block.at += bytes.size();
            return true;
        }
    }
    std::memcpy(placed.room.data() + block.buffer + block.used, bytes.data(), bytes.size());
    block.used += bytes.size();
    return true;
}

// Every usable point's place, from its node line, its counted readings and their characters.
PlacedTimeSeries lay_out_time_series(const MeasuringPointTable& table, std::int32_t node_offset,
                                     std::FILE* file) {
    PlacedTimeSeries placed;
    placed.file = file;
    placed.blocks.resize(table.points.size());
    std::uint64_t at = kHeader.size();
    std::size_t usable = 0;
    std::string start;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        const MeasuringPoint& point = table.points[i];
        if (!point_state(point).usable()) continue;
        start.clear();
        append_block_start(start, point, node_offset);
        PlacedBlock& block = placed.blocks[i];
        block.written = true;
        block.at = at;
        block.end = at + start.size() + static_cast<std::uint64_t>(point.text_bytes) +
                    kLineEnd.size() * static_cast<std::uint64_t>(point.reading_count);
        at = block.end;
        ++usable;
    }
    placed.size = at + kTrailer.size();
    const std::size_t share =
        usable == 0 ? 0 : std::clamp(kPlacedBuffers / usable, kLeastPointBuffer, kMostPointBuffer);
    std::size_t room = 0;
    for (PlacedBlock& block : placed.blocks) {
        if (!block.written) continue;
        block.buffer = room;
        block.capacity =
            static_cast<std::size_t>(std::min<std::uint64_t>(share, block.end - block.at));
        room += block.capacity;
    }
    placed.room.resize(room);
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (!placed.blocks[i].written) continue;
        start.clear();
        append_block_start(start, table.points[i], node_offset);
        place(placed, i, start);
    }
    return placed;
}

// Reads the readings again and puts each reading line of a usable point at its point's place;
// false as soon as a line names a point the count did not meet or a point gets more than it
// counted, or when the file cannot be read whole or the counts differ at its end.
bool place_readings(const MeasuringPointTable& table, TextInput& readings,
                    PlacedTimeSeries& placed) {
    if (!skip_row_header(readings)) return !readings.read_failed && table.points.empty();
    std::vector<std::int64_t> counts(table.points.size());
    RowCursor cursor(readings);
    RowLine row;
    std::array<RowReading, 256> batch;
    std::string lines;
    std::size_t current = 0;
    std::int64_t text_bytes = 0;  // known from the count already
    while (cursor.next(row)) {
        if (row.changes_point) {
            const std::int32_t index =
                point_after(table, row.name, static_cast<std::int32_t>(current));
            if (index < 0) return false;
            current = static_cast<std::size_t>(index);
        }
        std::int64_t& count = counts[current];
        if (!placed.blocks[current].written) {
            count += row.is_reading ? 1 : 0;
            count += cursor.skip_readings_of_point(text_bytes);
            continue;
        }
        if (row.is_reading) {
            ++count;
            const RowReading reading{row.date, *row.number};
            lines.clear();
            append_reading_lines(lines, {&reading, 1});
            if (!place(placed, current, lines)) return false;
        }
        while (const std::size_t taken = cursor.next_readings_of_point(batch)) {
            count += static_cast<std::int64_t>(taken);
            lines.clear();
            append_reading_lines(lines, std::span(batch).first(taken));
            if (!place(placed, current, lines)) return false;
        }
    }
    if (readings.read_failed) return false;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (counts[i] != table.points[i].reading_count) return false;
    }
    return true;
}

// Writes what the buffers still hold, the header and the trailer; false when a block did not get
// all the bytes it was laid out for.
bool finish_placed(PlacedTimeSeries& placed) {
    bool whole = true;
    for (PlacedBlock& block : placed.blocks) {
        if (!block.written) continue;
        flush_block(placed, block, false);
        whole = whole && block.at == block.end;
    }
    if (!write_at(placed.file, 0, kHeader) ||
        !write_at(placed.file, placed.size - kTrailer.size(), kTrailer)) {
        placed.write_failed = true;
    }
    return whole;
}

// Copies a file from its start to `out`; false when it could not be read or written whole.
bool copy_whole(std::FILE* from, std::FILE* out) {
    if (!seek_to(from, 0)) return false;
    std::vector<char> block(kFlushSize);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), from);
        if (got > 0 && !write_all(out, {block.data(), got})) return false;
        if (got < block.size()) return !std::ferror(from);
    }
}

// The outputs of counted readings whose points interleave.
WriteResult write_outputs_placed(const MeasuringPointTable& table, std::int32_t node_offset,
                                 TextInput& readings, File time_series_file, File batch_list_file) {
    WriteResult result;
    BlockWriter batch_list{std::move(batch_list_file), {}};
    for (const MeasuringPoint& point : table.points) {
        if (!point_state(point).usable()) continue;
        append_node_line(batch_list.buffer, written_node_number(point, node_offset), point.name);
        batch_list.flush_if_full();
    }
    result.batch_list_written = batch_list.close();
    // A regular file takes every line at its place; a device or a pipe gets the whole assembled
    // in a temporary file first.
    File assembled;
    std::FILE* target = time_series_file.get();
    if (!regular_file_state(target)) {
        assembled = open_unnamed_temporary_file();
        target = assembled.get();
    }
    bool written = target != nullptr;
    if (written) {
        PlacedTimeSeries placed = lay_out_time_series(table, node_offset, target);
        result.readings_matched = place_readings(table, readings, placed) && finish_placed(placed);
        written = !placed.write_failed && (assembled == nullptr || !result.readings_matched ||
                                           copy_whole(assembled.get(), time_series_file.get()));
    }
    result.time_series_written = close_file(time_series_file) && written;
    return result;
}

}  // namespace

bool write_all(std::FILE* file, std::string_view text) {
    // Some streams report a failed write only through their error flag.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && !std::ferror(file);
}

WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file) {
    Outputs out(std::move(time_series_file), std::move(batch_list_file));
    for (const MeasuringPoint& point : table.points) {
        if (!point_state(point).usable()) continue;
        out.begin_block(point, node_offset);
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count; ++k)
                append_reading_line(out.time_series.buffer, date_text(span.dates[k]),
                                    span.values[k]);
            out.time_series.flush_if_full();
        }
    }
    return out.finish();
}

WriteResult write_outputs_streamed(const MeasuringPointTable& table, std::int32_t node_offset,
                                   TextInput& readings, File time_series_file, File batch_list_file,
                                   bool two_threads) {
    if (table.interleaved) {
        return write_outputs_placed(table, node_offset, readings, std::move(time_series_file),
                                    std::move(batch_list_file));
    }
    Outputs out(std::move(time_series_file), std::move(batch_list_file));
    bool readings_matched = false;
    BackgroundWrites background;
    run_side_by_side(
        two_threads,
        [&](bool writer_alongside) {
            // The writer waits for the end of the blocks, also when this side fails.
            struct FinishAtTheEnd {
                BackgroundWrites& background;
                ~FinishAtTheEnd() { background.finish(); }
            } finish_at_the_end{background};
            if (writer_alongside) out.time_series.background = &background;
            readings_matched = copy_readings(table, node_offset, readings, out);
            out.time_series.flush_if_full();
        },
        [&] { background.work(out.time_series.file.get()); });
    out.time_series.background = nullptr;
    if (background.failed()) out.time_series.failed = true;
    WriteResult written = out.finish();
    written.readings_matched = readings_matched;
    return written;
}

}  // namespace knotpeg
