// The row layout as the row cursor hands it out, written down: line by line, as the counting pass
// takes it (skipping the common readings of a point) and as the writing pass takes it (in small
// batches). A cursor without its fast path must give the same traces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/input/readings.hpp"
#include "knotpeg/outputs/time_series.hpp"

namespace knotpeg::testing {

// An absent number becomes "-", and a present one starts with its sign and holds a point even
// without fraction digits, so the two cannot be mixed up: negative, "12" and "5" give "-12.5",
// positive and "3" alone give "+3.". The digits go in as text, so a difference shows that rounding
// to a double could hide.
inline std::string describe_number(const std::optional<NumberText>& number) {
    if (!number) return "-";
    std::string text(1, number->negative ? '-' : '+');
    text.append(number->integer_digits);
    text.push_back('.');
    text.append(number->fraction_digits);
    if (number->has_exponent) text.append("e").append(std::to_string(number->exponent));
    return text;
}

inline std::string reading_text(std::string_view date, const std::optional<NumberText>& number) {
    return std::string(date).append(" ").append(describe_number(number));
}

// The defaulted comparison covers the five vectors and the order of their entries, so one == tells
// whether two ways of walking the same text agree.
struct RowTraces {
    std::vector<std::string> lines;
    std::vector<std::string> counts;
    std::vector<std::string> readings;
    std::vector<std::string> turns;             // as the counting pass counts into the table
    std::vector<std::string> readings_in_turn;  // as the writing pass hands them to its points
    bool operator==(const RowTraces&) const = default;
};

// Walks `text` from after its header, read in raw blocks of `block_size`.
inline RowTraces row_traces(std::string_view text, std::size_t block_size, bool fast_path,
                            const MissingCodes& codes = MissingCodes()) {
    RowTraces traces;
    // Each walk opens the text anew with its own cursor, so no pass inherits a position from the
    // one before. take_line gets the row that next found; after_line then gets the cursor itself
    // and may take further readings before next goes on.
    const auto walk = [&](auto&& take_line, auto&& after_line, std::vector<std::string>& trace) {
        TextInput input = open_text_input_from_memory(text, block_size);
        // If the header cannot be skipped, the walk leaves no ending mark, which tells this trace
        // from that of a header without rows.
        if (!skip_row_header(input)) return;
        RowCursor cursor(input, codes, fast_path);
        ThousandsFound thousands;
        cursor.count_findings(thousands);
        RowLine row;
        while (cursor.next(row)) {
            take_line(row);
            after_line(cursor);
        }
        trace.push_back(cursor.data_ended() ? "data ended" : "end of file");
    };
    walk(
        [&](const RowLine& row) {
            std::string line(row.name);
            line.append("|")
                .append(row.written_name)
                .append("|")
                .append(row.date)
                .append("|")
                .append(row.written_date)
                .append("|")
                .append(describe_number(row.number));
            line.append(row.changes_point ? "|S" : "|-").append(row.is_reading ? "R" : "-");
            line.append(row.holds_other_text ? "T" : "-").append(row.missing_value ? "M" : "-");
            traces.lines.push_back(line.append(std::to_string(row.usual_code)));
        },
        [](RowCursor&) {}, traces.lines);

    std::int64_t count = 0;
    std::int64_t text_bytes = 0;
    std::uint64_t skipped = 0;
    const ReadingRoom room = time_series_room();
    walk(
        [&](const RowLine& row) {
            // The count pushed belongs to the point before, hence ahead of the new name. With
            // points of 4 and then 2 readings, the 4 is pushed at the second name and the 2
            // appears only in the closing entry, as no change follows it.
            if (row.changes_point) {
                traces.counts.push_back(std::to_string(count));
                traces.counts.push_back(std::string(row.name));
                count = 0;
            }
            count += row.is_reading ? 1 : 0;
            // A row may be marked as a reading only if it has a number, which is dereferenced
            // here.
            if (row.is_reading) text_bytes += reading_text_length(room, row.date, *row.number);
            skipped += row.holds_other_text ? 1 : 0;
        },
        [&](RowCursor& cursor) { count += cursor.skip_readings_of_point(text_bytes, room); },
        traces.counts);
    // The readings are those of the last point, while bytes and skipped rows run over the whole
    // text, because only count is reset above.
    traces.counts.push_back(std::to_string(count)
                                .append(" readings, ")
                                .append(std::to_string(text_bytes))
                                .append(" bytes, ")
                                .append(std::to_string(skipped).append(" skipped")));

    // Counted as the counting pass counts, following points that take turns.
    MeasuringPointTable table;
    table.reading_room = room;
    // -1 stands for no point yet. The first reading must come after a row that changes the point,
    // or the index below would lie outside the table.
    std::int32_t current = -1;
    walk(
        [&](const RowLine& row) {
            if (row.changes_point)
                current = point_of_row(table, row.name, row.written_name, current);
            if (!row.is_reading) return;
            MeasuringPoint& point = table.points[static_cast<std::size_t>(current)];
            ++point.reading_count;
            point.text_bytes += reading_text_length(room, row.date, *row.number);
        },
        [&](RowCursor& cursor) { cursor.skip_readings_in_turn(table, current); }, traces.turns);
    for (const MeasuringPoint& point : table.points) {
        traces.turns.push_back(std::string(point.name)
                                   .append(" ")
                                   .append(std::to_string(point.reading_count) + " " +
                                           std::to_string(point.text_bytes)));
    }
    traces.turns.push_back(table.interleaved ? "interleaved" : "together");
    traces.turns.push_back(table.name_clash ? "name clash" : "no clash");

    // Three entries make a longer run of readings need several calls. Both writing walks share
    // them, and entries from taken on may still hold an earlier batch, so the loops stop at taken.
    std::array<PointReading, 3> batch;
    // Handed out as the writing pass hands them out, to the points the count made.
    std::int32_t at = -1;
    const auto reading_of = [&](std::int32_t point, std::string_view date,
                                const std::optional<NumberText>& number) {
        traces.readings_in_turn.push_back(std::to_string(point) + " " + reading_text(date, number));
    };
    walk(
        [&](const RowLine& row) {
            // The point is looked up in the table filled by the counting walk above, so that walk
            // has to run first.
            if (row.changes_point) at = point_after(table, row.name, at);
            if (row.is_reading) reading_of(at, row.date, row.number);
        },
        [&](RowCursor& cursor) {
            std::array<std::int32_t, 3> points{};
            while (const std::size_t taken =
                       cursor.next_readings_turning(table, at, batch, points)) {
                for (std::size_t i = 0; i < taken; ++i)
                    reading_of(points[i], batch[i].written_date, batch[i].number);
            }
        },
        traces.readings_in_turn);

    walk(
        [&](const RowLine& row) {
            // The batches of this walk carry no point, so their readings belong to the last
            // "point" entry, which must be pushed before them.
            if (row.changes_point)
                traces.readings.push_back(std::string("point ").append(row.name));
            if (row.is_reading) traces.readings.push_back(reading_text(row.date, row.number));
        },
        [&](RowCursor& cursor) {
            while (const std::size_t taken = cursor.next_readings_of_point(batch)) {
                for (std::size_t i = 0; i < taken; ++i)
                    traces.readings.push_back(reading_text(batch[i].written_date, batch[i].number));
            }
        },
        traces.readings);
    return traces;
}

}  // namespace knotpeg::testing
