// The readings of a run between its two passes: read into the table, or counted and read again.
#include "knotpeg/readings_source.hpp"

#include <array>
#include <utility>

#include "knotpeg/output_files.hpp"
#include "knotpeg/readings.hpp"

namespace knotpeg {

namespace {

// Bridges the two passes over the readings. The first pass either stores readings in the table or
// only counts them per point, and records in the source which of the two happened. The second
// opens the source again where needed and hands each wanted point's readings to a consumer in
// batches, from the table or by parsing the text once more. A second parse must meet the same
// points with the same counts, or the feed reports a mismatch.
constexpr std::size_t kBatchSize = 256;

// A point's readings kept in the table, handed out in batches.
void feed_from_table(const MeasuringPointTable& table, const std::vector<char>& wanted,
                     ReadingsConsumer& consumer) {
    std::array<PointReading, kBatchSize> batch;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (!wanted[i]) continue;
        // Runs on across the point's spans, so each batch carries the position of its first
        // reading within the whole point. A single span of 600 readings goes out as 256, 256 and
        // 88, with first at 0, 256 and 512.
        std::int64_t first = 0;
        for (const ReadingSpan& span : table.points[i].readings) {
            for (std::int32_t k = 0; k < span.count;) {
                std::size_t taken = 0;
                for (; taken < batch.size() && k < span.count; ++taken, ++k) {
                    const std::string_view date = date_text(span.dates[k]);
                    batch[taken] = {date, date, std::nullopt, span.values[k]};
                }
                consumer.take({static_cast<std::int32_t>(i), first, std::span(batch).first(taken)});
                first += static_cast<std::int64_t>(taken);
            }
        }
    }
    consumer.all_points_done();
}

}  // namespace

// Picks the storage from the layout and the kind of input. The column layout and the in-memory
// fallback leave source.storage as it came in, so it must arrive as kTable for the later pass to
// feed from the table.
void read_readings(TextInput& input, ReadingsSource& source, MeasuringPointTable& table) {
    const auto state =
        input.file != nullptr ? regular_file_state(input.file) : std::optional<FileState>();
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
        count_readings_row_layout_of_file(input, *state, source.path, table, source.concurrency);
    } else if (File copy =
                   input.file != nullptr ? open_unnamed_file_beside(source.copy_beside) : nullptr) {
        source.storage = ReadingsStorage::kPipeCopy;
        input.copy_to = copy.get();
        count_readings_row_layout(input, table);
        source.copy_failed = input.copy_failed;
        // For a copy this state only supplies the size for the progress line; the comparison for
        // changes applies to kCountedFile alone.
        source.counted_state = regular_file_state(copy.get());
        source.copy = std::move(copy);
    } else {
        read_readings_row_layout(input, table);  // no copy to be made: kept in memory
    }
    if (source.progress != nullptr) clear_progress(*source.progress);
}

// Call this before feed_readings: for counted readings it sets source.again, which the feed reads
// from. A copy is rewound, since counting left it at its end; a file opened by path must still
// have the state recorded when it was counted.
bool open_for_writing_pass(ReadingsSource& source) {
    switch (source.storage) {
        case ReadingsStorage::kTable:
            return true;
        case ReadingsStorage::kPipeCopy:
            source.again = std::move(source.copy);
            return seek_to(source.again.get(), 0);
        case ReadingsStorage::kCountedFile:
            source.again = open_input_file(source.path);
            return source.again != nullptr &&
                   regular_file_state(source.again.get()) == source.counted_state;
    }
    return false;
}

// Readings fed from text come in file order, so with interleaved points a consumer can get a point
// again after others.
bool feeds_in_table_order(const ReadingsSource& source, const MeasuringPointTable& table) {
    return source.storage == ReadingsStorage::kTable || !table.interleaved;
}

bool feed_readings(ReadingsSource& source, const MeasuringPointTable& table,
                   const std::vector<char>& wanted, ReadingsConsumer& consumer) {
    if (source.storage == ReadingsStorage::kTable) {
        feed_from_table(table, wanted, consumer);
        return true;
    }
    TextInput input = open_text_input(source.again.get());
    if (source.progress != nullptr && source.counted_state) {
        begin_progress(*source.progress, source.writing_label, source.counted_state->size);
        input.progress = source.progress;
    }
    const bool matched = feed_counted_readings(input, table, wanted, consumer);
    if (source.progress != nullptr) clear_progress(*source.progress);
    return matched;
}

bool feed_counted_readings(TextInput& input, const MeasuringPointTable& table,
                           const std::vector<char>& wanted, ReadingsConsumer& consumer) {
    // The checks sit in a lambda so that each early return still reaches all_points_done below.
    const bool matched = [&] {
        // Without a header line the input matches only if the count found no points either and
        // reading did not fail.
        if (!skip_row_header(input)) return !input.read_failed && table.points.empty();
        std::vector<std::int64_t> counts(table.points.size());
        std::size_t first_unmet = 0;  // points are met first in table order
        RowCursor cursor(input);
        RowLine row;
        std::array<PointReading, kBatchSize> batch;
        std::int64_t text_bytes = 0;  // known from the count already
        std::int32_t current = -1;
        while (cursor.next(row)) {
            if (row.changes_point) {
                current = point_after(table, row.name, current);
                const auto index = static_cast<std::size_t>(current);
                // New points must turn up in table order. With first_unmet at 2, index 2 is the
                // next new point, index 0 or 1 is a return to an earlier one, and index 3 would
                // skip a point, so the text differs from what was counted.
                if (current < 0 || index > first_unmet) return false;
                // A point met again is the count's only where its lines were counted apart.
                if (index < first_unmet && !table.interleaved) return false;
                if (index == first_unmet) ++first_unmet;
            }
            const auto index = static_cast<std::size_t>(current);
            std::int64_t& count = counts[index];
            if (!wanted[index]) {
                // Unwanted points are still counted, because the final comparison covers every
                // point in the table.
                count += row.is_reading ? 1 : 0;
                count += cursor.skip_readings_of_point(text_bytes);
                continue;
            }
            if (row.is_reading) {
                batch[0] = {stored_date(row.date), row.written_date, *row.number, 0.0};
                consumer.take({current, count, std::span(batch).first(1)});
                ++count;
            }
            // The common lines that follow, in batches: the cursor hands them out without a call
            // each.
            while (const std::size_t taken = cursor.next_readings_of_point(batch)) {
                consumer.take({current, count, std::span(batch).first(taken)});
                count += static_cast<std::int64_t>(taken);
            }
        }
        if (input.read_failed) return false;
        // Also catches points that never turned up: their count stays 0 and differs from any
        // nonzero reading_count.
        for (std::size_t i = 0; i < table.points.size(); ++i) {
            if (counts[i] != table.points[i].reading_count) return false;
        }
        return true;
    }();
    consumer.all_points_done();
    return matched;
}

// Meant for after the feed: the check at opening cannot notice a file that changes while it is
// being read.
bool unchanged_since_counted(const ReadingsSource& source) {
    return source.storage != ReadingsStorage::kCountedFile ||
           regular_file_state(source.again.get()) == source.counted_state;
}

}  // namespace knotpeg
