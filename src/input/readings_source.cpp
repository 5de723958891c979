// The readings of a run between its two passes: read into the table, or counted and read again.
#include "knotpeg/input/readings_source.hpp"

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "knotpeg/input/mean_count.hpp"
#include "knotpeg/input/read_ahead.hpp"
#include "knotpeg/input/readings.hpp"
#include "knotpeg/platform/output_files.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kBatchSize = 256;

// A point's readings kept in the table, handed out in batches.
void feed_from_table(const MeasuringPointTable& table, const std::vector<char>& wanted,
                     ReadingsConsumer& consumer) {
    std::array<PointReading, kBatchSize> batch;
    // The dates as written where the means read them as another day than the stored ones.
    std::array<std::array<char, kGroupDateLength>, kBatchSize> as_written;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (!wanted[i]) continue;
        const MeasuringPoint& point = table.points[i];
        std::int64_t first = 0;
        auto written = point.mean_keys_as_written.begin();
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count;) {
                std::size_t taken = 0;
                for (; taken < batch.size() && k < span.count; ++taken, ++k) {
                    const std::string_view date = date_text(span.dates[k]);
                    batch[taken] = {date, date, std::nullopt, span.values[k]};
                    const std::int64_t reading = first + static_cast<std::int64_t>(taken);
                    if (written == point.mean_keys_as_written.end() || written->first != reading) {
                        continue;
                    }
                    if (written->second == 0) {
                        batch[taken].written_date = {};
                    } else {
                        write_group_date(written->second, as_written[taken]);
                        batch[taken].written_date = {as_written[taken].data(), kGroupDateLength};
                    }
                    ++written;
                }
                consumer.take({static_cast<std::int32_t>(i), first, std::span(batch).first(taken)});
                first += static_cast<std::int64_t>(taken);
            }
        }
    }
    consumer.all_points_done();
}

// Counts the readings of a pipe and copies them to `copy` on the way. On two cores the pipe is
// read and copied on the second, ahead of the counting; that stops before this returns, so that
// the copy then holds all it will hold.
void count_copying_a_pipe(TextInput& input, std::FILE* copy, const Concurrency& concurrency,
                          MeasuringPointTable& table) {
    // The pipe read and copied on the counting thread.
    const auto count = [&](bool ahead_runs, ReadAhead* ahead) {
        input.source.read_through(ahead_runs ? ahead : nullptr);
        input.copy_to = ahead_runs ? nullptr : copy;
        count_readings_row_layout(input, table);
        input.source.read_through(nullptr);
        input.copy_to = nullptr;
    };
    if (!concurrency.two_threads()) {
        count(false, nullptr);
        return;
    }
    ReadAhead ahead(input.source.file(), copy);
    read_with_read_ahead(ahead, [&](bool ahead_runs) { count(ahead_runs, &ahead); });
}

// With -mittel: the means laid out for the writing pass, from the readings kept or counted.
void lay_out_means(ReadingsSource& source, std::FILE* file, MeasuringPointTable& table) {
    if (source.storage == ReadingsStorage::kTable) {
        count_means_of_kept_readings(table);
        return;
    }
    if (!close_mean_counts(table)) return;
    std::FILE* const counted =
        source.storage == ReadingsStorage::kPipeCopy ? source.copy.get() : file;
    if (counted == nullptr || std::fflush(counted) != 0) return;
    TextInput again = open_text_input_at(counted, 0);
    lay_out_means_going_back(again, table);
}

}  // namespace

void read_readings(TextInput& input, ReadingsSource& source, MeasuringPointTable& table) {
    std::FILE* const file = input.source.file();
    const auto state = file != nullptr ? regular_file_state(file) : std::optional<FileState>();
    if (state && source.progress != nullptr) {
        begin_progress(*source.progress, source.reading_label, state->size);
        input.progress = source.progress;
    }
    if (source.layout == ReadingsLayout::kColumns) {
        read_readings_column_layout(input, table);
    } else if (state) {
        // Only counted, so that memory does not grow with the readings.
        source.storage = ReadingsStorage::kCountedFile;
        source.counted_state = state;
        count_readings_row_layout_of_file(input, *state, table, source.concurrency);
        source.counted_to_the_end = !table.early_end && !input.end_mark_seen && !input.read_failed;
    } else if (File copy =
                   file != nullptr ? open_unnamed_file_beside(source.copy_beside) : nullptr) {
        source.storage = ReadingsStorage::kPipeCopy;
        count_copying_a_pipe(input, copy.get(), source.concurrency, table);
        source.copy_failed = input.copy_failed;
        source.counted_to_the_end =
            !table.early_end && !input.end_mark_seen && !input.read_failed && !input.copy_failed;
        source.counted_state = regular_file_state(copy.get());
        source.copy = std::move(copy);
    } else {
        read_readings_row_layout(input, table);  // no copy to be made: kept in memory
    }
    if (table.mean_period != MeanPeriod::kNone) lay_out_means(source, file, table);
    if (source.progress != nullptr) clear_progress(*source.progress);
}

