// The time-series file and the batch list, both with CR LF line ends.
#include "knotpeg/outputs/time_series.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "knotpeg/core/block_queue.hpp"
#include "knotpeg/core/point_status.hpp"
#include "knotpeg/outputs/number_format.hpp"
#include "knotpeg/platform/output_files.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 20;
// Room for a full block and the batch of lines that overfills it, set aside at once. Grown step by
// step, a block would take fresh memory at every step, and 2 MB straight from the system once
// overfilled: each fresh page is a fault.
constexpr std::size_t kBlockRoom = kFlushSize + (std::size_t{64} << 10);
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

// Full blocks of a file written on the pass's second thread while the next one is made: the
// system's copy of the time series into the file cache is much of the writing pass's time.
// Blocks are written in the order they are handed over; at most two wait, beside the one being
// written.
class BackgroundWrites final : public SinkWorker {
  public:
    explicit BackgroundWrites(std::FILE* file) : file_(file) {}

    // Takes over the contents of `block`, which comes back empty, with a written block's room.
    void hand_over(std::string& block) {
        std::string* const free = queue_.take_free();
        free->swap(block);
        queue_.hand_filled(free);
    }
    // No more blocks: work() returns once it has written those handed over.
    void finish() noexcept override { queue_.close(); }
    // Writes each block; a failed write is remembered and the blocks after it are passed over.
    void work() override {
        while (std::string* const block = queue_.take_filled()) {
            failed_ = failed_ || !write_all(file_, *block);
            block->clear();
            queue_.give_back(block);
        }
    }
    bool failed() const { return failed_; }  // once work() has returned

  private:
    std::FILE* file_;
    BlockQueue<std::string> queue_{3};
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
            buffer.reserve(kBlockRoom);  // a spare block has it already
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
    char* const start = room.data();
    const std::size_t date_length = copy_stored_date(date, start);
    const std::size_t field_length = value_field_of_decimal(
        number,
        std::span<char, kMostDecimalFieldLength>(start + date_length, kMostDecimalFieldLength));
    if (field_length == 0) return 0;
    char* const line_end = start + date_length + field_length;
    line_end[0] = kLineEnd[0];
    line_end[1] = kLineEnd[1];
    return date_length + field_length + kLineEnd.size();
}

// The lines of a batch of readings, written into room made for their longest form at once rather
// than appended one by one; most are short decimals, written from their digits. Any other line
// (a mean, a reading kept in memory) is made apart and copied in: room made again for each would
// clear the rest of the batch's room each time.
void append_reading_lines(std::string& out, std::span<const PointReading> readings) {
    std::size_t used = out.size();
    out.resize(used + readings.size() * kMostDecimalReadingLine);
    std::string line;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const PointReading& reading = readings[i];
        std::size_t length =
            reading.number ? write_decimal_reading_line(
                                 DecimalReadingLine(out.data() + used, kMostDecimalReadingLine),
                                 reading.date, *reading.number)
                           : 0;
        if (length == 0) {  // a number whose field is written from its double
            line.clear();
            append_reading_line(line, reading.date, value_of(reading));
            const std::size_t rest = (readings.size() - i - 1) * kMostDecimalReadingLine;
            if (used + line.size() + rest > out.size()) out.resize(used + line.size() + rest);
            std::memcpy(out.data() + used, line.data(), line.size());
            length = line.size();
        }
        used += length;
    }
    out.resize(used);
}

// One part of a file, [at, end), written from its start at its place: for a half of the time
// series, written beside the other half. Remembers a failed write, and bytes beyond its end,
// which are not written: the counted readings rule them out unless the file changed.
struct PartWriter {
    std::FILE* file = nullptr;
    std::uint64_t at = 0;
    std::uint64_t end = 0;
    std::string buffer;
    bool failed = false;
    bool overrun = false;

    void flush() {
        if (buffer.size() > end - at) overrun = true;
        // Past its end the bytes are dropped, so that a changed file does not make them pile up.
        if (!overrun && !write_at(file, at, buffer)) failed = true;
        if (!overrun) at += buffer.size();
        buffer.clear();
    }
    void flush_if_full() {
        if (buffer.size() >= kFlushSize) flush();
    }
    // Whether the part was written whole, to its end and no further.
    bool whole() {
        flush();
        return !overrun && at == end;
    }
};

// The time series with the blocks one after the other, fed in table order: the header, a block
// per usable point, the trailer. A half of it takes only its own ends.
struct Ends {
    bool header = true;
    bool trailer = true;
};

template <typename Writer>
class TimeSeriesInOrder final : public ReadingsConsumer {
  public:
    TimeSeriesInOrder(const MeasuringPointTable& table, std::int32_t node_offset, Writer& out,
                      Ends ends = {})
        : table_(table), node_offset_(node_offset), out_(out), trailer_(ends.trailer) {
        if (ends.header) out_.buffer.append(kHeader);
    }
    void take(const ReadingBatch& batch) override {
        if (batch.point != current_) {
            current_ = batch.point;
            append_block_start(out_.buffer, table_.points[static_cast<std::size_t>(current_)],
                               node_offset_);
        }
        append_reading_lines(out_.buffer, batch.readings);
        out_.flush_if_full();
    }
    void all_points_done() override {
        if (trailer_) out_.buffer.append(kTrailer);
        // On the pass's thread, while a background writer still takes blocks.
        out_.flush_if_full();
    }

