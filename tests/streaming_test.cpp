// Readings in the row layout from a regular file are counted first and read again while the
// outputs are written; from a pipe they are copied while counted and the copy is read again, or
// kept in memory where no copy can be made. All must write the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "knotpeg/input/read_ahead.hpp"
#include "knotpeg/input/readings.hpp"
#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/platform/files.hpp"
#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::read_file;
using testing::TempDir;

const std::string kMaster = "x;y;art;name\n1;1;G;A\n2;2;G;B\n500;500;G;Fern\n3;3;G;Leer\n";
const std::string kNetwork =
    "KOOR\n     7       1.0       1.0     8       2.0       2.0\n"
    "     0       3.0       3.0\n";

// Everything a run shows: console, notes, status and the three files it writes.
struct Observed {
    std::string out;
    std::string err;
    int status = 0;
    std::string time_series, batch_list, report;
    bool operator==(const Observed&) const = default;
};

// A refusal and a note name the readings as given: a run on the pipe gang.fifo as if it had read
// gang.csv.
Observed& renamed_readings(Observed& observed) {
    for (std::string* text : {&observed.out, &observed.err}) {
        for (auto at = text->find("<gang.fifo>"); at != std::string::npos;
             at = text->find("<gang.fifo>", at)) {
            text->replace(at, 11, "<gang.csv>");
        }
    }
    return observed;
}
Observed renamed_readings(Observed&& observed) {
    return renamed_readings(observed);
}

Observed observe(const TempDir& dir, const testing::RunResult& result) {
    const auto file = [&](const char* name) {
        return std::filesystem::exists(dir / name) ? read_file(dir / name) : std::string("-");
    };
    return {result.out,    result.err,    result.status,
            file("o.txt"), file("o.bzl"), file("bericht.csv")};
}

const std::vector<std::string> kArguments = {
    "gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-typ",       "2",
    "-dist",    "100",       "-offset",  "10",    "-prot", "bericht.csv"};

// The readings kept in memory: given to the run as text, not as a file, so that they are neither
// counted nor copied.
Observed in_memory_run(const TempDir& dir, const std::string& readings,
                       const std::vector<std::string>& arguments = kArguments) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::vector<const char*> argv = {"knotpeg"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    const RunSettings settings = parse_options(static_cast<int>(argv.size()), argv.data());
    RunFiles files;
    files.readings = {"gang.csv", nullptr, readings};
    files.master_data = {"stamm.csv", "stamm.csv", {}};
    files.network = {"netz.net", "netz.net", {}};
    files.time_series.label = files.time_series.path = "o.txt";
    files.batch_list.label = files.batch_list.path = "o.bzl";
    files.report.label = files.report.path = settings.report_path;
    char* out = nullptr;
    std::size_t out_size = 0;
    std::FILE* console = open_memstream(&out, &out_size);
    testing::RunResult result;
    result.status = run_on_files(std::move(files), settings, console);
    std::fclose(console);
    result.out.assign(out, out_size);
    std::free(out);
    std::filesystem::current_path(before);
    Observed observed = observe(dir, result);
    observed.err = "-";  // no notes asked for
    return observed;
}

// About 5 MB of readings, large enough to be counted in two parts: point A for the first
// `a_share` of the file, then B, with `insert` put in at `at` (a share of the file's size).
std::string large_readings(double a_share, const std::string& insert = "", double at = 0.0,
                           const char* line_end = "\n") {
    constexpr std::size_t kSize = 5u << 20;
    std::string text = std::string("Name;Datum;Wert") + line_end;
    bool inserted = insert.empty();
    for (int i = 0; text.size() < kSize; ++i) {
        if (!inserted && text.size() >= at * kSize) {
            text += insert;
            inserted = true;
        }
        text += (text.size() < a_share * kSize ? "A;" : "B;") + std::to_string(10 + i % 18) +
                ".01.2000;" + std::to_string(i % 997) + "," + std::to_string(i % 7) + line_end;
    }
    return text;
}

// About 5 MB of readings whose points take turns line by line: A, B, Leer, Fern, A, ...
std::string interleaved_readings() {
    constexpr std::size_t kSize = 5u << 20;
    const char* const names[] = {"A;", "B;", "Leer;", "Fern;"};
    std::string text = "Name;Datum;Wert\n";
    for (int i = 0; text.size() < kSize; ++i) {
        text += names[i % 4] + std::to_string(10 + i / 4 % 18) + ".01.2000;" +
                std::to_string(i % 997) + "," + std::to_string(i % 7) + "\n";
    }
    return text;
}

// `text` with each line of `inserts` put in at the first line start from its share of the size.
std::string with_lines_at(std::string text,
                          const std::vector<std::pair<double, std::string>>& inserts) {
    const std::size_t size = text.size();
    for (auto at = inserts.rbegin(); at != inserts.rend(); ++at) {
        const std::size_t start = text.find('\n', static_cast<std::size_t>(at->first * size)) + 1;
        text.insert(start, at->second);
    }
    return text;
}

const std::string k40 = "Grundwassermessstelle Riedgraben Nord 12";  // 40 characters