bool open_for_writing_pass(ReadingsSource& source) {
    switch (source.storage) {
        case ReadingsStorage::kTable:
        case ReadingsStorage::kCountedInput:
            return true;
        case ReadingsStorage::kPipeCopy:
            // Written through its stream, read by position.
            source.again = source.copy.get();
            return std::fflush(source.again) == 0;
        case ReadingsStorage::kCountedFile:
            source.again = source.file.get();
            return source.again != nullptr &&
                   regular_file_state(source.again) == source.counted_state;
    }
    return false;
}

bool feeds_in_table_order(const ReadingsSource& source, const MeasuringPointTable& table) {
    return source.storage == ReadingsStorage::kTable || !table.interleaved;
}

bool feeds_side_by_side(const ReadingsSource& source) {
    const bool by_position = source.storage == ReadingsStorage::kCountedFile ||
                             source.storage == ReadingsStorage::kPipeCopy;
    return by_position && source.again != nullptr && source.concurrency.two_threads() &&
           source.counted_state &&
           source.counted_state->size >= source.concurrency.readings_bytes_for_two_halves;
}

bool feed_readings(ReadingsSource& source, const MeasuringPointTable& table,
                   const std::vector<char>& wanted, ReadingsConsumer& consumer,
                   bool shows_progress) {
    if (source.storage == ReadingsStorage::kTable) {
        feed_from_table(table, wanted, consumer);
        return true;
    }
    if (source.storage == ReadingsStorage::kCountedInput) {
        return feed_counted_readings(*source.counted_input, table, wanted, consumer);
    }
    TextInput input = open_text_input_at(source.again, 0);
    ProgressLine* const progress = shows_progress ? source.progress : nullptr;
    if (progress != nullptr && source.counted_state) {
        begin_progress(*progress, source.writing_label, source.counted_state->size);
        input.progress = progress;
    }
    const bool matched = feed_counted_readings(input, table, wanted, consumer);
    if (progress != nullptr) clear_progress(*progress);
    return matched;
}

