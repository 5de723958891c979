// The statistics of each written point's readings and the flags drawn from them.
#include "knotpeg/pass/point_statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/pass/hydrographs.hpp"

namespace knotpeg {
namespace {

// `count` dates from 1 January 2024, `step` days apart, as TT.MM.JJJJ.
std::vector<std::string> dates_every(int step, int count, int from_day = 0) {
    std::vector<std::string> dates;
    // Days of 2024 and 2025, enough for every case here.
    const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                              31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int i = 0; i < count; ++i) {
        int day = from_day + i * step;
        int month = 0;
        // Day 0 is 1 January 2024, so day 76 less 31 and 29 leaves 16 in the third month,
        // 17.03.2024. The table holds 731 days; from_day + i * step must stay below that or the
        // loop runs past its end.
        while (day >= month_days[month])
            day -= month_days[month++];
        char text[40];
        // month counts on through the second year: 12 gives month 1 of 2025.
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", day + 1, month % 12 + 1,
                      2024 + month / 12);
        dates.emplace_back(text);
    }
    return dates;
}

// Takes first by value and extends that copy. A gap arises when the second part starts later than
// the day after the first part's last one.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// `count` values going up and down by `step` from 10, with `jump` added from the second value on:
// every difference is `step` but the first, `step` + `jump`.
std::vector<double> values_stepping(double step, int count, double jump = 0.0) {
    std::vector<double> values;
    // With step 1 and jump 38 this gives 10, 49, 48, 49 and so on: a first difference of 39, then
    // differences of 1 in size.
    for (int i = 0; i < count; ++i)
        values.push_back(10.0 + (i % 2 == 0 ? 0.0 : step) + (i > 0 ? jump : 0.0));
    return values;
}

// The two lists run in parallel: statistics_of counts by the dates and reads a value for each, so
// values must be at least as long as dates.
struct Series {
    std::vector<std::string> dates;
    std::vector<double> values;
};

// The statistics of one point, handed over in batches of `batch_size`; `cut` of its dates were
// cut where the file was read. With `as_text`, the values come as their shortest text, with the
// batch's hundredths read once where every value of it is a short decimal.
PointStatistics statistics_of(const Series& series, std::size_t batch_size, int cut = 0,
                              bool as_text = false) {
    MeasuringPointTable table;
    create_measuring_point(table, "P");
    // The date is longer than ten characters, so each call notes one cut date on the point. The
    // flags are later asked for with a different table, so this count has to reach them through
    // the statistics.
    for (int i = 0; i < cut; ++i)
        note_written_date(table.points[0], "01.01.2024 06:00");
    // No reader runs here, so the count a reader would have left in the table is set by hand
    // before the table is handed over.
    table.points[0].reading_count = static_cast<std::int32_t>(series.dates.size());
    StatisticsOfReadings gathered(table, {1});
    std::vector<PointReading> readings(series.dates.size());
    // One buffer for each reading, so no text is overwritten while the readings are in use. The
    // shortest text of a double takes at most 24 characters.
    std::vector<std::array<char, 32>> texts(readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        readings[i].date = series.dates[i];
        readings[i].kept_value = series.values[i];
        if (!as_text) continue;
        char* const text = texts[i].data();
        // to_chars writes no terminator, so the end of the text is the pointer it returns. The
        // text reads back as exactly the same double, which lets both forms expect the same flags.
        const auto written = std::to_chars(text, text + texts[i].size(), series.values[i]);
        readings[i].number = parse_number_text(text, written.ptr);
    }
    // Reused by every batch, so the hundredths of one batch are gone once the next is prepared;
    // take has to be done with them when it returns.
    std::vector<std::int32_t> room(batch_size);
    for (std::size_t at = 0; at < readings.size(); at += batch_size) {
        const std::size_t size = std::min(batch_size, readings.size() - at);
        // A batch names its point, the place of its first reading within that point and the
        // readings. Ten readings in batches of 3 start at 0, 3, 6 and 9, the last batch holding
        // one.
        const ReadingBatch batch{0, static_cast<std::int64_t>(at), {readings.data() + at, size}};
        gathered.take(as_text ? with_hundredths(batch, room) : batch);
    }
    gathered.all_points_done();
    return std::move(gathered).statistics();
}