  private:
    const MeasuringPointTable& table_;
    std::int32_t node_offset_;
    Writer& out_;
    bool trailer_;
    std::int32_t current_ = -1;
};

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
    LargeVector<char> room;           // up to kPlacedBuffers, touched all over while the pass runs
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

// Writes the lines of `readings` straight into the point's buffer, where it has room for their
// longest form and each is a decimal written from its digits: no copy, which counts where a file
// sorted by date hands each reading on its own. False, having added nothing, otherwise; `overrun`
// as place has it.
bool place_reading_lines(PlacedTimeSeries& placed, std::size_t point,
                         std::span<const PointReading> readings, bool& overrun) {
    PlacedBlock& block = placed.blocks[point];
    if (block.capacity - block.used < readings.size() * kMostDecimalReadingLine) return false;
    char* const room = placed.room.data() + block.buffer + block.used;
    std::size_t length = 0;
    for (const PointReading& reading : readings) {
        const std::size_t line =
            reading.number ? write_decimal_reading_line(
                                 DecimalReadingLine(room + length, kMostDecimalReadingLine),
                                 reading.date, *reading.number)
                           : 0;
        if (line == 0) return false;
        length += line;
    }
    overrun = length > block.end - block.at - block.used;
    if (!overrun) block.used += length;
    return true;
}

// The bytes of a usable point's block: its start, and the characters and line ends of its lines
// as counted (its readings, or its means).
std::uint64_t block_length(const MeasuringPoint& point, std::int32_t node_offset,
                           std::string& start) {
    start.clear();
    append_block_start(start, point, node_offset);
    return start.size() + static_cast<std::uint64_t>(point.text_bytes) +
           kLineEnd.size() * static_cast<std::uint64_t>(time_series_lines(point));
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
        PlacedBlock& block = placed.blocks[i];
        block.written = true;
        block.at = at;
        block.end = at + block_length(point, node_offset, start);
        at = block.end;
        ++usable;
    }
    placed.size = at + kTrailer.size();
    reserve_file_room(file, placed.size);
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

// The time series fed in file order, points interleaved: each reading line put at its point's
// place.
class TimeSeriesByPlace final : public ReadingsConsumer {
  public:
    explicit TimeSeriesByPlace(PlacedTimeSeries& placed) : placed_(placed) {}
    void take(const ReadingBatch& batch) override {
        if (overrun_) return;
        const auto point = static_cast<std::size_t>(batch.point);
        if (place_reading_lines(placed_, point, batch.readings, overrun_)) return;
        lines_.clear();
        append_reading_lines(lines_, batch.readings);
        overrun_ = !place(placed_, point, lines_);
    }
    void all_points_done() override { whole_ = !overrun_ && finish_placed(placed_); }
    // Whether every block got exactly the bytes it was laid out for.
    bool whole() const { return whole_; }

  private:
    PlacedTimeSeries& placed_;
    std::string lines_;
    bool overrun_ = false;
    bool whole_ = false;
};

// Takes batches and keeps nothing: the time series that could not be begun.
class Discard final : public ReadingsConsumer {
  public:
    void take(const ReadingBatch&) override {}
    void all_points_done() override {}
};

// Where the blocks of a pass in two halves start and end: the later half from the place of its
// first point's block on, to the file's end.
struct HalfPlaces {
    std::uint64_t later_at = 0;
    std::uint64_t end = 0;
};

HalfPlaces half_places(const MeasuringPointTable& table, std::int32_t node_offset,
                       std::int32_t later_start) {
    HalfPlaces places{kHeader.size(), kHeader.size()};
    std::string start;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (i == static_cast<std::size_t>(later_start)) places.later_at = places.end;
        if (point_state(table.points[i]).usable()) {
            places.end += block_length(table.points[i], node_offset, start);
        }
    }
    places.end += kTrailer.size();
    return places;
}

}  // namespace

// The time series in one of its three layouts, as the pass runs:
// - whole, in table order: the blocks one after the other, full blocks written on the pass's
//   second thread;
// - in two halves, into a regular file: each half writes its own blocks from its place on (a
//   thread that only wrote would have no core of its own);
// - in file order, points interleaved: every line at its point's place, in a regular file
//   straight away, for a device or a pipe assembled in a temporary file first.
struct TimeSeriesSink::State {
    State(const MeasuringPointTable& table, std::int32_t node_offset, File file)
        : table(table), node_offset(node_offset), out{std::move(file), {}} {}

    const MeasuringPointTable& table;
    std::int32_t node_offset;
    BlockWriter out;
    PassPlan plan;

    std::optional<BackgroundWrites> background;
    std::optional<TimeSeriesInOrder<BlockWriter>> in_order;

