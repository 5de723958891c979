// The time-series file and the batch list, both with CR LF line ends.
#include "knotpeg/output.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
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

// Buffered output that remembers whether any write failed.
struct BlockWriter {
    File file;
    std::string buffer;
    bool failed = false;

    void flush() {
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
        list_point(point, node_offset);
        append_block_start(time_series.buffer, point, node_offset);
    }
    void list_point(const MeasuringPoint& point, std::int32_t node_offset) {
        append_node_line(batch_list.buffer, written_node_number(point, node_offset), point.name);
        batch_list.flush_if_full();
    }
    static void append_block_start(std::string& out, const MeasuringPoint& point,
                                   std::int32_t node_offset) {
        out.append(kLineEnd);
        append_node_line(out, written_node_number(point, node_offset), point.name);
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

// The same from the value's text, which holds a number: most values are short decimals, written
// from their digits.
void append_reading_line(std::string& out, std::string_view date, std::string_view value) {
    const char* const end = value.data() + value.size();
    out.append(date);
    const auto number = parse_number_text(value.data(), end);
    if (!append_value_field_of_decimal(out, *number)) {
        bool overflow = false;
        append_value_field(out, number_value(*number, overflow));
    }
    out.append(kLineEnd);
}

constexpr std::size_t kChunkSize = std::size_t{1} << 20;
constexpr std::size_t kChunksInFlight = 3;
constexpr char kTextRecord = 'T';
constexpr char kReadingRecord = 'R';

// The time-series lines of readings read again, formatted and written on a second core: the
// producer cuts the lines and hands over, in chunks, the text of each block start and the date and
// value text of each reading; the consumer (work) formats and writes them, in the same order. With
// no consumer alongside, the producer formats each chunk itself.
class FormattingPipeline {
  public:
    // Takes over the writer until give_back() returns it.
    explicit FormattingPipeline(BlockWriter& time_series)
        : time_series_(time_series), writer_(std::move(time_series)) {}
    FormattingPipeline(const FormattingPipeline&) = delete;
    FormattingPipeline& operator=(const FormattingPipeline&) = delete;

    void add_text(std::string_view text) {
        std::array<char, 5> head{kTextRecord};
        store_length(head.data() + 1, text.size(), 4);
        filling_.append(head.data(), head.size());
        filling_.append(text);
        hand_over_if_full();
    }
    // A date has at most 10 characters, a value at most a line's 2047.
    void add_reading(std::string_view date, std::string_view value) {
        std::array<char, 2 + kMaxDateLength + 2> head{kReadingRecord};
        const std::size_t date_length =
            std::min(date.size(), kMaxDateLength);  // a stored date fits
        store_length(head.data() + 1, date_length, 1);
        std::copy_n(date.data(), date_length, head.data() + 2);
        store_length(head.data() + 2 + date_length, value.size(), 2);
        filling_.append(head.data(), 4 + date_length);
        filling_.append(value);
        hand_over_if_full();
    }
    // Whether a consumer runs alongside; told before the first record.
    void set_consumer_alongside(bool alongside) { consumer_alongside_ = alongside; }
    // Hands over the last chunk.
    void flush() { hand_over(); }
    // No more chunks: the consumer ends once it has written what it was given.
    void stop() noexcept {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    // The consumer's loop.
    void work() {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !full_.empty() || done_; });
                if (full_.empty()) return;
                chunk = std::move(full_.front());
                full_.pop_front();
                changed_.notify_all();
            }
            try {
                format_chunk(writer_, chunk);
            } catch (const std::bad_alloc&) {
                const std::lock_guard lock(mutex_);
                out_of_memory_ = broken_ = true;
                changed_.notify_all();
                return;
            }
            const std::lock_guard lock(mutex_);
            spare_.push_back(std::move(chunk));
        }
    }
    // Once the consumer has ended: the writer goes back to its owner.
    void give_back() {
        time_series_ = std::move(writer_);
        if (out_of_memory_) throw std::bad_alloc();
    }

  private:
    static void store_length(char* at, std::size_t length, int bytes) {
        for (int i = 0; i < bytes; ++i)
            at[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    static std::size_t read_length(const char*& at, int bytes) {
        std::size_t length = 0;
        for (int i = 0; i < bytes; ++i)
            length |= std::size_t{static_cast<unsigned char>(*at++)} << (8 * i);
        return length;
    }

    void hand_over_if_full() {
        if (filling_.size() >= kChunkSize) hand_over();
    }
    void hand_over() {
        if (filling_.empty()) return;
        if (!consumer_alongside_) {
            format_chunk(writer_, filling_);
            filling_.clear();
            return;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return full_.size() < kChunksInFlight || broken_; });
        if (!broken_) full_.push_back(std::move(filling_));
        filling_.clear();
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
            filling_.clear();
        }
        changed_.notify_all();
    }
    static void format_chunk(BlockWriter& time_series, const std::string& chunk) {
        const char* at = chunk.data();
        const char* const end = at + chunk.size();
        while (at < end) {
            if (*at++ == kTextRecord) {
                const std::size_t length = read_length(at, 4);
                time_series.buffer.append(at, length);
                at += length;
            } else {
                const std::size_t date_length = read_length(at, 1);
                const std::string_view date(at, date_length);
                at += date_length;
                const std::size_t value_length = read_length(at, 2);
                append_reading_line(time_series.buffer, date, {at, value_length});
                at += value_length;
            }
            time_series.flush_if_full();
        }
    }
    BlockWriter& time_series_;
    // Each thread's busiest data on cache lines of its own: the records being filled here, the
    // output being formatted there.
    alignas(64) std::string filling_;
    alignas(64) BlockWriter writer_;
    alignas(64) std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;
    std::vector<std::string> spare_;
    bool done_ = false;
    bool broken_ = false;
    bool out_of_memory_ = false;
    bool consumer_alongside_ = false;
};

// Reads the readings again and writes the blocks of the usable points; false as soon as the
// lines do not meet the table's points and counts in order, or the file cannot be read whole.
bool copy_readings(const MeasuringPointTable& table, std::int32_t node_offset, TextInput& readings,
                   Outputs& out, FormattingPipeline& pipeline) {
    std::string block_start;
    if (!skip_row_header(readings)) return !readings.read_failed && table.points.empty();
    std::size_t entry = 0;
    bool in_entry = false;
    bool usable = false;
    std::int32_t count = 0;
    RowCursor cursor(readings);
    RowLine row;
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
            if (usable) {
                out.list_point(table.points[entry], node_offset);
                block_start.clear();
                Outputs::append_block_start(block_start, table.points[entry], node_offset);
                pipeline.add_text(block_start);
            }
        }
        if (!row.is_reading) continue;
        ++count;
        if (usable) pipeline.add_reading(stored_date(row.date), row.value);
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
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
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
    FormattingPipeline pipeline(out.time_series);
    run_side_by_side(
        two_threads,
        [&](bool consumer_alongside) {
            pipeline.set_consumer_alongside(consumer_alongside);
            // The consumer waits for the end of the chunks, also when this side fails.
            struct StopAtTheEnd {
                FormattingPipeline& pipeline;
                ~StopAtTheEnd() { pipeline.stop(); }
            } stop_at_the_end{pipeline};
            readings_matched = copy_readings(table, node_offset, readings, out, pipeline);
            pipeline.flush();
        },
        [&] { pipeline.work(); });
    pipeline.give_back();
    WriteResult written = out.finish();
    written.readings_matched = readings_matched;
    return written;
}

}  // namespace knotpeg