// Compares value_of with number_value, the general conversion, on random texts. The fixed seed
// gives the same texts on each run, so a failure can be repeated.
TEST(Statistics, ReadEveryValueAsTheNumberGrammarDoes) {
    std::mt19937 random(20261217);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 3 == 0 ? "-" : random() % 5 == 0 ? "+" : "";
        // Up to 6 digits before the point and 4 after it. Either part may be empty, so texts such
        // as .5, 12. and a bare sign turn up as well.
        const std::size_t whole = random() % 7;
        const std::size_t fraction = random() % 5;
        for (std::size_t k = 0; k < whole; ++k)
            text += static_cast<char>('0' + random() % 10);
        if (fraction > 0 || random() % 4 == 0) text += '.';
        for (std::size_t k = 0; k < fraction; ++k)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 50 == 0) text += "e-3";
        const auto number = parse_number_text(text.data(), text.data() + text.size());
        // Texts that are no number have no value to compare and are passed over.
        if (!number) continue;
        PointReading reading;
        reading.number = number;
        // At most ten digits and an exponent of -3 cannot leave the range of a double, so the flag
        // needs no check.
        bool overflow = false;
        const double expected = number_value(*number, overflow);
        // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value_of(reading)),
                  std::bit_cast<std::uint64_t>(expected))
            << text;
    }
}

TEST(Statistics, GiveTheSameRangeForValuesKeptAsTextOrAsDoubles) {
    // Short decimals, one that is not short but a whole number of hundredths, and from the
    // eighth on values that are neither.
    const std::vector<std::string> texts = {"12.5",   "-0.00",  "1.230", "9999.99", "-3",
                                            "0012.5", "12.345", "1e2",   "99999",   "0.1"};
    // Each length is a batch of its own. Since hundredths are used for a whole batch or not at
    // all, one more text of another form can change the path of all the values before it.
    for (std::size_t count = 1; count <= texts.size(); ++count) {
        std::vector<ValueRange> ranges;
        for (const bool as_text : {true, false}) {
            MeasuringPointTable table;
            create_measuring_point(table, "P");
            StatisticsOfReadings gathered(table, {1});
            std::vector<PointReading> readings(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::string& text = texts[i];
                const auto number = parse_number_text(text.data(), text.data() + text.size());
                bool overflow = false;
                readings[i].date = "01.01.2024";
                // Only the text run sets number. kept_value comes from the same text in both runs,
                // so any difference lies in how the range was gathered.
                if (as_text) readings[i].number = number;
                readings[i].kept_value = number_value(*number, overflow);
            }
            std::vector<std::int32_t> room(readings.size());
            gathered.take(with_hundredths({0, 0, readings}, room));
            ranges.push_back(std::move(gathered).statistics().values[0]);
        }
        // Bits again, because of the zero's sign: after two texts the lowest value is the one
        // written -0.00.
        const auto bits = [](const ValueRange& range) {
            return std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(range.lowest),
                                              std::bit_cast<std::uint64_t>(range.highest),
                                              std::bit_cast<std::uint64_t>(range.largest_jump),
                                              std::bit_cast<std::uint64_t>(range.jump_sum)};
        };
        EXPECT_EQ(bits(ranges[0]), bits(ranges[1])) << "the first " << count << " values";
    }
}