namespace {

// Hands out the readings of the points [first, end) of the counted readings that `input` reads,
// from the file's start or, for a later half, from a line of the point before `first`: its lines
// are passed over. Reading stops at the first line of a point from `end` on.
bool feed_points(TextInput& input, const MeasuringPointTable& table,
                 const std::vector<char>& wanted, std::size_t first, std::size_t end,
                 ReadingsConsumer& consumer) {
    const bool from_file_start = first == 0;
    if (from_file_start && !skip_row_header(input)) {
        return !input.read_failed && table.points.empty();
    }
    std::vector<std::int64_t> counts(table.points.size());
    std::size_t first_unmet = first;  // points are met first in table order
    bool passing_over = !from_file_start;
    RowCursor cursor(input, table.missing_codes);
    RowLine row;
    std::array<PointReading, kBatchSize> batch;
    std::int64_t text_bytes = 0;  // known from the count already
    std::int32_t current = -1;
    // Whether the point the lines turned to fits the count: not before `first`, met first in
    // table order, met again only where its lines were counted apart.
    const auto meets = [&](std::size_t index) {
        if (index > first_unmet || index < first) return false;
        if (index < first_unmet && !table.interleaved) return false;
        if (index == first_unmet) ++first_unmet;
        return true;
    };
    std::array<std::int32_t, kBatchSize> batch_points;  // where points take turns
    const auto hand_out = [&](std::int32_t point, std::span<const PointReading> readings) {
        const auto index = static_cast<std::size_t>(point);
        if (wanted[index]) consumer.take({point, counts[index], readings});
        counts[index] += static_cast<std::int64_t>(readings.size());
    };
    while (cursor.next(row)) {
        if (row.changes_point) {
            current = point_after(table, row.name, current);
            const auto index = static_cast<std::size_t>(current);
            passing_over = passing_over && current >= 0 && index + 1 == first;
            if (passing_over) {
                cursor.skip_readings_of_point(text_bytes);
                continue;
            }
            if (current >= 0 && index >= end) break;  // where the later half starts
            if (current < 0 || !meets(index)) return false;
        }
        if (passing_over) {
            cursor.skip_readings_of_point(text_bytes);
            continue;
        }
        const auto index = static_cast<std::size_t>(current);
        std::int64_t& count = counts[index];
        if (!wanted[index]) {
            count += row.is_reading ? 1 : 0;
            count += cursor.skip_readings_of_point(text_bytes);
            continue;
        }
        if (row.is_reading) {
            // Set field by field: a whole reading built and then copied would wait for the
            // stores of its parts, once a line in a file sorted by date.
            PointReading& reading = batch[0];
            reading.date = stored_date(row.date);
            reading.written_date = row.written_date;
            reading.number = *row.number;
            reading.kept_value = 0.0;
            consumer.take({current, count, std::span(batch).first(1)});
            ++count;
        }
        // The common lines that follow, in batches: the cursor hands them out without a call
        // each. Where points take turns (a file sorted by date, never in halves), it follows
        // them, and each point's run of lines is handed out on its own.
        for (;;) {
            if (!table.interleaved) {
                const std::size_t taken = cursor.next_readings_of_point(batch);
                if (taken == 0) break;
                hand_out(current, std::span(batch).first(taken));
                continue;
            }
            std::int32_t at = current;
            const std::size_t taken =
                cursor.next_readings_turning(table, current, batch, batch_points);
            if (taken == 0) break;
            for (std::size_t run = 0; run < taken;) {
                const std::int32_t point = batch_points[run];
                std::size_t run_end = run + 1;
                while (run_end < taken && batch_points[run_end] == point)
                    ++run_end;
                if (point != at && !meets(static_cast<std::size_t>(point))) return false;
                at = point;
                hand_out(point, std::span(batch).subspan(run, run_end - run));
                run = run_end;
            }
        }
    }
    if (input.read_failed) return false;
    for (std::size_t i = first; i < end; ++i) {
        if (counts[i] != table.points[i].reading_count) return false;
    }
    return true;
}

}  // namespace

bool feed_counted_readings(TextInput& input, const MeasuringPointTable& table,
                           const std::vector<char>& wanted, ReadingsConsumer& consumer) {
    const bool matched = feed_points(input, table, wanted, 0, table.points.size(), consumer);
    consumer.all_points_done();
    return matched;
}

std::int32_t later_half_start(ReadingsSource& source, const MeasuringPointTable& table) {
    if (!feeds_side_by_side(source) || !source.counted_to_the_end || table.interleaved) return -1;
    // Both halves read the file by position, and so does this.
    const std::int32_t point = [&] {
        const auto at = line_start_after_middle(source.again, source.counted_state->size);
        if (!at) return -1;
        TextInput input = open_text_input_at(source.again, *at);
        RowCursor cursor(input, table.missing_codes);
        RowLine row;
        if (!cursor.next(row)) return -1;
        source.later_half_at = *at;
        return index_of_point(table, row.name);
    }();
    if (point < 0 || static_cast<std::size_t>(point) + 1 >= table.points.size()) {
        return -1;
    }
    return point + 1;
}

bool feed_readings_half(ReadingsSource& source, const MeasuringPointTable& table,
                        const std::vector<char>& wanted, std::int32_t later_start, bool later,
                        ReadingsConsumer& consumer) {
    const auto split = static_cast<std::size_t>(later_start);
    bool matched = false;
    if (!later) {
        TextInput input = open_text_input_at(source.again, 0);
        if (source.progress != nullptr) {
            begin_progress(*source.progress, source.writing_label, source.counted_state->size);
            input.progress = source.progress;
            input.progress_parts = 2;
        }
        matched = feed_points(input, table, wanted, 0, split, consumer);
        if (source.progress != nullptr) clear_progress(*source.progress);
    } else {
        TextInput input = open_text_input_at(source.again, source.later_half_at);
        matched = feed_points(input, table, wanted, split, table.points.size(), consumer);
    }
    consumer.all_points_done();
    return matched;
}

bool unchanged_since_counted(const ReadingsSource& source) {
    return source.storage != ReadingsStorage::kCountedFile ||
           regular_file_state(source.again) == source.counted_state;
}

}  // namespace knotpeg
