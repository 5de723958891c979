// Daily and monthly means (-mittel): the dates they read, their exact sums, and whole runs on
// small files in both layouts, from a file, a pipe, on one thread and on two.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "knotpeg/core/day_means.hpp"
#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::read_file;
using testing::TempDir;

// Checks the text of a date against the key of the group its reading joins. Key 0 stands for a
// date that does not read. For `kDay` the key is that of the date itself; for `kMonth` it is that
// of the 15th, so 01.03. and 31.03.2024 both come to `day_key(2024, 3, 15)` and share one mean.
TEST(DayMeans, ReadTheDatesLoggersAndDatabasesWrite) {
    struct Case {
        const char* date;
        MeanPeriod period;
        std::int32_t key;
    };
    const std::int32_t march_first = day_key(2024, 3, 1);
    // The two forms differ in strictness: with dots, day and month may have one digit
    // (`1.3.2024`), with hyphens they need two (`2024-3-1` is refused). Both need a year of four
    // digits. A space or a capital `T` may follow the date, a small `t` or a further digit may
    // not. The day must exist in its month, which is why 29 February reads in 2024 and not in
    // 2023.
    const Case cases[] = {
        {"01.03.2024", MeanPeriod::kDay, march_first},
        {"1.3.2024", MeanPeriod::kDay, march_first},
        {"2024-03-01", MeanPeriod::kDay, march_first},
        {"  01.03.2024", MeanPeriod::kDay, march_first},
        {"01.03.2024 06:00", MeanPeriod::kDay, march_first},
        {"2024-03-01 06:00:00", MeanPeriod::kDay, march_first},
        {"2024-03-01T06:00:00", MeanPeriod::kDay, march_first},
        {"01.03.2024 0", MeanPeriod::kDay, march_first},  // a time the column layout cut
        {"29.02.2024", MeanPeriod::kDay, day_key(2024, 2, 29)},
        {"29.02.2023", MeanPeriod::kDay, 0},
        {"32.01.2024", MeanPeriod::kDay, 0},
        {"2024-02-30", MeanPeriod::kDay, 0},
        {"01.03.24", MeanPeriod::kDay, 0},
        {"24-03-01", MeanPeriod::kDay, 0},
        {"2024-3-1", MeanPeriod::kDay, 0},
        {"01.03.20241", MeanPeriod::kDay, 0},  // a digit after the year
        {"01.03.2024t06:00", MeanPeriod::kDay, 0},
        {"01,03,2024", MeanPeriod::kDay, 0},
        {"", MeanPeriod::kDay, 0},
        {"31.03.2024 23:45", MeanPeriod::kMonth, day_key(2024, 3, 15)},
        {"2024-03-01", MeanPeriod::kMonth, day_key(2024, 3, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(mean_group_key(c.date, c.period), c.key);
    }
    // The other direction, from key to text. The array holds just the characters, without a
    // closing zero, so the string is built from pointer and size. The year 987 shows that the year
    // is padded to four digits, as day and month are to two.
    std::array<char, kGroupDateLength> date{};
    write_group_date(day_key(987, 12, 5), date);
    EXPECT_EQ(std::string(date.data(), date.size()), "05.12.0987");
}

// Compares means without a tolerance: the sum is held exactly, rounded to a double once, then
// divided by the count. Each case needs its own pair of group and `WideSums`, and the same pair
// must go to `add_to_group` and to `group_mean`.
TEST(DayMeans, SumExactlyAndRoundOnce) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kLargest = std::numeric_limits<double>::max();
    struct Case {
        const char* label;
        std::vector<double> values;
        double mean;
    };
    // Most of these defeat a running sum. Doubles near 1e16 lie 2 apart, so 1e16 + 1 falls back to
    // 1e16 and both ones would be lost, where the exact sum is 1e16 + 2. The largest double added
    // twice would already be infinite before the third value brings it back. With only two of them
    // the sum itself is too large, and the mean is infinite although the largest double would be
    // their average, because the sum is rounded before it is divided.
    const Case cases[] = {
        // Summed one after the other the ten give 0.9999999999999999.
        {"ten tenths", std::vector<double>(10, 0.1), 0.1},
        {"small beside large", {1e16, 1.0, 1.0}, (1e16 + 2.0) / 3.0},
        {"cancelling far apart", {1e300, 1e-300, -1e300}, 1e-300 / 3.0},
        {"a narrow sum made wide", {123.25, 1e-200, -123.25}, 1e-200 / 3.0},
        {"the largest, twice and back", {kLargest, kLargest, -kLargest}, kLargest / 3.0},
        {"beyond the largest", {kLargest, kLargest}, kInfinity},
        {"an infinity", {1.0, -kInfinity}, -kInfinity},
        {"negative zeros", {-0.0, -0.0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MeanGroup group = empty_group(1);
        WideSums wide;
        for (const double value : c.values)
            add_to_group(group, value, wide);
        const double mean = group_mean(group, wide);
        EXPECT_EQ(mean, c.mean);
        // `EXPECT_EQ` takes -0.0 and 0.0 as equal, so the sign needs a check of its own. It
        // matters for the two negative zeros, whose mean is expected as +0.0, while adding them as
        // doubles gives -0.0.
        EXPECT_EQ(std::signbit(mean), std::signbit(c.mean));
    }
    // Infinities of both signs have no sum. This case stands outside the table because NaN is
    // unequal to everything, itself included, and so `EXPECT_EQ` could not test it.
    MeanGroup both = empty_group(1);
    WideSums wide;
    add_to_group(both, kInfinity, wide);
    add_to_group(both, -kInfinity, wide);
    EXPECT_TRUE(std::isnan(group_mean(both, wide)));
}

// Values of one binade and both signs, as a logger's readings are: their exact sum needs at
// most 64 bits, so a long double adds them exactly, and its rounding to a double is the one
// rounding the mean takes.
TEST(DayMeans, SumsMatchAnExactReferenceWithCarriesAndBorrows) {
    // The fixed seed repeats the same engine output on every run. The values drawn through the
    // distribution may still differ between standard libraries, as the standard does not fix its
    // algorithm.
    std::mt19937_64 random(7);
    // The range carries the exactness of the reference: a double from 16 to 32 is a multiple of
    // 2^-48, and 500 of them stay below 16000, less than 2^14, so 62 bits hold each partial sum. A
    // wider range, more values or a `long double` no wider than a double would make the reference
    // itself round.
    std::uniform_real_distribution<double> magnitude(16.0, 32.0);
    for (int trial = 0; trial < 300; ++trial) {
        const auto count = static_cast<int>(random() % 500) + 1;
        MeanGroup group = empty_group(1);
        WideSums wide;
        long double exact = 0.0L;
        for (int k = 0; k < count; ++k) {
            // About a third of the values are negative, so the sum moves both up and down and can
            // change its sign on the way.
            const double value = (random() % 3 == 0 ? -1.0 : 1.0) * magnitude(random);
            add_to_group(group, value, wide);
            exact += static_cast<long double>(value);
        }
        // Narrowed to a double before the division, in the same order as the mean under test.
        // Dividing in `long double` first could give another last bit.
        const double sum = static_cast<double>(exact);
        ASSERT_EQ(group_mean(group, wide), (sum == 0.0 ? 0.0 : sum) / count) << trial;
    }
}

// Adds days out of order and some twice: eight readings become six groups, with days 3 and 9
// counting two each. `groups()` has to give them by ascending key, whatever the order of adding.
TEST(DayMeans, HeldGroupsComeInDateOrder) {
    HeldGroups held;
    WideSums wide;
    for (const std::int32_t day : {5, 3, 9, 3, 1, 7, 9, 4})
        held.add(day_key(2024, 3, day), static_cast<double>(day), wide);
    std::vector<std::int32_t> days;
    std::vector<std::int32_t> counts;
    for (const MeanGroup& group : held.groups()) {
        // Relies on `day_key` keeping the day of the month in its lowest five bits, enough for 31.
        // A change to the key's layout has to be followed here.
        days.push_back(group.group_key() & 0x1F);
        counts.push_back(group.count);
    }
    EXPECT_EQ(days, (std::vector<std::int32_t>{1, 3, 4, 5, 7, 9}));
    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 1, 1, 1, 2}));
}