    std::optional<PartWriter> earlier_part;
    std::optional<PartWriter> later_part;
    std::optional<TimeSeriesInOrder<PartWriter>> earlier;
    std::optional<TimeSeriesInOrder<PartWriter>> later;

    File assembled;  // for a device or a pipe
    std::optional<PlacedTimeSeries> placed;
    std::optional<TimeSeriesByPlace> by_place;
    Discard discard;

    bool written = false;
    bool as_counted = true;
};

TimeSeriesSink::TimeSeriesSink(const MeasuringPointTable& table, std::int32_t node_offset,
                               File file)
    : state_(std::make_unique<State>(table, node_offset, std::move(file))) {}

TimeSeriesSink::~TimeSeriesSink() = default;

bool TimeSeriesSink::takes_halves() const {
    return regular_file_state(state_->out.file.get()).has_value();
}

void TimeSeriesSink::begin(const PassPlan& plan) {
    State& state = *state_;
    state.plan = plan;
    if (plan.in_halves()) {
        const HalfPlaces places =
            half_places(state.table, state.node_offset, plan.later_half_start);
        std::FILE* const file = state.out.file.get();
        reserve_file_room(file, places.end);
        state.earlier_part.emplace(PartWriter{file, 0, places.later_at, {}});
        state.later_part.emplace(PartWriter{file, places.later_at, places.end, {}});
        state.earlier_part->buffer.reserve(kBlockRoom);
        state.later_part->buffer.reserve(kBlockRoom);
    } else if (plan.in_table_order) {
        state.out.buffer.reserve(kBlockRoom);
        state.background.emplace(state.out.file.get());
    } else {
        std::FILE* target = state.out.file.get();
        if (!regular_file_state(target)) {
            state.assembled = open_unnamed_temporary_file();
            target = state.assembled.get();
        }
        if (target != nullptr) {
            state.placed.emplace(lay_out_time_series(state.table, state.node_offset, target));
        }
    }
}

SinkWorker* TimeSeriesSink::worker() {
    return state_->background ? &*state_->background : nullptr;
}

ReadingsConsumer& TimeSeriesSink::whole(bool worker_alongside) {
    State& state = *state_;
    if (state.plan.in_table_order) {
        if (worker_alongside) state.out.background = &*state.background;
        return state.in_order.emplace(state.table, state.node_offset, state.out);
    }
    if (!state.placed) return state.discard;
    return state.by_place.emplace(*state.placed);
}

HalfConsumers TimeSeriesSink::halves() {
    State& state = *state_;
    state.earlier.emplace(state.table, state.node_offset, *state.earlier_part,
                          Ends{.header = true, .trailer = false});
    state.later.emplace(state.table, state.node_offset, *state.later_part,
                        Ends{.header = false, .trailer = true});
    return {*state.earlier, *state.later};
}

void TimeSeriesSink::end(bool readings_matched) {
    State& state = *state_;
    if (state.plan.in_halves()) {
        const bool whole = state.earlier_part->whole() && state.later_part->whole();
        state.as_counted = whole;
        const bool closed = close_file(state.out.file);
        state.written = closed && !state.earlier_part->failed && !state.later_part->failed;
    } else if (state.plan.in_table_order) {
        state.out.background = nullptr;
        if (state.background->failed()) state.out.failed = true;
        state.written = state.out.close();
    } else if (!state.placed) {
        state.written = false;
        close_file(state.out.file);
    } else {
        state.as_counted = state.by_place->whole();
        const bool matched = readings_matched && state.as_counted;
        state.written = !state.placed->write_failed &&
                        (state.assembled == nullptr || !matched ||
                         copy_whole(state.assembled.get(), state.out.file.get()));
        state.written = close_file(state.out.file) && state.written;
    }
}

bool TimeSeriesSink::written() const {
    return state_->written;
}

bool TimeSeriesSink::as_counted() const {
    return state_->as_counted;
}

bool write_all(std::FILE* file, std::string_view text) {
    // Some streams report a failed write only through their error flag.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && !std::ferror(file);
}

std::vector<char> points_written(const MeasuringPointTable& table) {
    std::vector<char> written(table.points.size());
    for (std::size_t i = 0; i < table.points.size(); ++i)
        written[i] = point_state(table.points[i]).usable() ? 1 : 0;
    return written;
}

ReadingRoom time_series_room() {
    return {kValueFieldWidth, kValueFieldWidth - 4,
            [](const NumberText& number) { return value_field_length(number); },
            [](double mean) {
                // Far from the field's edges, the usual width; near them, as written.
                if (mean > -999999.0 && mean < 9999999.0) return kValueFieldWidth;
                std::string field;
                append_value_field(field, mean);
                return field.size();
            }};
}

bool write_batch_list(const MeasuringPointTable& table, std::int32_t node_offset, File file) {
    BlockWriter batch_list{std::move(file), {}};
    for (const MeasuringPoint& point : table.points) {
        if (!point_state(point).usable()) continue;
        append_node_line(batch_list.buffer, written_node_number(point, node_offset), point.name);
        batch_list.flush_if_full();
    }
    return batch_list.close();
}

}  // namespace knotpeg