TEST(Statistics, FlagEachFindingFromItsBoundaryOn) {
    const struct {
        const char* label;
        Series series;
        std::string flags;
        // Only the case of the date findings sets this; its dates hold one repeat, one unreadable
        // text and one step back, so each count in the expected flags can be told from its place.
        int cut = 0;
    } cases[] = {
        {"a quiet daily series", {dates_every(1, 40), values_stepping(0.01, 40)}, ""},
        {"date findings in their order, with their counts",
         {{"01.01.2024", "01.01.2024", "n.b.", "03.01.2024", "02.01.2024"}, {1, 2, 3, 4, 5}},
         "Datum abgeschnitten (2), Datum unlesbar (1), Datum doppelt (1), Datum rueckwaerts (1)",
         2},
        // 20 intervals: 19 of 2 days and the gap; flagged over ten times the mean interval.
        {"a gap of exactly ten mean intervals",
         {joined(dates_every(2, 20), dates_every(1, 1, 38 + 38)), values_stepping(0.01, 21)},
         ""},
        {"a gap of just over ten mean intervals",
         {joined(dates_every(2, 20), dates_every(1, 1, 38 + 39)), values_stepping(0.01, 21)},
         "Luecke 39 Tage"},
        {"a gap of a month, however rare",
         {joined(dates_every(1, 100), dates_every(1, 1, 99 + 31)), values_stepping(0.01, 101)},
         ""},
        {"a gap of a month and a day",
         {joined(dates_every(1, 100), dates_every(1, 1, 99 + 32)), values_stepping(0.01, 101)},
         "Luecke 32 Tage"},
        // A gap counts between readable dates in a row only.
        {"a gap behind an unreadable date",
         {joined(joined(dates_every(1, 100), {"n.b."}), dates_every(1, 1, 99 + 60)),
          values_stepping(0.01, 102)},
         "Datum unlesbar (1)"},
        {"a gap going backwards is none",
         {joined(dates_every(1, 100), dates_every(1, 1, 0)), values_stepping(0.01, 101)},
         "Datum rueckwaerts (1)"},
        // 41 jumps: 40 of 1 and one of X, flagged when X > 20 (40 + X) / 41, that is X > 38.1.
        {"a jump below twenty mean jumps", {dates_every(1, 42), values_stepping(1, 42, 37)}, ""},
        {"a jump over twenty mean jumps",
         {dates_every(1, 42), values_stepping(1, 42, 38)},
         "Sprung 39,00"},
        {"a jump with two decimals",
         {dates_every(1, 30), values_stepping(0.01, 30, 4.2)},
         "Sprung 4,21"},
        // 20 jumps: 19 of 0 and one of 1, exactly twenty mean jumps: no flag.
        {"a jump of exactly twenty mean jumps",
         {dates_every(1, 21), {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6}},
         ""},
        {"one value twenty times: no jump over none",
         {dates_every(1, 20), std::vector<double>(20, 5.0)},
         "gleichbleibend"},
        {"one value nine times", {dates_every(1, 9), std::vector<double>(9, 5.0)}, ""},
        {"one value ten times",
         {dates_every(1, 10), std::vector<double>(10, 5.0)},
         "gleichbleibend"},
    };
    for (const auto& c : cases) {
        // Batches of 1 make every difference span two batches, 3 puts batch ends at changing
        // places, and 64 splits only the longer series. The flags must not depend on where a batch
        // ends.
        for (const std::size_t batch_size : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            for (const bool as_text : {false, true}) {
                // A fresh table that knows only the name and the number of readings; all else
                // point_flags needs has to come from the statistics.
                MeasuringPointTable table;
                create_measuring_point(table, "P");
                table.points[0].reading_count = static_cast<std::int32_t>(c.series.dates.size());
                const PointStatistics statistics =
                    statistics_of(c.series, batch_size, c.cut, as_text);
                EXPECT_EQ(point_flags(statistics, table, 0), c.flags)
                    << c.label << ", batches of " << batch_size << (as_text ? ", as text" : "");
            }
        }
    }
}

