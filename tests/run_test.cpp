/*
 * Checks how option words become settings, notes or a refusal, which messages and status a
 * measuring point gets, how the point table keeps names and readings, and how a failing job ends a
 * run of two jobs. The option tests share one path: a list of words is put behind a program name
 * and five file names and handed to the function under test as argc and argv. Their cases stand in
 * local tables that a loop works through, with the words as the label of a failure. The tests of
 * the point table build it through its own functions and read it back, or catch its report in a
 * memory stream.
 */
#include "knotpeg/run/run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/core/point_status.hpp"

namespace knotpeg {
namespace {

// Calls `scanner(argc, argv)` with the options after a program name and five file names.
template <typename Scanner>
auto after_file_names(const std::vector<std::string>& options, Scanner&& scanner) {
    // These six words make the options start at argv[6].
    std::vector<std::string> words = {"knotpeg", "g", "s", "n", "t", "b"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<const char*> argv;
    // The pointers lead into words, so they are taken only after its last insertion, which could
    // have moved the strings. They end with this call: a result that points into argv must not be
    // read through afterwards. No null pointer closes the list, so the scanner has to go by argc.
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return scanner(static_cast<int>(argv.size()), argv.data());
}

RunSettings scan(const std::vector<std::string>& options) {
    return after_file_names(options, parse_options);
}

TEST(ParseOptions, ScansWordsByPrefixAndKeepsTheLastValue) {
    const struct {
        std::vector<std::string> options;
        // The number is wrapped into 32 bits: 4294967297 is 2^32 + 1 and gives 1. The option word
        // needs its full prefix, so "-offsetX" counts and "-offse" leaves the 0.
        std::int32_t offset;
        // Wrapped into 16 bits: 65537 is 2^16 + 1 and gives 1, the same as the default. "zwei" is
        // no number and leaves the default too.
        std::int16_t layout;
        // -1.0 is the value without the option. Both comma and point mark the fraction, so "1,5e2"
        // gives 150; "1e400" is beyond the range of a double and leaves the -1.0, as "abc" does.
        double distance;
    } cases[] = {
        {{}, 0, 1, -1.0},
        {{"-offset", "10", "-offset", "20"}, 20, 1, -1.0},
        {{"-offset", "-100"}, -100, 1, -1.0},
        {{"-offset", "4294967297"}, 1, 1, -1.0},
        {{"-offsetX", "5"}, 5, 1, -1.0},
        {{"-offse", "5"}, 0, 1, -1.0},
        {{"-typen", "2"}, 0, 2, -1.0},
        {{"-typ", "65537"}, 0, 1, -1.0},
        {{"-typ", "0"}, 0, 0, -1.0},
        {{"-typ", "-1"}, 0, -1, -1.0},
        {{"-typ", "zwei"}, 0, 1, -1.0},
        {{"-dist", "0"}, 0, 1, 0.0},
        {{"-dist", "50,5"}, 0, 1, 50.5},
        {{"-dist", "0,5"}, 0, 1, 0.5},
        {{"-dist", "1,5e2"}, 0, 1, 150.0},
        {{"-dist", "1e400"}, 0, 1, -1.0},
        {{"-dist", "-3"}, 0, 1, -3.0},
        {{"-dist", "abc"}, 0, 1, -1.0},
        {{"-typ"}, 0, 1, -1.0},                  // last word without value
        {{"-offset", "-typ", "3"}, 0, 3, -1.0},  // a value is examined as a word too
        {{"-dist", "-dist", "7"}, 0, 1, 7.0},
        {{"egal", "-typ", "2", "-dist"}, 0, 2, -1.0},
    };
    for (const auto& c : cases) {
        const RunSettings settings = scan(c.options);
        std::string label;
        for (const std::string& word : c.options)
            label += word + " ";
        EXPECT_EQ(settings.node_offset, c.offset) << label;
        EXPECT_EQ(settings.readings_layout, readings_layout_of(c.layout)) << label;
        // Checked apart from readings_layout_of, so that a mistake in that mapping cannot hide on
        // both sides: 1 alone means columns, while 0, -1, 2 and 3 do not.
        EXPECT_EQ(settings.readings_layout == ReadingsLayout::kColumns, c.layout == 1) << label;
        EXPECT_EQ(settings.max_distance, c.distance) << label;
        // Every row that sets a distance reads one; none reads -1.
        EXPECT_EQ(settings.distance_given, c.distance != -1.0) << label;
    }
}

std::string report_of(const MeasuringPointTable& table) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream allocates the buffer itself and sets text and size when it is flushed or closed,
    // so both variables must outlive it.
    std::FILE* out = open_memstream(&text, &size);
    report_unmatched(table, out);
    // Closing comes before the copy, because text and size are not settled until then; the buffer
    // stays with the caller, who has to free it.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

std::string notes_of(const std::vector<std::string>& options) {
    return after_file_names(options, option_notes);
}

TEST(OptionNotes, NameEveryWordTheScanPassesOver) {
    const struct {
        std::vector<std::string> options;
        // An empty string means that no note is due. A note quotes the part that was read as it
        // was written, so " 1,5 km" is reported as 1,5 with its comma. For wrapped numbers it
        // gives the result: 3000000000 - 2^32 is -1294967296, and 65538 - 2^16 is 2.
        std::string notes;
    } cases[] = {
        {{"-typ", "2", "-dist", "0,5", "-offset", "-7", "-prot", "p.csv", "-karte", "k.svg"}, ""},
        {{"-tpy", "2"},
         "Hinweis: <-tpy> ist keine Option und wird uebergangen.\n"
         "Hinweis: <2> ist keine Option und wird uebergangen.\n"},
        {{"-dist"}, "Hinweis: <-dist> ohne Wert wird uebergangen.\n"},
        {{"-typ", "zwei"},
         "Hinweis: <zwei> nach <-typ> ist keine Zahl; die Einstellung bleibt, wie sie war.\n"},
        // The value is an option word: it is scanned as one, as the settings show.
        {{"-offset", "-typ", "3"},
         "Hinweis: <-typ> nach <-offset> ist keine Zahl; die Einstellung bleibt, wie sie war.\n"},
        {{"-prot", "-typ", "3"}, ""},
        // Read only in part, or wrapped into 32 bits; a number followed by blanks is whole. A
        // whole number written as a fraction refuses the run instead (option_refusal).
        {{"-offset", "100.000"}, ""},
        {{"-offset", "100m"}, "Hinweis: -offset 100m wird als 100 gelesen.\n"},
        {{"-offset", "1."}, "Hinweis: -offset 1. wird als 1 gelesen.\n"},
        {{"-offset", "3000000000"}, "Hinweis: -offset 3000000000 wird als -1294967296 gelesen.\n"},
        {{"-offset", "-2147483648"}, ""},
        {{"-offset", "+12 "}, ""},
        {{"-typ", "1.5e3"}, ""},
        {{"-typ", "65538"}, "Hinweis: -typ 65538 wird als 2 gelesen.\n"},
        {{"-dist", "50m"}, "Hinweis: -dist 50m wird als 50 gelesen.\n"},
        {{"-dist", " 1,5 km"}, "Hinweis: -dist  1,5 km wird als 1,5 gelesen.\n"},
        {{"-dist", "1.5e3"}, ""},
        // -fehlwert reads thousands points too; -dist does not.
        {{"-fehlwert", "-9999m"}, "Hinweis: -fehlwert -9999m wird als -9999 gelesen.\n"},
        {{"-fehlwert", " -9.999,00 m"},
         "Hinweis: -fehlwert  -9.999,00 m wird als -9.999,00 gelesen.\n"},
        {{"-fehlwert", "-9.999,00"}, ""},
        {{"-dist", "1.500,5"}, "Hinweis: -dist 1.500,5 wird als 1.500 gelesen.\n"},
        {{"-fehlwert", "fehlt"},
         "Hinweis: <fehlt> nach <-fehlwert> ist keine Zahl; die Einstellung bleibt, wie sie "
         "war.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notes_of(c.options), c.notes) << c.options.front() << " " << c.options.back();
}

// A point counts as a thousands mark only where the whole form shows it: "-9.999,00" gives -9999,
// but "1.234" stays 1.234. The last of several codes wins.
TEST(ParseOptions, ReadsTheMissingValueCodeAsTheReadingsHaveIt) {
    const struct {
        std::vector<std::string> options;
        // Without the option, or with a word such as "n.b." that is no number, there is no code at
        // all, rather than a code of 0.
        std::optional<double> code;
    } cases[] = {
        {{}, std::nullopt},
        {{"-fehlwert", "-9999"}, -9999.0},
        {{"-fehlwert", "-9.999,00"}, -9999.0},
        {{"-fehlwert", "-9,5"}, -9.5},
        {{"-fehlwert", "1.234"}, 1.234},  // no thousands form: read as ever
        {{"-fehlwert", "n.b."}, std::nullopt},
        {{"-fehlwert", "1", "-fehlwert", "2"}, 2.0},
    };
    for (const auto& c : cases) {
        const RunSettings settings = scan(c.options);
        EXPECT_EQ(settings.missing_code, c.code) << c.options.size();
        // The text must be set exactly when the code is, so that either one tells whether a code
        // was given. Only the pointer is compared, as the words are gone by now.
        EXPECT_EQ(settings.missing_code_text != nullptr, c.code.has_value());
    }
}

// Refused is a value of -offset or -typ that has a digit, then a point, comma, e or E, then
// another digit. "100." and "1e" lack the digit after the mark and ".5" the one before it, so they
// pass here. The 1.5 after "-offset 7" is no option's value and passes as well.
TEST(OptionRefusal, NamesTheLastWholeNumberWrittenAsAFraction) {
    const struct {
        std::vector<std::string> options;
        std::string message;  // empty: the run goes on
    } cases[] = {
        {{"-offset", "100.000"}, "\nNichts geschrieben: -offset 100.000 ist keine ganze Zahl.\n"},
        {{"-typ", "2,0"}, "\nNichts geschrieben: -typ 2,0 ist keine ganze Zahl.\n"},
        {{"-offsets", "1e5"}, "\nNichts geschrieben: -offsets 1e5 ist keine ganze Zahl.\n"},
        {{"-typ", "-1E3"}, "\nNichts geschrieben: -typ -1E3 ist keine ganze Zahl.\n"},
        // Also where a later occurrence would override it; the last refused one is named.
        {{"-offset", "1,5", "-typ", "2.0", "-offset", "7"},
         "\nNichts geschrieben: -typ 2.0 ist keine ganze Zahl.\n"},
        // No digit after the mark, or no number before it, or not an integer option.
        {{"-offset", "100."}, ""},
        {{"-offset", "1e"}, ""},
        {{"-offset", "100m"}, ""},
        {{"-offset", ".5"}, ""},
        {{"-dist", "1.5"}, ""},
        {{"-offset"}, ""},
        {{"-offset", "7", "1.5"}, ""},
    };
    for (const auto& c : cases) {
        const std::string message =
            after_file_names(c.options, [](int argc, const char* const* argv) {
                // No refusal becomes the empty string, which is how the table writes a run that
                // goes on.
                return option_refusal(argc, argv).value_or("");
            });
        EXPECT_EQ(message, c.message) << c.options.front() << " " << c.options.back();
    }
}

TEST(ReportUnmatched, NamesPointsWithoutMasterDataOrNodeInTableOrder) {
    MeasuringPointTable table;
    create_measuring_point(table, "ohne");  // no master data: never the node message
    // The one point that must stay out of the report: it has master data and a node whose number
    // is not 0.
    create_measuring_point(table, "P 1").has_master_data = 1;
    table.points.back().node_number = 57;
    table.points.back().node_index = 3;
    // Node number 0 counts as no neighbour even though the node index 0 is a valid one.
    create_measuring_point(table, "null").has_master_data = 1;
    table.points.back().node_number = 0;
    table.points.back().node_index = 0;
    create_measuring_point(table, "leer").has_master_data = 1;  // no node in the network at all
    // Both messages could apply here, but missing master data comes first and keeps the neighbour
    // message away.
    create_measuring_point(table, "ohne knoten");
    table.points.back().node_number = 0;
    // Each message begins with a line break and none ends with one, so the whole text is compared,
    // including the order of the points.
    EXPECT_EQ(report_of(table),
              "\nKeine Stammdaten fuer <ohne> gefunden."
              "\nKeine Nachbarknoten fuer <null> gefunden?"
              "\nKeine Nachbarknoten fuer <leer> gefunden?"
              "\nKeine Stammdaten fuer <ohne knoten> gefunden.");
}

// Status and diagnostic are decided separately. For the status, missing master data goes before
// too far, too far before no readings, no readings before node 0, and node 0 before outside. The
// diagnostic follows the node alone once there is master data: node 0 gives kNoNeighbour even if
// the status is kTooFar or kNoReadings.
TEST(PointState, DecidesStatusMessageAndUseInOneTable) {
    const struct {
        const char* label;
        std::int16_t has_master_data;
        std::int32_t node_index, node_number, reading_count;
        bool too_far;
        PointStatus status;
        Diagnostic diagnostic;
        // The default lets the rows that do not concern the network's edge leave this field out.
        bool outside = false;
    } cases[] = {
        {"no master data", 0, 0, 0, 3, true, PointStatus::kNoMasterData, Diagnostic::kNoMasterData},
        {"no node in the network", 1, -1, -1, 3, false, PointStatus::kNoNode,
         Diagnostic::kNoNeighbour},
        {"too far, on node 0", 1, 0, 0, 3, true, PointStatus::kTooFar, Diagnostic::kNoNeighbour},
        {"too far", 1, 2, 57, 3, true, PointStatus::kTooFar, Diagnostic::kNone},
        {"too far, no readings", 1, 2, 57, 0, true, PointStatus::kTooFar, Diagnostic::kNone},
        {"no readings, on node 0", 1, 0, 0, 0, false, PointStatus::kNoReadings,
         Diagnostic::kNoNeighbour},
        {"no readings", 1, 2, 57, 0, false, PointStatus::kNoReadings, Diagnostic::kNone},
        {"on node 0", 1, 0, 0, 3, false, PointStatus::kNodeZero, Diagnostic::kNoNeighbour},
        {"ok", 1, 2, 57, 3, false, PointStatus::kOk, Diagnostic::kNone},
        // Outside the network: written, but not ok; node 0 and the limit come first.
        {"outside", 1, 2, 57, 3, false, PointStatus::kOutside, Diagnostic::kNone, true},
        {"outside, on node 0", 1, 0, 0, 3, false, PointStatus::kNodeZero, Diagnostic::kNoNeighbour,
         true},
        {"outside, too far", 1, 2, 57, 3, true, PointStatus::kTooFar, Diagnostic::kNone, true},
        {"outside, no readings", 1, 2, 57, 0, false, PointStatus::kNoReadings, Diagnostic::kNone,
         true},
    };
    for (const auto& c : cases) {
        MeasuringPoint point;
        point.has_master_data = c.has_master_data;
        point.node_index = c.node_index;
        point.node_number = c.node_number;
        point.reading_count = c.reading_count;
        point.too_far = c.too_far;
        point.outside_network = c.outside;
        const PointState state = point_state(point);
        EXPECT_EQ(state.status, c.status) << c.label;
        EXPECT_EQ(state.diagnostic, c.diagnostic) << c.label;
    }
}

TEST(MeasuringPointTable, FindsTheFirstEntryOfANameAndAppendsInOrder) {
    MeasuringPointTable table;
    for (int i = 0; i < 20000; ++i)
        create_measuring_point(table, std::string("P").append(std::to_string(i)));
    // A name may be entered twice: this one lands at index 20000, and the lookup must still give
    // the entry at index 7.
    create_measuring_point(table, "P7");
    EXPECT_EQ(find_measuring_point(table, "P7"), &table.points[7]);
    EXPECT_EQ(find_measuring_point(table, "P19999"), &table.points[19999]);
    // Names match exactly, so another case or a trailing blank finds nothing.
    EXPECT_EQ(find_measuring_point(table, "p7"), nullptr);
    EXPECT_EQ(find_measuring_point(table, "P7 "), nullptr);

    // The reference is used across the appends below, so append_reading must leave the points
    // where they are.
    MeasuringPoint& point = table.points[3];
    append_reading(table, point, "01.01.2000", 1.5);
    // A date is kept to ten characters, so the rest after "02.01.2000" is dropped; the shorter
    // "3.1." below comes back without padding.
    append_reading(table, point, "02.01.2000-too-long", 2.5);
    append_reading(table, point, "3.1.", -1.0);
    ASSERT_EQ(point.reading_count, 3);
    EXPECT_EQ(reading_date(point, 0), "01.01.2000");
    EXPECT_EQ(reading_date(point, 1), "02.01.2000");
    EXPECT_EQ(reading_date(point, 2), "3.1.");
    EXPECT_EQ(reading_value(point, 2), -1.0);
    // The neighbouring point must stay empty, although the readings of several points are appended
    // through one table.
    EXPECT_EQ(table.points[4].reading_count, 0);
    EXPECT_TRUE(table.points[4].readings.empty());

    // Interleaved appends across many spans keep each point's order.
    for (int k = 0; k < 10000; ++k) {
        // Even k go to point 0 and odd k to point 1, both still empty, so reading k becomes number
        // k / 2 of its point: 7 is number 3 of point 1. Each ends with 5000 readings.
        append_reading(table, table.points[k % 2], std::to_string(k), k);
    }
    for (int k = 0; k < 10000; ++k) {
        ASSERT_EQ(reading_value(table.points[k % 2], k / 2), k);
        ASSERT_EQ(reading_date(table.points[k % 2], k / 2), std::to_string(k));
    }

    // The release must clear the name lookup along with the points, or a later search would lead
    // to an entry that no longer exists.
    release_table(table);
    EXPECT_TRUE(table.points.empty());
    EXPECT_EQ(find_measuring_point(table, "P7"), nullptr);
}

// A job that fails on the second thread fails the run as it would on the first: memory running
// out there must read "Nicht genug Speicher", not as a read error.
TEST(RunSideBySide, PassesOnTheFailureOfEitherJobWithAndWithoutASecondThread) {
    for (const bool side_by_side : {false, true}) {
        // The jobs write this flag by reference and it is read right after the call, so
        // run_side_by_side must have finished both jobs before it throws.
        bool other_ran = false;
        EXPECT_THROW(run_side_by_side(
                         side_by_side, [&] { other_ran = true; }, [] { throw std::bad_alloc(); }),
                     std::bad_alloc)
            << side_by_side;
        // The job that fails is the second one, so the first has run in both modes.
        EXPECT_TRUE(other_ran);
        other_ran = false;
        EXPECT_THROW(run_side_by_side(
                         side_by_side, [] { throw std::bad_alloc(); }, [&] { other_ran = true; }),
                     std::bad_alloc)
            << side_by_side;
        // Without a second thread the jobs run in turn, and the failure of the first keeps the
        // second from starting. Side by side, the second runs to its end although the first has
        // failed.
        EXPECT_EQ(other_ran, side_by_side);
    }
}

}  // namespace
}  // namespace knotpeg