// The readings of a row-layout file for the example's points, a line each.
std::string row_file(const std::vector<std::string>& lines) {
    // The header names four columns, but the rows passed in may stop after the value and leave the
    // remark out. Lines end in CR LF, as in the expected outputs.
    std::string text = "Messstelle;Datum;Wert;Bemerkung\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Follows directly on the last value line of the last block, whose own line end is already written
// by `block`.
constexpr const char* kTrailer = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// One point's part of the expected time series: an empty line, the node line, then a line for each
// mean. In those lines the value is right-aligned in ten characters straight after the date, so
// 1.50 has six spaces before it and 10.50 has five.
std::string block(const char* node_line, const std::vector<std::string>& lines) {
    std::string text = std::string("\r\n") + node_line + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// One input and what it must give. The options exclude the layout, which `expect_means` takes
// separately.
struct MeansCase {
    const char* label;
    std::string readings;
    std::vector<std::string> options;
    std::string time_series;  // after the header, before the trailer
    std::string summary;      // the last note
};

// The run on one file as a file on two threads with every part split, on one thread, and through
// a pipe: the same time series, batch list, report and notes each way.
void expect_means(const MeansCase& c, const std::vector<std::string>& layout) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::filesystem::path examples = KNOTPEG_EXAMPLES;
    dir.write("stamm.csv", read_file(examples / "stamm.csv"));
    dir.write("netz.net", read_file(examples / "netz.net"));
    dir.write("gang.csv", c.readings);
    // The readings file has to stay first, since the piped run replaces element 0 with the name of
    // its pipe.
    std::vector<std::string> arguments = {"gang.csv", "stamm.csv", "netz.net", "o.txt",
                                          "o.bzl",    "-prot",     "b.csv"};
    arguments.insert(arguments.end(), layout.begin(), layout.end());
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Collects everything a run leaves, in a fixed order the checks below index: 1 is the notes, 3
    // the time series, 4 the batch list. The files must be read before the next run starts, as
    // every run writes to the same names.
    const auto outputs = [&](const testing::RunResult& result) {
        return std::vector<std::string>{result.out,
                                        result.err,
                                        std::to_string(result.status),
                                        read_file(dir / "o.txt"),
                                        read_file(dir / "o.bzl"),
                                        read_file(dir / "b.csv")};
    };
    // Thresholds of one byte make even these tiny files large enough to be split, which they would
    // otherwise hardly be.
    Concurrency split;
    split.readings_bytes_for_two_parts = 1;
    split.readings_bytes_for_two_halves = 1;
    const std::vector<std::string> two =
        outputs(testing::run_in_process(dir.path(), arguments, split));
    EXPECT_EQ(two[3], "DATUM 24.10.1648\r\n" + c.time_series + kTrailer);
    // At least one note must have been written: without one `rfind` finds nothing, and `substr`
    // throws instead of giving an empty string.
    const std::string last_note = two[1].substr(two[1].rfind("Hinweis: "));
    EXPECT_EQ(last_note, c.summary);
    // Compares all six outputs, exit status and report included, with those of the split run.
    EXPECT_EQ(outputs(testing::run_in_process(dir.path(), arguments, one_thread())), two);
    std::vector<std::string> piped = arguments;
    piped[0] = "rohr";
    const std::vector<std::string> through_pipe =
        outputs(testing::run_with_pipe(dir.path(), "rohr", c.readings, piped));
    // For the pipe only the time series and the batch list are compared.
    EXPECT_EQ(through_pipe[3], two[3]);
    EXPECT_EQ(through_pipe[4], two[4]);
}

// Node number and point name as the example's master data and network pair them. If those files
// change, these lines change with them.
const char* const kBrunnen = "1108     # Brunnen 1";
const char* const kAuenweg = "1043     # GWM Auenweg";

TEST(Means, OfRowFilesInEveryOrder) {
    // Selects the row layout; without the option the column layout is read.
    const std::vector<std::string> rows = {"-typ", "2"};
    // The means must not depend on the order of the rows: in the case of dates going back, 1,00
    // and 3,00 of 01.03. stand apart and still give 2.00, and the days come out ascending. In the
    // case with unreadable dates the seven rows divide into two averaged values, (1 + 2) / 2 =
    // 1.50, one text, one missing value and three bad dates, of which the note quotes the first.
    // The word after `-mittel` is taken in capitals or small letters.
    const MeansCase cases[] = {
        {"logger readings, a day each",
         row_file({"Brunnen 1;01.03.2024 06:00;1,00", "Brunnen 1;01.03.2024 18:00;2,00",
                   "Brunnen 1;02.03.2024 00:00;4,25", "GWM Auenweg;01.03.2024 00:15;7,5"}),
         {"-mittel", "tag"},
         block(kBrunnen, {"01.03.2024      1.50", "02.03.2024      4.25"}) +
             block(kAuenweg, {"01.03.2024      7.50"}),
         "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
         "4 Messwerte zu 3 Tagesmitteln zusammengefasst.\n"},
        {"every form of a date",
         row_file({"Brunnen 1;2024-03-01 06:00:00;1,00", "Brunnen 1;1.3.2024;2,00",
                   "Brunnen 1;  01.03.2024;3,00", "Brunnen 1;2024-03-02T00:00;5,00"}),
         {"-mittel", "Tag"},
         block(kBrunnen, {"01.03.2024      2.00", "02.03.2024      5.00"}),
         "Hinweis: 1 von 1 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
         "4 Messwerte zu 2 Tagesmitteln zusammengefasst; 1 Messstelle mit Auffaelligkeiten.\n"},
        {"dates that go back",
         row_file({"Brunnen 1;03.03.2024;3,00", "Brunnen 1;01.03.2024;1,00",
                   "Brunnen 1;02.03.2024;2,00", "Brunnen 1;01.03.2024;3,00",
                   "GWM Auenweg;05.03.2024;1,00", "GWM Auenweg;06.03.2024;2,00"}),
         {"-mittel", "tag"},
         block(kBrunnen, {"01.03.2024      2.00", "02.03.2024      2.00", "03.03.2024      3.00"}) +
             block(kAuenweg, {"05.03.2024      1.00", "06.03.2024      2.00"}),
         "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
         "6 Messwerte zu 5 Tagesmitteln zusammengefasst; 1 Messstelle mit Auffaelligkeiten.\n"},
        {"points that interleave",
         row_file({"Brunnen 1;01.03.2024 00:00;1,00", "GWM Auenweg;01.03.2024 00:00;10,00",
                   "Brunnen 1;01.03.2024 12:00;2,00", "GWM Auenweg;01.03.2024 12:00;11,00",
                   "Brunnen 1;02.03.2024 00:00;3,00", "GWM Auenweg;02.03.2024 00:00;12,00"}),
         {"-mittel", "tag"},
         block(kBrunnen, {"01.03.2024      1.50", "02.03.2024      3.00"}) +
             block(kAuenweg, {"01.03.2024     10.50", "02.03.2024     12.00"}),
         "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
         "6 Messwerte zu 4 Tagesmitteln zusammengefasst.\n"},
        {"unreadable dates, text and missing values in a group",
         row_file({"Brunnen 1;01.03.2024;1,00", "Brunnen 1;32.01.2024;50,00",
                   "Brunnen 1;01.03.2024;trocken", "Brunnen 1;01.03.2024;-999",
                   "Brunnen 1;01.03.2024;2,00", "Brunnen 1;01.02.24;60,00",
                   "Brunnen 1;01.03.2024x;70,00"}),
         {"-fehlwert", "-999", "-mittel", "tag"},
         block(kBrunnen, {"01.03.2024      1.50"}),
         "Hinweis: 1 von 1 Messstellen geschrieben; 1 Wert mit Text statt Zahl uebersprungen, "
         "z. B. <Brunnen 1> <01.03.2024> <trocken>; 1 Fehlwert (-999) uebergangen; 2 Messwerte "
         "zu 1 Tagesmittel zusammengefasst; 3 Messwerte mit unlesbarem Datum nicht gemittelt, "
         "z. B. <Brunnen 1> <32.01.2024>; 1 Messstelle mit Auffaelligkeiten.\n"},
        {"months, to their middle",
         row_file({"Brunnen 1;01.03.2024;1,00", "Brunnen 1;31.03.2024 23:45;2,00",
                   "Brunnen 1;2024-04-01;3,00", "Brunnen 1;15.02.2024;4,00"}),
         {"-mittel", "MONAT"},
         block(kBrunnen, {"15.02.2024      4.00", "15.03.2024      1.50", "15.04.2024      3.00"}),
         "Hinweis: 1 von 1 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
         "4 Messwerte zu 3 Monatsmitteln zusammengefasst; 1 Messstelle mit Auffaelligkeiten.\n"},
    };
    for (const MeansCase& c : cases)
        expect_means(c, rows);
}

TEST(Means, OfTheColumnLayout) {
    // The empty cell of GWM Auenweg at 18:00 is no reading: three values of Brunnen 1 and two of
    // GWM Auenweg make the five in the note.
    const MeansCase c = {
        "columns with a time of day",
        "Datum;Brunnen 1;GWM Auenweg\r\n01.03.2024 06:00;1,00;5,00\r\n"
        "01.03.2024 18:00;2,00;\r\n2024-03-02;3,00;7,00\r\n",
        {"-mittel", "tag"},
        block(kBrunnen, {"01.03.2024      1.50", "02.03.2024      3.00"}) +
            block(kAuenweg, {"01.03.2024      5.00", "02.03.2024      7.00"}),
        "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
        "5 Messwerte zu 4 Tagesmitteln zusammengefasst; 2 Messstellen mit Auffaelligkeiten.\n"};
    expect_means(c, {});
    // Each reading weighs the same in a month: Brunnen 1 gives (1 + 2 + 3) / 3 = 2.00, whereas the
    // mean of its daily means, 1.50 and 3.00, would be 2.25.
    const MeansCase months = {
        "columns by month",
        c.readings,
        {"-mittel", "monat"},
        block(kBrunnen, {"15.03.2024      2.00"}) + block(kAuenweg, {"15.03.2024      6.00"}),
        "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
        "5 Messwerte zu 2 Monatsmitteln zusammengefasst; 2 Messstellen mit Auffaelligkeiten.\n"};
    expect_means(months, {});
}

// A day that the two parts of the count split: many readings on one day, so that the middle of
// the file falls inside it. The two halves of the pass split between points.
TEST(Means, OfADaySplitBetweenTheHalves) {
    std::vector<std::string> lines;
    // Equal numbers of 1,00 and 2,00 give 1.50 only if no reading is lost or counted twice where
    // the parts join. These are 400 of the file's 502 lines, which puts its middle among them. The
    // hour starts again at 0 after 23, which goes back in time but stays on the same day.
    for (int k = 0; k < 400; ++k)
        lines.push_back("Brunnen 1;01.03.2024 " + std::to_string(k % 24) + ":00;" +
                        (k % 2 == 0 ? "1,00" : "2,00"));
    lines.push_back("Brunnen 1;02.03.2024 00:00;9,00");
    // The values 0 to 99 add up to 4950, hence the mean of 49.50.
    for (int k = 0; k < 100; ++k)
        lines.push_back("GWM Auenweg;03.03.2024 06:00;" + std::to_string(k) + ",00");
    const MeansCase c = {"a day split",
                         row_file(lines),
                         {"-mittel", "tag"},
                         block(kBrunnen, {"01.03.2024      1.50", "02.03.2024      9.00"}) +
                             block(kAuenweg, {"03.03.2024     49.50"}),
                         ""};
    // The 501 readings are 400 and 1 of Brunnen 1 and 100 of GWM Auenweg.
    MeansCase with_summary = c;
    with_summary.summary =
        "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen; "
        "501 Messwerte zu 3 Tagesmitteln zusammengefasst.\n";
    expect_means(with_summary, {"-typ", "2"});

    // Dates descending, newest first as many exports write them: the groups held in both parts
    // of the count and joined.
    std::vector<std::string> newest_first;
    // Each day has 15 readings ending in ,25 and 15 ending in ,75, so its mean is the day's number
    // and a half: 20.50 for 20.03., 1.50 for 01.03.
    for (int k = 0; k < 600; ++k) {
        const int day = 20 - k / 30;  // 30 readings a day, 20.03. down to 01.03.
        newest_first.push_back("Brunnen 1;" + std::string(day < 10 ? "0" : "") +
                               std::to_string(day) + ".03.2024 06:00;" + std::to_string(day) + "," +
                               (k % 2 == 0 ? "25" : "75"));
    }
    // The second point descends as well, so the note counts both points as conspicuous. With these
    // two rows there are 602 readings and 20 + 2 means.
    newest_first.push_back("GWM Auenweg;02.03.2024;2,00");
    newest_first.push_back("GWM Auenweg;01.03.2024;1,00");
    std::vector<std::string> means;
    // Built ascending, against the order of the input, as the groups have to be sorted before they
    // are written.
    for (int day = 1; day <= 20; ++day) {
        std::string value = std::to_string(day) + ".50";
        means.push_back((day < 10 ? "0" : "") + std::to_string(day) + ".03.2024" +
                        std::string(10 - value.size(), ' ') + value);
    }
    expect_means(
        {"dates descending",
         row_file(newest_first),
         {"-mittel", "tag"},
         block(kBrunnen, means) + block(kAuenweg, {"01.03.2024      1.00", "02.03.2024      2.00"}),
         "Hinweis: 2 von 2 Messstellen geschrieben; 0 Werte mit Text statt Zahl "
         "uebersprungen; 602 Messwerte zu 22 Tagesmitteln zusammengefasst; 2 "
         "Messstellen mit Auffaelligkeiten.\n"},
        {"-typ", "2"});
}

TEST(Means, RefuseAnUnknownWordAndRunsWithoutOneAsBefore) {
    TempDir dir;
    const std::string examples = KNOTPEG_EXAMPLES;
    const std::vector<std::string> files = {examples + "/gang_zeilen.csv",
                                            examples + "/stamm.csv",
                                            examples + "/netz.net",
                                            "o.txt",
                                            "o.bzl",
                                            "-typ",
                                            "2"};
    const auto with = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = files;
        arguments.insert(arguments.end(), options.begin(), options.end());
        return testing::run_knotpeg(dir.path(), arguments);
    };
    // The last `-mittel` decides: the message names `tag ` and not `woche`. The word is not
    // trimmed, so the trailing space makes it unknown and shows up as a double space in the
    // message.
    const testing::RunResult unknown = with({"-mittel", "woche", "-mittel", "tag "});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "\nNichts geschrieben: -mittel tag  ist unbekannt (tag oder monat).\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
    const testing::RunResult plain = with({});
    // Read before the next run, which overwrites the same file.
    const std::string written = read_file(dir / "o.txt");
    // As the last argument, `-mittel` has no word after it. The run then goes on without averaging
    // and differs from the plain one just by the extra note in front.
    const testing::RunResult without_word = with({"-mittel"});
    EXPECT_EQ(without_word.status, 0);
    EXPECT_EQ(read_file(dir / "o.txt"), written);
    EXPECT_EQ(without_word.out, plain.out);
    EXPECT_EQ(without_word.err, "Hinweis: <-mittel> ohne Wert wird uebergangen.\n" + plain.err);
}