TEST(Statistics, KeepFirstAndLastDateAndTheValueRangeOfInterleavedPoints) {
    MeasuringPointTable table;
    for (const char* name : {"A", "B", "nicht geschrieben"})
        create_measuring_point(table, name);
    // One entry for each point, 1 where it is written. The third point gets 0 and no readings.
    StatisticsOfReadings gathered(table, {1, 1, 0});
    // A file sorted by date hands the points' readings in turns.
    std::vector<PointReading> readings(4);
    // One date is in another form, to show that the span hands dates back as they were written.
    const char* dates[] = {"01.01.2024", "2024-01-02", "03.01.2024", "04.01.2024"};
    const double values[] = {-1.5, 7.25, 3.0, 2.0};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        readings[i].date = dates[i];
        readings[i].kept_value = values[i];
    }
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // Readings 0 to 3 become A's first, B's first, A's second and B's second.
        gathered.take({static_cast<std::int32_t>(i % 2),
                       static_cast<std::int64_t>(i / 2),
                       {readings.data() + i, 1}});
    }
    const PointStatistics statistics = std::move(gathered).statistics();
    EXPECT_EQ(statistics.dates.spans[0].first_date(), "01.01.2024");
    EXPECT_EQ(statistics.dates.spans[0].last_date(), "03.01.2024");
    EXPECT_EQ(statistics.dates.spans[1].first_date(), "2024-01-02");
    EXPECT_EQ(statistics.dates.spans[1].last_date(), "04.01.2024");
    EXPECT_EQ(statistics.values[0].lowest, -1.5);
    EXPECT_EQ(statistics.values[0].highest, 3.0);
    // From 7.25 to 2.0 within B. Were the last value shared between points, B's 7.25 would be
    // compared with A's -1.5, a jump of 8.75.
    EXPECT_EQ(statistics.values[1].largest_jump, 5.25);
    EXPECT_TRUE(has_statistics(statistics, 1));
    EXPECT_FALSE(has_statistics(statistics, 2));
    // Asking for the flags of a point without statistics is allowed and gives an empty text.
    EXPECT_EQ(point_flags(statistics, table, 2), "");
}

}  // namespace
}  // namespace knotpeg

