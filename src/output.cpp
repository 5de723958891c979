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
#include "knotpeg/point_status.hpp"
#include "knotpeg/readings.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 20;
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kTrailerLineFeeds = 7;

void append_node_line(std::string& out, std::int32_t number, const std::string& name) {
    append_chars(out, number);
    out.append("     # ");
    out.append(name);
    out.append(kLineEnd);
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
        time_series.buffer.append("DATUM 24.10.1648\r\n");
    }
    void begin_block(const MeasuringPoint& point, std::int32_t node_offset) {
        const std::int32_t node_number = written_node_number(point, node_offset);
        append_node_line(batch_list.buffer, node_number, point.name);
        batch_list.flush_if_full();
        time_series.buffer.append(kLineEnd);
        append_node_line(time_series.buffer, node_number, point.name);
    }
    WriteResult finish() {
        for (int i = 0; i < kTrailerLineFeeds; ++i)
            time_series.buffer.append(kLineEnd);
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
    while (cursor.next(row)) {
        if (row.starts_point) {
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
            count += cursor.skip_readings_of_point();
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