TEST(Means, RefuseWhereNoDateReadsAsADay) {
    TempDir dir;
    const std::filesystem::path examples = KNOTPEG_EXAMPLES;
    dir.write("stamm.csv", read_file(examples / "stamm.csv"));
    dir.write("netz.net", read_file(examples / "netz.net"));
    // One day that does not exist and one year of two digits: both readings count as unreadable,
    // so the only point has no mean left and the whole run is refused.
    dir.write("gang.csv", row_file({"Brunnen 1;32.01.2024;1,00", "Brunnen 1;1.3.24;2,00"}));
    const testing::RunResult result =
        testing::run_knotpeg(dir.path(), {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl",
                                          "-typ", "2", "-mittel", "tag", "-prot", "b.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "\nNichts geschrieben: kein Datum in <gang.csv> ist lesbar (TT.MM.JJJJ oder "
              "JJJJ-MM-TT).\n");
    EXPECT_EQ(result.err,
              "Hinweis: 0 von 1 Messstellen geschrieben; nicht geschrieben: 1 kein lesbares "
              "Datum; 0 Werte mit Text statt Zahl uebersprungen; 2 Messwerte mit unlesbarem Datum "
              "nicht gemittelt, z. B. <Brunnen 1> <32.01.2024>.\n");
    // The report is written even though the run is refused, and tells why the point is absent. It
    // counts the two readings, but mean, first and last date, minimum and maximum stay empty.
    EXPECT_EQ(read_file(dir / "b.csv"),
              "Messstelle;Rechtswert;Hochwert;Messwerte;Mittel;Knoten;Abstand;Status;Erstes "
              "Datum;Letztes Datum;Minimum;Maximum;Auffaelligkeiten;Hinweis\r\n"
              "Brunnen 1;3561249,28;5932679,70;2;;1108;63,94;kein lesbares Datum;;;;;;\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
}

}  // namespace
}  // namespace knotpeg