namespace knotpeg {
namespace {

// The hydrographs of a long and a short point whose batches interleave, from readings kept as
// doubles, or as their text with the batch's hundredths read once (`as_text`).
Hydrographs interleaved_hydrographs(const std::vector<double>& values, bool as_text) {
    MeasuringPointTable table;
    create_measuring_point(table, "lang");
    create_measuring_point(table, "kurz");
    create_measuring_point(table, "nicht geschrieben");
    // The bucket limits follow from the number of readings, so both counts stand in the table
    // before the vertices are gathered.
    table.points[0].reading_count = static_cast<std::int32_t>(values.size());
    table.points[1].reading_count = 3;
    HydrographVertices gathered(table, {1, 1, 0});
    std::vector<std::string> texts(values.size());
    std::vector<PointReading> readings(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Reading 7 alone gets an unreadable date, which the test expects back as day 0.
        readings[i].date = i == 7 ? "n.b." : "01.03.2024";
        readings[i].kept_value = values[i];
        if (as_text) {
            // to_string writes six decimals, and the cut keeps two: 9.870000 becomes 9.87. The
            // test's values are whole hundredths, so nothing is lost.
            texts[i] = std::to_string(values[i]).substr(0, std::to_string(values[i]).find('.') + 3);
            readings[i].number =
                parse_number_text(texts[i].data(), texts[i].data() + texts[i].size());
        }
    }
    std::vector<std::int32_t> room(1024);
    const auto feed = [&](const ReadingBatch& batch) {
        gathered.take(with_hundredths(batch, room));
    };
    // The short point's readings between the long one's, as a file sorted by date has them.
    for (std::size_t at = 0, turn = 0; at < readings.size(); at += 999, ++turn) {
        // Batches of 999 do not line up with the buckets: of 100000 readings in 999 buckets,
        // bucket 9 holds readings 900 to 1000 and so spans the first two batches. The room of 1024
        // is enough for each batch.
        const std::size_t size = std::min<std::size_t>(999, readings.size() - at);
        feed({0, static_cast<std::int64_t>(at), {readings.data() + at, size}});
        // The short point gets its three readings one at a time, after the long point's first
        // three batches. All three are the same reading, yet each must be kept.
        if (turn < 3) feed({1, static_cast<std::int64_t>(turn), {readings.data(), 1}});
    }
    return std::move(gathered).hydrographs();
}

TEST(Hydrographs, KeepEveryBucketsLowestAndHighestReadingInOrder) {
    const std::int64_t long_count = 100'000;
    std::mt19937 random(7);
    std::vector<double> values(static_cast<std::size_t>(long_count));
    for (double& value : values)
        value = static_cast<double>(random() % 1000) / 100.0;
    // The other values stay below 10, so 50 is the highest of bucket 5, readings 500 to 599. Only
    // reading 500 may be kept for it.
    values[500] = values[501] = 50.0;  // a bucket whose equal highest values are kept once
    const Hydrographs hydrographs = interleaved_hydrographs(values, false);
    const Hydrographs from_text = interleaved_hydrographs(values, true);
    ASSERT_EQ(from_text.vertices.size(), hydrographs.vertices.size());
    for (std::size_t i = 0; i < hydrographs.vertices.size(); ++i) {
        EXPECT_EQ(from_text.vertices[i].reading, hydrographs.vertices[i].reading) << i;
        EXPECT_EQ(from_text.vertices[i].value, hydrographs.vertices[i].value) << i;
    }
    const auto kept = hydrographs.of(0);
    // The share is 2000 vertices, and 999 buckets of two plus the first and the last reading use
    // up exactly that.
    const std::int64_t buckets = bucket_count(long_count, vertex_share(2));
    ASSERT_EQ(buckets, 999);
    std::size_t at = 0;
    for (std::int64_t bucket = 0; bucket < buckets; ++bucket) {
        // Integer division makes each bucket end where the next begins, so no reading is left out
        // or counted twice: bucket 0 is 0 to 99, bucket 1 is 100 to 199.
        const auto start = static_cast<std::size_t>(bucket * long_count / buckets);
        const auto end = static_cast<std::size_t>((bucket + 1) * long_count / buckets);
        // Both searches return the first of equal values, the one the hydrograph is expected to
        // keep.
        const auto low = std::min_element(values.begin() + start, values.begin() + end);
        const auto high = std::max_element(values.begin() + start, values.begin() + end);
        std::vector<std::int32_t> expected{static_cast<std::int32_t>(low - values.begin()),
                                           static_cast<std::int32_t>(high - values.begin())};
        // The curve's ends: its first and its last reading.
        if (bucket == 0) expected.push_back(0);
        if (bucket + 1 == buckets) expected.push_back(static_cast<std::int32_t>(long_count - 1));
        // The highest may come before the lowest, and an end of the curve may itself be an
        // extreme. Sorting puts them in reading order, and unique then drops the repeats.
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        for (const std::int32_t reading : expected) {
            ASSERT_LT(at, kept.size());
            EXPECT_EQ(kept[at].reading, reading) << "bucket " << bucket;
            EXPECT_EQ(kept[at].value, values[static_cast<std::size_t>(reading)]);
            EXPECT_EQ(kept[at].day == 0, reading == 7);
            ++at;
        }
    }
    // Catches vertices kept beyond the expected ones, which the loop alone would not notice.
    EXPECT_EQ(at, kept.size());
    EXPECT_EQ(hydrographs.of(1).size(), 3u);
    EXPECT_EQ(hydrographs.of(2).size(), 0u);
}

// The shares fit 2000000 vertices divided among the points, with 2000 as the most for one: 10000
// points get 200 each.
TEST(Hydrographs, ShareTheVerticesEquallyUpToAPointsLimit) {
    EXPECT_EQ(vertex_share(1), 2000);
    EXPECT_EQ(vertex_share(1000), 2000);
    EXPECT_EQ(vertex_share(10000), 200);
    // 200 readings fit the share whole, so no buckets are needed. With 201, 99 buckets of two and
    // the two ends make 200.
    EXPECT_EQ(bucket_count(200, 200), 0);
    EXPECT_EQ(bucket_count(201, 200), 99);  // and the first and the last reading
}

}  // namespace
}  // namespace knotpeg