TEST(Streaming, WritesWhatTheInMemoryPathWrites) {
    const std::string long_name(3000, 'N');
    const std::string missing_and_thousands =
        "A;01.01.2000;-9999\nB;01.01.2000;1.234.567,5\nB;02.01.2000;\"-9.999,00\"\n";
    const struct {
        const char* label;
        std::string readings;
        int status = 0;  // 1: no point to write
        std::vector<std::string> options = {};
    } cases[] = {
        {"repeated names, skipped lines, text and comma values",
         "Name;Datum;Wert\nA;01.01.2000;1,5\nkeine Daten\nB;01.01.2000;x\nB;02.01.2000;2\n"
         "A;03.01.2000;3;Bemerkung\nFern;01.01.2000;9\nLeer;01.01.2000;\nLeer;02.01.2000;n.b.\n"},
        {"a line longer than 2047 characters is read in pieces",
         "h\nA;01.01.2000;1\n" + long_name + ";01.01.2000;2\n" + "A;02.01.2000;3\n"},
        {"0x1A ends the file", "h\nA;01.01.2000;1\nB;01.01.2000;2\x1A\nA;02.01.2000;3\n"},
        {"a short line ends the data", "h\nA;01.01.2000;1\n\nB;01.01.2000;2\n"},
        {"NUL in a date", std::string("h\nA;01.0\0.2000;1\n", 18)},
        {"CR LF across block boundaries", large_readings(0.5, "", 0.0, "\r\n")},
        {"a point whose lines run across the middle", large_readings(0.6)},
        {"a byte order mark before the header", "\xEF\xBB\xBF" + large_readings(0.6)},
        {"0x1A before the middle", large_readings(0.3, "\x1A", 0.4)},
        {"0x1A after the middle", large_readings(0.3, "\x1A", 0.7)},
        {"a short line before the middle", large_readings(0.3, "\n", 0.45)},
        {"a short line after the middle", large_readings(0.3, "\n", 0.55)},
        {"a line of 200,000 characters around the middle",
         large_readings(0.7, std::string(200000, 'N') + ";01.01.2000;5\n", 0.49)},
        {"header only", "Name;Datum;Wert\n", 1},
        {"empty file", "", 1},
        {"sorted by date",
         "h\nA;01.01.2000;1\nB;01.01.2000;2\nFern;01.01.2000;3\nA;02.01.2000;4\nB;02.01.2000;5\n"
         "Fern;02.01.2000;6\n"},
        {"a first block without a number, a later one with",
         "h\nA;01.01.2000;n.b.\nB;01.01.2000;2\nA;02.01.2000;3e5\nB;02.01.2000;1e300\n"},
        {"points taking turns, across the middle", interleaved_readings()},
        {"readings appended for a point split around the middle",
         large_readings(0.6) + "A;01.01.2001;7\nB;01.01.2001;8\nA;02.01.2001;-1234567,891\n"},
        {"a point that comes back after the middle", large_readings(0.4,
                                                                    "Leer;01.01.2000;1\n"
                                                                    "A;01.01.2000;2\n",
                                                                    0.7)},
        {"names that are one when cut, after the middle",
         large_readings(0.6, k40 + "a;01.01.2000;1\nB;01.01.2000;2\n" + k40 + "b;01.01.2000;3\n",
                        0.7),
         1},
        {"a clash across the middle before one in the second part",
         with_lines_at(large_readings(0.6), {{0.3, k40 + "a;01.01.2000;1\n"},
                                             {0.6, k40 + "b;01.01.2000;1\n"},
                                             {0.7, "X" + k40 + "a;01.01.2000;1\n"},
                                             {0.8, "X" + k40 + "b;01.01.2000;1\n"}}),
         1},
        {"missing-value codes and thousands points in both parts, noted",
         with_lines_at(large_readings(0.6),
                       {{0.3, missing_and_thousands}, {0.8, missing_and_thousands}})},
        {"missing-value codes and thousands points in both parts, passed over",
         with_lines_at(large_readings(0.6),
                       {{0.3, missing_and_thousands}, {0.8, missing_and_thousands}}),
         0,
         {"-fehlwert", "-9999"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("stamm.csv", kMaster);
        dir.write("netz.net", kNetwork);
        dir.write("gang.csv", c.readings);
        std::vector<std::string> arguments = kArguments;
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const testing::RunResult run = testing::run_knotpeg(dir.path(), arguments);
        // No progress line where there is no terminal: only notes.
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << c.label;
        EXPECT_EQ(run.err.substr(0, 9), "Hinweis: ") << c.label;
        const Observed streamed = observe(dir, run);
        std::vector<std::string> from_pipe = arguments;
        from_pipe[0] = "gang.fifo";
        Observed in_memory =
            observe(dir, testing::run_with_pipe(dir.path(), "gang.fifo", c.readings, from_pipe));
        renamed_readings(in_memory);
        EXPECT_EQ(streamed.status, c.status) << c.label;
        EXPECT_TRUE(streamed == in_memory) << c.label << "\n"
                                           << streamed.out << "\n---\n"
                                           << in_memory.out;
        // Counting in one part and formatting where the lines are cut: the same bytes.
        const Observed one_thread =
            observe(dir, testing::run_in_process(dir.path(), arguments, knotpeg::one_thread()));
        EXPECT_TRUE(one_thread == streamed) << c.label;
        Observed kept = in_memory_run(dir, c.readings, arguments);
        kept.err = streamed.err;
        EXPECT_TRUE(kept == streamed) << c.label << "\n" << kept.out;
    }
}

// The value field rounds twice: to 17 significant digits, then to two decimals. Every path writes
// it so, whether it writes from the digits or from the double.
TEST(Streaming, WritesTheValueFieldWithItsTwoRoundingsOnEveryPath) {
    const struct {
        const char* value;
        const char* field;
    } rows[] = {
        {"123456789012345678.5", "123456789012345680.00"},
        {"0.00499999999999999999", "      0.01"},
        {"2,675", "      2.67"},
        {"-0,004", "     -0.00"},
        {"1e22", "10000000000000000000000.00"},
        {"42,3", "     42.30"},
        {"99999999999999,99", "99999999999999.98"},
    };
    std::string readings = "Name;Datum;Wert\n";
    std::string expected = "\r\n17     # A\r\n";
    for (const auto& row : rows) {
        readings += std::string("A;01.01.2000;") + row.value + "\n";
        expected += std::string("01.01.2000") + row.field + "\r\n";
    }
    TempDir dir;
    dir.write("stamm.csv", kMaster);
    dir.write("netz.net", kNetwork);
    dir.write("gang.csv", readings);
    const Observed streamed = observe(dir, testing::run_knotpeg(dir.path(), kArguments));
    EXPECT_NE(streamed.time_series.find(expected), std::string::npos) << streamed.time_series;
    const Observed one_thread =
        observe(dir, testing::run_in_process(dir.path(), kArguments, knotpeg::one_thread()));
    EXPECT_EQ(one_thread.time_series, streamed.time_series);
    EXPECT_EQ(in_memory_run(dir, readings).time_series, streamed.time_series);
}

TEST(Streaming, CountsInTwoPartsWithAndWithoutASecondThreadAsInOne) {
    // In both parts: a value that is text, dates cut, usual missing-value codes and numbers with
    // thousands points; the earlier part's examples are the ones kept.
    const std::string text =
        with_lines_at(large_readings(0.6, "B;01.01.2000;n.b.\n", 0.2),
                      {{0.3, "A;01.01.2000 12:00;1.234,5\nA;02.01.2000;-9999\n"},
                       {0.55, "A;07.01.2000 07:00;5\n"},
                       {0.7, "B;03.01.2000 06:00;9.876,5\nB;04.01.2000;-9999\nB;05.01.2000;999\n"},
                       {0.8, "B;06.01.2000 18:00;n.b.\n"}});
    for (const double share : {0.1, 0.5, 0.6, 0.9}) {
        const std::size_t split =
            text.find('\n', static_cast<std::size_t>(share * text.size())) + 1;
        MeasuringPointTable whole;
        whole.reading_room = time_series_room();
        TextInput input = open_text_input_from_memory(text);
        count_readings_row_layout(input, whole);
        for (const bool two_threads : {false, true}) {
            MeasuringPointTable parts;
            parts.reading_room = time_series_room();
            TextInput first = open_text_input_from_memory(std::string_view(text).substr(0, split));
            TextInput second = open_second_part_from_memory(std::string_view(text).substr(split));
            count_readings_row_layout(first, second, parts, two_threads);
            ASSERT_EQ(parts.points.size(), whole.points.size()) << share << two_threads;
            for (std::size_t i = 0; i < whole.points.size(); ++i) {
                const MeasuringPoint& part = parts.points[i];
                const MeasuringPoint& point = whole.points[i];
                EXPECT_EQ(part.name, point.name);
                EXPECT_EQ(part.reading_count, point.reading_count);
                EXPECT_EQ(part.text_bytes, point.text_bytes) << share << two_threads;
                EXPECT_EQ(part.dates_cut, point.dates_cut) << share << two_threads;
                EXPECT_EQ(part.first_cut_date, point.first_cut_date) << share << two_threads;
            }
            EXPECT_EQ(parts.skipped_values, whole.skipped_values) << share << two_threads;
            EXPECT_EQ(parts.skipped_values, 2u);
            EXPECT_EQ(parts.first_skipped_value->date, "01.01.2000");
            EXPECT_EQ(parts.thousands.count, 2u);
            EXPECT_EQ(parts.thousands.first_written, whole.thousands.first_written);
            EXPECT_EQ(parts.thousands.first_read_as, "1234,5");
            const auto& usual = parts.missing_values.usual;
            EXPECT_EQ(usual[1].count, 2u);  // -9999
            EXPECT_EQ(usual[1].date, whole.missing_values.usual[1].date) << share << two_threads;
            EXPECT_EQ(usual[1].date, "02.01.2000");
            EXPECT_EQ(usual[3].count, 0u);  // 9999
            EXPECT_EQ(usual[2].count, 0u);  // -999: 999 is none
        }
    }
}

// Readings of points P0, P1, ... in turn, each one's lines together, `counts[k]` of them for Pk:
// daily dates, a value that wanders, and at every 40th line of a point a date that is repeated,
// goes backwards, cannot be read or carries a time of day, so that each half finds some.
std::string grouped_readings(const std::vector<int>& counts) {
    std::string text = "Name;Datum;Wert\n";
    for (std::size_t k = 0; k < counts.size(); ++k) {
        for (int i = 0; i < counts[k]; ++i) {
            std::string date = std::to_string(1 + i % 28) + "." + std::to_string(1 + i / 28 % 12) +
                               "." + std::to_string(1990 + i / 336);
            if (i % 40 == 39) {
                const char* const odd[] = {"1.1.1990", "n.b.", "01.01.2000 12:00", "31.02.2000"};
                date = odd[(k + static_cast<std::size_t>(i) / 40) % 4];
            }
            text += "P" + std::to_string(k) + ";" + date + ";" +
                    std::to_string(static_cast<int>(k) * 10 + i % 13) + "," +
                    std::to_string(i % 100) + "\n";
        }
    }
    return text;
}

// Where the later half of a writing pass over `readings` in two halves would start: its first
// point, or -1 for a pass that runs whole.
std::int32_t later_half_of(const TempDir& dir, const Concurrency& concurrency) {
    MeasuringPointTable table;
    ReadingsSource source;
    source.layout = ReadingsLayout::kRows;
    source.concurrency = concurrency;
    source.file = open_input_file((dir / "gang.csv").c_str());
    TextInput input = open_text_input(source.file.get());
    read_readings(input, source, table);
    if (!open_for_writing_pass(source)) return -2;
    return later_half_start(source, table);
}

TEST(Streaming, WritesInTwoHalvesWhatOneThreadWrites) {
    Concurrency halves;
    halves.readings_bytes_for_two_halves = 1;  // every fixture large enough
    std::string master = "x;y;art;name\n";
    for (int k = 0; k < 12; ++k) {
        // P5 has no master data, P7 lies beyond the distance limit: neither is written.
        if (k == 5) continue;
        master += (k == 7 ? "500;500" : std::to_string(1 + k % 2) + ";1") + ";G;P" +
                  std::to_string(k) + "\n";
    }
    const std::vector<int> even(12, 400);
    const struct {
        const char* label;
        std::string readings;
        bool in_halves;
    } cases[] = {
        {"twelve points, the middle inside the sixth", grouped_readings(even), true},
        {"the middle inside a point that is not written",
         grouped_readings({100, 100, 100, 100, 100, 2000, 100, 100, 100, 100, 100, 100}), true},
        {"the first point across the middle", grouped_readings({5000, 10, 10, 10}), true},
        {"the middle in the last point: whole", grouped_readings({10, 10, 10, 5000}), false},
        {"the middle in the last but one point", grouped_readings({10, 10, 10, 5000, 1}), true},
        {"a point that comes back after the middle: whole",
         grouped_readings(even) + "P0;01.01.2001;1,00\n", false},
        {"points taking turns: whole",
         "Name;Datum;Wert\nP0;01.01.2000;1\nP1;01.01.2000;2\nP0;02.01.2000;3\n"
         "P1;02.01.2000;4\n",
         false},
        {"a short line before the middle: whole",
         with_lines_at(grouped_readings(even), {{0.3, "\n"}}), false},
        {"a single point: whole", grouped_readings({3000}), false},
    };
    const std::vector<std::string> arguments = {
        "gang.csv", "stamm.csv", "netz.net", "o.txt",       "o.bzl",    "-typ",        "2",
        "-dist",    "100",       "-prot",    "bericht.csv", "-ansicht", "ansicht.html"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        dir.write("stamm.csv", master);
        dir.write("netz.net", kNetwork);
        dir.write("gang.csv", c.readings);
        EXPECT_EQ(later_half_of(dir, halves) >= 0, c.in_halves);
        const auto run = [&](const Concurrency& concurrency) {
            const testing::RunResult result =
                testing::run_in_process(dir.path(), arguments, concurrency);
            return std::vector<std::string>{result.out,
                                            result.err,
                                            std::to_string(result.status),
                                            read_file(dir / "o.txt"),
                                            read_file(dir / "o.bzl"),
                                            read_file(dir / "bericht.csv"),
                                            read_file(dir / "ansicht.html")};
        };
        const std::vector<std::string> whole = run(one_thread());
        EXPECT_EQ(whole[2], "0");
        const std::vector<std::string> in_halves = run(halves);
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_TRUE(in_halves[i] == whole[i]) << "output " << i << "\n" << in_halves[i];
    }
}

// An output that writes down every reading it is handed: point, index within the point, stored
// and written date, value.
class RecordingConsumer final : public ReadingsConsumer {
  public:
    void take(const ReadingBatch& batch) override {
        for (std::size_t i = 0; i < batch.readings.size(); ++i) {
            const PointReading& reading = batch.readings[i];
            std::string value = std::to_string(value_of(reading));
            value.erase(value.find_last_not_of('0') + 1);
            seen.push_back(std::to_string(batch.point) + "#" +
                           std::to_string(batch.first_reading + static_cast<std::int64_t>(i)) +
                           " " + std::string(reading.date) + "|" +
                           std::string(reading.written_date) + " " + value);
        }
    }
    void all_points_done() override { seen.push_back("done"); }
    std::vector<std::string> seen;
};

TEST(Streaming, HandsEachReadingToTheOutputsWithItsPointIndexAndDates) {
    std::string text = "h\nA;01.03.2024 06:00;1\nB;01.03.2024;2\nA;01.03.2024 18:00;3,5\n";
    for (int day = 10; day < 30; ++day)  // a run of common lines, handed out in batches
        text += "B;" + std::to_string(day) + ".03.2024;4\n";
    text += std::string("A;02.0\0.2024;5\n", 15);
    MeasuringPointTable table;
    TextInput counting = open_text_input_from_memory(text);
    count_readings_row_layout(counting, table);
    ASSERT_EQ(table.points.size(), 2u);
    const std::vector<char> only_a = {1, 0};
    RecordingConsumer recorded;
    TextInput again = open_text_input_from_memory(text);
    EXPECT_TRUE(feed_counted_readings(again, table, only_a, recorded));
    const std::vector<std::string> expected = {
        "0#0 01.03.2024|01.03.2024 06:00 1.", "0#1 01.03.2024|01.03.2024 18:00 3.5",
        "0#2 02.0|" + std::string("02.0\0.2024", 10) + " 5.", "done"};
    EXPECT_EQ(recorded.seen, expected);
    const std::vector<char> both = {1, 1};
    RecordingConsumer all;
    TextInput third = open_text_input_from_memory(text);
    EXPECT_TRUE(feed_counted_readings(third, table, both, all));
    ASSERT_EQ(all.seen.size(), 3u + 21u + 1u);
    EXPECT_EQ(all.seen[1], "1#0 01.03.2024|01.03.2024 2.");
    EXPECT_EQ(all.seen[22], "1#20 29.03.2024|29.03.2024 4.");
}

// A file whose reading fails with EIO once `fail_at` bytes are read (at its end: instead of the
// end of the file).
class FailingFile {
  public:
    FailingFile(std::string text, std::size_t fail_at) : text_(std::move(text)), fail_at_(fail_at) {
        file_ = fopencookie(this, "r", {&FailingFile::read, nullptr, nullptr, nullptr});
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~FailingFile() { std::fclose(file_); }
    FailingFile(const FailingFile&) = delete;
    FailingFile& operator=(const FailingFile&) = delete;
    std::FILE* get() const { return file_; }

  private:
    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
        auto& self = *static_cast<FailingFile*>(cookie);
        if (self.at_ >= self.fail_at_) {
            errno = EIO;
            return -1;
        }
        const std::size_t count = std::min(size, self.fail_at_ - self.at_);
        std::memcpy(buffer, self.text_.data() + self.at_, count);
        self.at_ += count;
        return static_cast<ssize_t>(count);
    }
    std::string text_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
    std::FILE* file_ = nullptr;
};

TEST(Streaming, ReadErrorsInEitherPassAndEitherPartFailTheRead) {
    const std::string text = large_readings(0.6);
    const std::size_t split = text.find('\n', text.size() / 2) + 1;
    const std::string first_part = text.substr(0, split);
    const std::string second_part = text.substr(split);
    MeasuringPointTable counted;
    counted.reading_room = time_series_room();
    TextInput whole = open_text_input_from_memory(text);
    count_readings_row_layout(whole, counted);
    for (const bool two_threads : {false, true}) {
        for (const std::size_t fail_at : {second_part.size() / 3, second_part.size()}) {
            MeasuringPointTable table;
            TextInput first = open_text_input_from_memory(first_part);
            FailingFile failing(second_part, fail_at);
            TextInput second = open_second_part(failing.get());
            count_readings_row_layout(first, second, table, two_threads);
            EXPECT_TRUE(first.read_failed) << "count, second part, at " << fail_at;
        }
        for (const std::size_t fail_at : {first_part.size() / 3}) {
            MeasuringPointTable table;
            FailingFile failing(first_part, fail_at);
            TextInput first = open_text_input(failing.get());
            TextInput second = open_text_input_from_memory(second_part);
            count_readings_row_layout(first, second, table, two_threads);
            EXPECT_TRUE(first.read_failed) << "count, first part, at " << fail_at;
        }
        // The writing pass: an error anywhere, also where the end of the file would be.
        for (const std::size_t fail_at : {text.size() / 2, text.size()}) {
            FailingFile failing(text, fail_at);
            TextInput again = open_text_input(failing.get());
            const WriteResult written = write_outputs_from(counted, 0, &again, File(std::tmpfile()),
                                                           File(std::tmpfile()), two_threads);
            EXPECT_FALSE(written.readings_matched) << "writing pass, at " << fail_at;
        }
    }
}

// An output whose one write that starts at `fail_at` bytes or later fails with ENOSPC; the writes
// before and after it succeed, so that only that block is lost.
class FlakyOutput {
  public:
    explicit FlakyOutput(std::size_t fail_at) : fail_at_(fail_at) {
        file_ = fopencookie(this, "w", {nullptr, &FlakyOutput::write, nullptr, nullptr});
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    FlakyOutput(const FlakyOutput&) = delete;
    FlakyOutput& operator=(const FlakyOutput&) = delete;
    std::FILE* release() { return file_; }  // the writer closes it

  private:
    static ssize_t write(void* cookie, const char*, std::size_t size) {
        auto& self = *static_cast<FlakyOutput*>(cookie);
        if (!self.failed_ && self.at_ >= self.fail_at_) {
            self.failed_ = true;
            errno = ENOSPC;
            // A cookie's write reports an error by writing nothing: glibc takes a -1 for a count
            // and reads past the caller's buffer.
            return 0;
        }
        self.at_ += size;
        return static_cast<ssize_t>(size);
    }
    std::size_t fail_at_;
    std::size_t at_ = 0;
    bool failed_ = false;
    std::FILE* file_ = nullptr;
};

TEST(Streaming, AWriteErrorInAnyBlockFailsTheTimeSeries) {
    const std::string text = large_readings(0.6);
    MeasuringPointTable counted;
    counted.reading_room = time_series_room();
    TextInput whole = open_text_input_from_memory(text);
    count_readings_row_layout(whole, counted);
    for (std::size_t i = 0; i < counted.points.size(); ++i) {
        counted.points[i].has_master_data = 1;
        counted.points[i].node_index = static_cast<std::int32_t>(i);
        counted.points[i].node_number = static_cast<std::int32_t>(i + 1);
    }
    // The blocks in the middle go to the second thread; the first and the last do not.
    for (const bool two_threads : {false, true}) {
        for (const std::size_t fail_at : {std::size_t{0}, std::size_t{3} << 19}) {
            FlakyOutput time_series(fail_at);
            TextInput again = open_text_input_from_memory(text);
            const WriteResult written = write_outputs_from(
                counted, 0, &again, File(time_series.release()), File(std::tmpfile()), two_threads);
            EXPECT_TRUE(written.readings_matched);
            EXPECT_FALSE(written.time_series_written)
                << "at " << fail_at << (two_threads ? ", two threads" : ", one thread");
        }
    }
}

TEST(Streaming, ReadsAPipeThroughACopyBesideTheTimeSeries) {
    TempDir dir;
    dir.write("stamm.csv", kMaster);
    dir.write("netz.net", kNetwork);
    std::string readings = "Name;Datum;Wert\n";
    for (int i = 0; readings.size() < (40u << 20); ++i)
        readings += (readings.size() < (10u << 20) ? "A;" : "B;") + std::to_string(10 + i % 18) +
                    ".01.2000;1,5\n";
    dir.write("gang.csv", readings);
    const Observed from_file = observe(dir, testing::run_knotpeg(dir.path(), kArguments));
    std::vector<std::string> from_pipe = kArguments;
    from_pipe[0] = "gang.fifo";
    const auto piped = testing::run_with_pipe(dir.path(), "gang.fifo", readings, from_pipe);
    EXPECT_TRUE(renamed_readings(observe(dir, piped)) == from_file);
    // Kept in memory, 40 MB of readings would take more than 40 MB. (The sanitizer's own memory
    // is more than that.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(piped.peak_rss_kb, 30 * 1024);
#endif
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("knotpeg-"), std::string::npos)
            << entry.path();
    }
}

// The program that feeds the pipe fills it while the readings read so far are counted: the pipe
// holds 1 MB rather than the usual 64 KB where the system lets a process ask for that much.
TEST(Streaming, WidensThePipeItReadsTheReadingsFrom) {
#if defined(F_GETPIPE_SZ)
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* const reading_end = ::fdopen(ends[0], "rb");
    ASSERT_NE(reading_end, nullptr);
    const int before = ::fcntl(ends[0], F_GETPIPE_SZ);
    widen_pipe(reading_end);
    const int widened = ::fcntl(ends[0], F_GETPIPE_SZ);
    const int allowed = std::stoi(read_file("/proc/sys/fs/pipe-max-size"));
    EXPECT_GE(widened, std::min(allowed, 1 << 20));
    EXPECT_GE(widened, before);
    // A pipe that holds more already keeps its room (where this process may give it more).
    if (::fcntl(ends[0], F_SETPIPE_SZ, 2 << 20) >= 0) {
        widen_pipe(reading_end);
        EXPECT_EQ(::fcntl(ends[0], F_GETPIPE_SZ), 2 << 20);
    }
    std::fclose(reading_end);
    ::close(ends[1]);
#else
    GTEST_SKIP() << "no pipe sizes on this system";
#endif
}

// A pipe read ahead on a thread of its own hands out its bytes in order, in pieces of any size
// across its blocks, and copies every block it reads. Dropped early, it stops; a copy that cannot
// be written and a source that cannot be read are told.
TEST(Streaming, ReadsAPipeAheadAndCopiesItOnTheWay) {
    TempDir dir;
    std::string text;  // four blocks and a piece, no two stretches alike
    for (int i = 0; text.size() < (4u << 20) + 12345; ++i)
        text += std::to_string(i) + ';';
    dir.write("gang.csv", text);
    const std::string source_path = (dir.path() / "gang.csv").string();
    const std::string copy_path = (dir.path() / "kopie").string();
    const auto read_all = [](ReadAhead& ahead) {
        std::string read;
        std::vector<char> piece((std::size_t{3} << 19) + 7);
        const std::size_t sizes[] = {1, 1000, std::size_t{1} << 20, piece.size()};
        for (std::size_t k = 0;; ++k) {
            const std::size_t size = sizes[k % std::size(sizes)];
            const std::size_t got = ahead.read(piece.data(), size);
            read.append(piece.data(), got);
            if (got < size) return read;
        }
    };
    {
        File source = open_input_file(source_path.c_str());
        std::FILE* const copy = std::fopen(copy_path.c_str(), "wb");
        ReadAhead ahead(source.get(), copy);
        read_with_read_ahead(ahead, [&](bool ahead_runs) {
            ASSERT_TRUE(ahead_runs);
            EXPECT_TRUE(read_all(ahead) == text);
            char more = 0;
            EXPECT_EQ(ahead.read(&more, 1), 0u);
            EXPECT_FALSE(ahead.read_failed());
            EXPECT_FALSE(ahead.copy_failed());
        });
        std::fclose(copy);
        EXPECT_TRUE(read_file(copy_path) == text);
    }
    {
        File source = open_input_file(source_path.c_str());
        std::FILE* const copy = std::fopen(copy_path.c_str(), "wb");
        // Dropped after one byte: the read-ahead stops, and so does the helper's thread.
        ReadAhead ahead(source.get(), copy);
        read_with_read_ahead(ahead, [&](bool) {
            char first = 0;
            EXPECT_EQ(ahead.read(&first, 1), 1u);
        });
        std::fclose(copy);
    }
    {
        File source = open_input_file(source_path.c_str());
        std::FILE* const read_only = std::fopen(copy_path.c_str(), "rb");
        ReadAhead ahead(source.get(), read_only);
        read_with_read_ahead(ahead, [&](bool) {
            EXPECT_TRUE(read_all(ahead) == text);
            EXPECT_TRUE(ahead.copy_failed());
            EXPECT_FALSE(ahead.read_failed());
        });
        std::fclose(read_only);
    }
    {
        std::FILE* const folder = std::fopen(dir.path().c_str(), "rb");  // reading it fails
        ASSERT_NE(folder, nullptr);
        std::FILE* const copy = std::fopen(copy_path.c_str(), "wb");
        ReadAhead ahead(folder, copy);
        read_with_read_ahead(ahead, [&](bool) {
            EXPECT_EQ(read_all(ahead), "");
            EXPECT_TRUE(ahead.read_failed());
        });
        std::fclose(copy);
        std::fclose(folder);
    }
}

// A time series whose points interleave is written at the points' places: straight into a
// regular file, through a temporary file in TMPDIR for a pipe. Memory stays bounded either way.
TEST(Streaming, PlacesInterleavedPointsInAFileOrThroughATemporaryFile) {
    TempDir dir;
    dir.write("stamm.csv", kMaster);
    dir.write("netz.net", kNetwork);
    std::string readings = "Name;Datum;Wert\n";
    for (int i = 0; readings.size() < (40u << 20); ++i) {
        readings += "P" + std::to_string(i % 1000) + ";" + std::to_string(10 + i / 1000 % 18) +
                    ".01.2000;" + std::to_string(i % 997) + ",5\n";
    }
    std::string master = "x;y;art;name\n";
    for (int k = 0; k < 1000; ++k)
        master += std::to_string(k % 3) + ";1;G;P" + std::to_string(k) + "\n";
    dir.write("stamm.csv", master);
    dir.write("gang.csv", readings);
    const std::vector<std::string> to_file = {"gang.csv", "stamm.csv", "netz.net", "o.txt",
                                              "o.bzl",    "-typ",      "2"};
    const auto written = testing::run_knotpeg(dir.path(), to_file);
    ASSERT_EQ(written.status, 0) << written.out;
    const std::string time_series = read_file(dir / "o.txt");
    EXPECT_EQ(time_series.substr(0, 32), "DATUM 24.10.1648\r\n\r\n7     # P0\r\n");
    EXPECT_EQ(std::count(time_series.begin(), time_series.end(), '\n'),
              std::count(readings.begin(), readings.end(), '\n') + 1000 * 2 + 7);
    // Kept in memory, 40 MB of readings would take more than 40 MB.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(written.peak_rss_kb, 60 * 1024);
#endif

    // The time series through a pipe, read by a child into a file.
    TempDir temporary;
    const auto through_pipe = [&](const char* temporary_folder) {
        const auto fifo = dir / "o.fifo";
        std::filesystem::remove(fifo);
        mkfifo(fifo.c_str(), 0600);
        const pid_t reader = fork();
        if (reader == 0) {
            const int in = open(fifo.c_str(), O_RDONLY);
            const int out = open((dir / "piped.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            char buffer[65536];
            for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
                if (::write(out, buffer, static_cast<std::size_t>(got)) != got) break;
            }
            _exit(0);
        }
        setenv("TMPDIR", temporary_folder, 1);
        std::vector<std::string> to_pipe = to_file;
        to_pipe[3] = "o.fifo";
        const auto result = testing::run_knotpeg(dir.path(), to_pipe);
        unsetenv("TMPDIR");
        waitpid(reader, nullptr, 0);
        return result;
    };
    const auto piped = through_pipe(temporary.path().c_str());
    EXPECT_EQ(piped.status, 0) << piped.out;
    EXPECT_TRUE(read_file(dir / "piped.txt") == time_series);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    // No temporary file to be had: the time series fails, and nothing is replaced.
    const auto refused = through_pipe((temporary.path() / "fehlt").c_str());
    EXPECT_EQ(refused.out, "\nFehler beim Schreiben: <o.fifo>.\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(read_file(dir / "o.txt") == time_series);
}

// The readings are opened once: a file renamed over their name between the two passes is not
// read, and the outputs are those of the file counted.
TEST(Streaming, ReadsTheCountedFileWhenAnotherIsRenamedOverItsName) {
    const std::string readings = "h\nA;01.01.2000;1\nB;01.01.2000;2\nA;02.01.2000;3\n";
    const std::vector<std::string> arguments = {"gang.csv", "stamm.fifo", "netz.net", "o.txt",
                                                "o.bzl",    "-typ",       "2"};
    TempDir expected_dir;
    expected_dir.write("netz.net", kNetwork);
    expected_dir.write("gang.csv", readings);
    expected_dir.write("stamm.csv", kMaster);
    const std::vector<std::string> plain = {"gang.csv", "stamm.csv", "netz.net", "o.txt",
                                            "o.bzl",    "-typ",      "2"};
    const auto expected = testing::run_knotpeg(expected_dir.path(), plain);
    ASSERT_EQ(expected.status, 0);
    TempDir dir;
    dir.write("netz.net", kNetwork);
    dir.write("gang.csv", readings);
    const auto result = testing::run_with_pipe(dir.path(), "stamm.fifo", kMaster, arguments, [&] {
        dir.write("neu.csv", "h\nC;01.01.2000;9\n");
        std::filesystem::rename(dir / "neu.csv", dir / "gang.csv");
    });
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, expected.out);
    EXPECT_TRUE(read_file(dir / "o.txt") == read_file(expected_dir / "o.txt"));
    EXPECT_TRUE(read_file(dir / "o.bzl") == read_file(expected_dir / "o.bzl"));
}

TEST(Streaming, RefusesAReadingsFileThatChangedBetweenThePasses) {
    const std::string readings = "h\nA;01.01.2000;1\nB;01.01.2000;2\n";
    // The master data comes through a pipe: while the run waits for it, the readings have been
    // counted, and the file can be changed before it is read again.
    const std::vector<std::string> arguments = {"gang.csv", "stamm.fifo", "netz.net", "o.txt",
                                                "o.bzl",    "-typ",       "2"};
    const std::string refused = "\nFehler beim Lesen: <gang.csv>.\n";
    {
        TempDir dir;
        dir.write("netz.net", kNetwork);
        dir.write("gang.csv", readings);
        const auto result =
            testing::run_with_pipe(dir.path(), "stamm.fifo", kMaster, arguments,
                                   [&] { dir.write("gang.csv", readings + "A;02.01.2000;3\n"); });
        EXPECT_EQ(result.out, refused);
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
    }
    // Rewritten at the same size and keeping the time: caught while reading again.
    const std::string turns = ";01.01.2000;1\nB;01.01.2000;2\nA;02.01.2000;3\nB;02.01.2000;4\n";
    const struct {
        const char* label;
        std::string counted;
        std::string read_again;
        bool outputs_checked;
    } rewritten[] = {
        {"other points", readings, "h\nA;01.01.2000;1\nC;01.01.2000;2\n", false},
        // Points that interleave, each line written straight at its point's place: the same
        // points and counts, but a value whose line is longer than the one counted.
        {"a longer line where points interleave", "hhhhhhhhhhh\nA" + turns,
         "h\nA;01.01.2000;10000000000" + turns.substr(13), true},
    };
    for (const auto& c : rewritten) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.counted.size(), c.read_again.size());
        TempDir dir;
        dir.write("netz.net", kNetwork);
        const auto path = dir.write("gang.csv", c.counted);
        struct stat before {};
        stat(path.c_str(), &before);
        const auto result =
            testing::run_with_pipe(dir.path(), "stamm.fifo", kMaster, arguments, [&] {
                dir.write("gang.csv", c.read_again);
                const timespec times[2] = {before.st_atim, before.st_mtim};
                utimensat(AT_FDCWD, path.c_str(), times, 0);
            });
        EXPECT_EQ(result.out, refused);
        EXPECT_EQ(result.status, 1);
        if (c.outputs_checked) {
            EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
        }
    }
}

}  // namespace
}  // namespace knotpeg
