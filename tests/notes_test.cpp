// The notes on standard error: their texts, their counts and where they stop.
#include "knotpeg/outputs/notes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knotpeg/core/character_sets.hpp"
#include "knotpeg/core/point_status.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/network/assignment.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/pass/date_checks.hpp"
#include "knotpeg/view/spelling.hpp"

namespace knotpeg {
namespace {

// The new node's number is read from node_count before the count goes up, so nodes are numbered
// from 1 in the order given and the three parallel lists stay equally long.
NodeList nodes_at(const std::vector<std::pair<double, double>>& places) {
    NodeList nodes;
    for (const auto& [x, y] : places) {
        nodes.node_numbers.push_back(nodes.node_count + 1);
        nodes.node_x.push_back(x);
        nodes.node_y.push_back(y);
        ++nodes.node_count;
    }
    return nodes;
}

// The hints of a table whose points were placed by hand, marked as the assignment marks them.
PointHints hints_of(MeasuringPointTable& table, const NodeList& nodes) {
    // The marks go into the table before the hints are taken from it, so this order must stay;
    // both steps get the same node list.
    mark_points_outside(table, network_extent(nodes));
    return point_hints(table, nodes);
}

// A point with master data at (x, y), written under node `node_index` (numbered index + 1).
MeasuringPoint& located_point(MeasuringPointTable& table, const std::string& name, double x,
                              double y, std::int32_t node_index = 0) {
    MeasuringPoint& point = create_measuring_point(table, name);
    point.has_master_data = 1;
    point.x = x;
    point.y = y;
    point.node_index = node_index;
    // Matches the numbering in nodes_at: index 0 is node 1. The index is not checked against a
    // node list, so a test may name nodes that its list does not hold.
    point.node_number = node_index + 1;
    point.reading_count = 1;
    return point;
}

// Counts line ends, not lines: a last line without '\n' would not be counted, so an exact count
// also shows that each note is closed.
std::size_t lines_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The limit is tried at its edge: ten notes need no closing line, the eleventh point turns into "1
// weitere Messstelle" in the singular, and fourteen give 14 - 10 = 4 in the plural.
TEST(Notes, StopAfterTenOfAKindWithOneLineForTheRest) {
    const struct {
        int outside;
        std::string last_line;
    } cases[] = {
        {10, ""},
        {11, "Hinweis: und 1 weitere Messstelle ausserhalb des Modellnetzes.\n"},
        {14, "Hinweis: und 4 weitere Messstellen ausserhalb des Modellnetzes.\n"},
    };
    for (const auto& c : cases) {
        MeasuringPointTable table;
        for (int i = 0; i < c.outside; ++i)
            located_point(table, "P" + std::to_string(i), 1e6 + i, 0.0);
        // The box runs from 0 to 100 while the points start at x = 1,000,000, so every point is
        // outside whatever margin is added.
        const NodeList nodes = nodes_at({{0, 0}, {100, 100}});
        const std::string notes = outside_network_notes(table, nodes, hints_of(table, nodes), 0);
        // All of them outside: the note on the majority comes first.
        EXPECT_EQ(notes.find("Hinweis: " + std::to_string(c.outside) + " von " +
                             std::to_string(c.outside) + " Messstellen liegen ausserhalb"),
                  0u);
        // One line on the majority, ten on single points, and one for the rest where there is a
        // rest: 11 lines for 10 points, 12 for 11 or 14.
        EXPECT_EQ(lines_in(notes), 1 + 10 + (c.last_line.empty() ? 0 : 1)) << notes;
        // Every text ends with an empty string, so the case without a closing line is compared
        // with the end of a single point's note instead.
        EXPECT_TRUE(notes.ends_with(c.last_line.empty() ? "System?).\n" : c.last_line)) << notes;
    }
    // Twelve nodes with two points each.
    MeasuringPointTable table;
    // i / 2 puts points 0 and 1 under node index 0 and points 22 and 23 under index 11.
    for (int i = 0; i < 24; ++i)
        located_point(table, "P" + std::to_string(i), 0, 0, i / 2);
    const std::string shared = shared_node_notes(table, hints_of(table, nodes_at({{0, 0}})), 0);
    // Ten nodes get a note of their own and the other two share the eleventh line.
    EXPECT_EQ(lines_in(shared), 11u);
    EXPECT_TRUE(shared.ends_with("Hinweis: und 2 weitere Knoten mit mehreren Messstellen.\n"));
}

TEST(Notes, MarginOfTheNetworkBoxIsTakenFromItsLongerSide) {
    // A flat network 1000 wide and 10 high: 50 around it, also above and below.
    const NodeList nodes = nodes_at({{0, 0}, {1000, 10}});
    const struct {
        double x, y;
        bool outside;
    } cases[] = {
        {1049, 5, false}, {1051, 5, true},   {500, 59, false},
        {500, 61, true},  {-49, -39, false}, {-51, 5, true},
    };
    MeasuringPointTable table;
    // All points carry the same name. Each call still adds a point of its own, which is what lets
    // the check below use the index of the case as the index of the point.
    for (const auto& c : cases)
        located_point(table, "P", c.x, c.y);
    const PointHints hints = hints_of(table, nodes);
    // The hints are parallel to the points of the table, in the order of creation.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(hints.outside_network[i], cases[i].outside) << cases[i].x << " " << cases[i].y;
}

// Exchanging x and y takes "vertauscht" to (3,550,000, 5,950,000), inside the box, so the note
// asks about swapped axes. The same exchange leaves "anderes System" outside, so its note asks
// about another coordinate system.
TEST(Notes, OutsideNoteGuessesSwappedCoordinatesWhereTheyFit) {
    const NodeList nodes = nodes_at({{3'500'000, 5'900'000}, {3'600'000, 6'000'000}});
    MeasuringPointTable table;
    located_point(table, "vertauscht", 5'950'000, 3'550'000);
    located_point(table, "anderes System", 32'550'000, 5'950'000);
    located_point(table, "innen", 3'550'000, 5'950'000);
    const std::string notes = outside_network_notes(table, nodes, hints_of(table, nodes), 0);
    EXPECT_NE(notes.find("<vertauscht> liegt ausserhalb des Modellnetzes, "), std::string::npos);
    // The text searched for spans the line break, so it also proves that the two notes follow each
    // other directly and in the order of the table.
    EXPECT_NE(notes.find(" entfernt (x und y vertauscht?).\nHinweis: <anderes System> liegt "),
              std::string::npos);
    EXPECT_TRUE(notes.ends_with(" entfernt (Koordinaten in einem anderen System?).\n"));
    // A point inside the network must not be named, though it counts in the total of three below.
    EXPECT_EQ(notes.find("innen"), std::string::npos);
    // Two of three outside: more than half.
    EXPECT_EQ(notes.find("Hinweis: 2 von 3 Messstellen liegen ausserhalb des Modellnetzes; passen "
                         "Stammdaten und Netz zusammen (Koordinatensystem, x und y)?\n"),
              0u);
}

// The table holds one point for each way through the count: node number 0, which still counts as
// written, an ordinary point, and one without master data, which is the single reason given for "2
// von 3".
TEST(Notes, SummaryCountsEveryWrittenPointAndSaysWhatWasLeft) {
    MeasuringPointTable table;
    // Only the node number is overwritten; the master data stay, so the point differs from "ok" in
    // nothing but its name and this zero.
    located_point(table, "null", 0, 0).node_number = 0;
    located_point(table, "ok", 0, 0);
    create_measuring_point(table, "ohne");
    // This count stays in the table for all cases but shows up only where a case also gives the
    // code for missing values.
    table.missing_values.passed_over = 57;
    // The expected texts rest on this status; if the point were classed otherwise, the comparisons
    // below would fail for a misleading reason, so the test stops here.
    ASSERT_EQ(point_state(table.points[0]).status, PointStatus::kNodeZero);
    // The common start of the summaries, without the full stop, because further parts are joined
    // to it with semicolons.
    const std::string written =
        "Hinweis: 2 von 3 Messstellen geschrieben; nicht geschrieben: 1 "
        "keine Stammdaten; 0 Werte mit Text statt Zahl uebersprungen";
    // Fills the facts field by field; a null code stands for a run without a code for missing
    // values.
    const auto facts = [](bool written, bool why, std::int32_t flagged, const char* code,
                          std::vector<SummaryFacts::EndedEarly> ended) {
        SummaryFacts facts;
        facts.points_written = written;
        facts.why_not_written = why;
        facts.flagged_points = flagged;
        facts.missing_code = code;
        facts.ended_early = std::move(ended);
        return facts;
    };
    // Default facts give the same text as a written run with nothing to report. The parts come in
    // a fixed order: missing values, files that ended early in the order handed over, then flagged
    // points. Counts of one take the singular, as in "1 Zeile nicht gelesen".
    const struct {
        SummaryFacts facts;
        std::string summary;
    } cases[] = {
        {SummaryFacts(), written + ".\n"},
        {facts(true, true, 1, nullptr, {}), written + "; 1 Messstelle mit Auffaelligkeiten.\n"},
        {facts(true, true, 2, nullptr, {}), written + "; 2 Messstellen mit Auffaelligkeiten.\n"},
        {facts(true, true, 2, "-9999",
               {{"gang.csv", EarlyEnd{31, true, 63, 10}}, {"stamm.csv", EarlyEnd{5, false, 1, 6}}}),
         written + "; 57 Fehlwerte (-9999) uebergangen; Daten enden in Zeile 31 von <gang.csv>, 63 "
                   "Zeilen nicht gelesen; Daten enden in Zeile 5 von <stamm.csv>, 1 Zeile nicht "
                   "gelesen; 2 Messstellen mit Auffaelligkeiten.\n"},
        // Refused as a whole: none written, and no reasons that fail to add up.
        {facts(false, false, 0, nullptr, {}),
         "Hinweis: 0 von 3 Messstellen geschrieben; 0 Werte mit Text statt Zahl uebersprungen.\n"},
        {facts(false, true, 0, nullptr, {}),
         "Hinweis: 0 von 3 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; 0 Werte "
         "mit Text statt Zahl uebersprungen.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary_note(table, c.facts), c.summary);
}

// Two kinds of notes are mixed here: a point without master data whose trimmed name occurs in the
// master data file, and two points of the run whose names are equal once trimmed. The first kind
// comes first.
TEST(Notes, NamesThatDifferOnlyByBlanksAtTheirEnds) {
    MeasuringPointTable table;
    located_point(table, "Brunnen 2", 0, 0);
    create_measuring_point(table, "\tBrunnen 2 ");  // no master data: named first
    located_point(table, "Brunnen 3", 0, 0);
    located_point(table, "Brunnen 3  ", 0, 0);     // both located: in file order
    create_measuring_point(table, "Brunnen 3  ");  // the same name again: no pair of its own
    MasterDataRead read;
    // Filled by hand in place of reading a file: 1 is the index of the point with the tab, and the
    // text is the name as the master data file spells it.
    read.blank_namesakes.push_back({1, "Brunnen 2"});
    // Of five points two pairs remain. In the first, the point without master data is named before
    // the other although it was created later.
    EXPECT_EQ(blank_name_notes(table, read, "stamm.csv"),
              "Hinweis: <\tBrunnen 2 > hat keine Stammdaten, aber <stamm.csv> nennt <Brunnen 2> "
              "(Leerzeichen am Rand?).\n"
              "Hinweis: <\tBrunnen 2 > und <Brunnen 2> unterscheiden sich nur durch Leerzeichen am "
              "Rand; es sind zwei Messstellen.\n"
              "Hinweis: <Brunnen 3> und <Brunnen 3  > unterscheiden sich nur durch Leerzeichen am "
              "Rand; es sind zwei Messstellen.\n");
    // Ten notes, then one line for the rest.
    for (int i = 0; i < 10; ++i)
        create_measuring_point(table, "P" + std::to_string(i) + " ");
    // Created after all the names with a blank, so the two halves of a pair are ten places apart
    // in the table and must be found by name, not by neighbourhood.
    for (int i = 0; i < 10; ++i)
        create_measuring_point(table, "P" + std::to_string(i));
    // Three notes from above and ten new pairs make 13. The limit of ten covers both kinds
    // together, which leaves the 3 of the last line.
    const std::string notes = blank_name_notes(table, read, "stamm.csv");
    EXPECT_EQ(lines_in(notes), 11u);
    EXPECT_TRUE(notes.ends_with("Hinweis: und 3 weitere Namen mit Leerzeichen am Rand.\n"));
}

// Text in angle brackets is data, such as a name or a date, and must come out byte for byte; the
// words around it are respelled in UTF-8.
TEST(Spelling, TheViewSpellsTheProgramsWordsWithUmlautsButNoName) {
    // Some literals are split after an escape because \x takes in every hex digit that follows:
    // "\xBC" directly before "bersprungen" would swallow the b. Before a letter such as l or r no
    // split is needed.
    const struct {
        std::string_view ascii;
        std::string_view umlauts;
    } cases[] = {
        {"Hinweis: 3 Werte mit Text statt Zahl uebersprungen, z. B. <GWM Muehlbach> <06.03.2024> "
         "<uebersprungen>.",
         "Hinweis: 3 Werte mit Text statt Zahl \xC3\xBC"
         "bersprungen, z. B. <GWM Muehlbach> <06.03.2024> <uebersprungen>."},
        {"Hinweis: <Brunnen Nord> liegt ausserhalb des Modellnetzes; Knoten 7 erhaelt 2 "
         "Messstellen",
         "Hinweis: <Brunnen Nord> liegt au\xC3\x9F"
         "erhalb des Modellnetzes; Knoten 7 erh\xC3\xA4lt 2 Messstellen"},
        {"Datum rueckwaerts (1), Luecke 45 Tage",
         "Datum r\xC3\xBC"
         "ckw\xC3\xA4rts (1), L\xC3\xBC"
         "cke 45 Tage"},
        // Only whole words: a name's part is no word of the program's.
        {"Ausserhalbach fuerst <a>b> fuer", "Ausserhalbach fuerst <a>b> f\xC3\xBCr"},
        {"<ohne Ende", "<ohne Ende"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_umlauts(c.ascii), c.umlauts) << c.ascii;
}

// A note is due only if a point of the run is named more than once with coordinates that differ.
// It lists all the lines that name the point, also those that agree with each other, and the last
// one is the one in force.
TEST(Notes, MasterDataNamingAPointSeveralTimes) {
    const struct {
        std::string lines;  // after the header, from line 2
        std::string note;
    } cases[] = {
        {"1;1;G;A\n1;1;G;A\n", ""},  // the same coordinates
        {"1;1;G;A\n2;1;G;A\n",
         "Hinweis: <A> steht zweimal in <stamm.csv> (Zeilen 2 und 3) mit verschiedenen "
         "Koordinaten; es gilt Zeile 3.\n"},
        {"1;1;G;A\n1;1;G;B\n1;1;G;A\n1;2;G;A\n",
         "Hinweis: <A> steht dreimal in <stamm.csv> (Zeilen 2, 4 und 5) mit verschiedenen "
         "Koordinaten; es gilt Zeile 5.\n"},
        {"1;1;G;A\n1;1;G;A\n1;1;G;A\n1;3;G;A\n",
         "Hinweis: <A> steht 4-mal in <stamm.csv> (Zeilen 2, 3, 4 und 5) mit verschiedenen "
         "Koordinaten; es gilt Zeile 5.\n"},
        {"1;1;G;X\n2;2;G;X\n", ""},  // not a point of the run
    };
    for (const auto& c : cases) {
        MeasuringPointTable table;
        // The points must exist before the master data are read: the read takes the table, and X,
        // which is not in it, gives no note.
        create_measuring_point(table, "A");
        create_measuring_point(table, "B");
        const std::string text = "x;y;art;name\n" + c.lines;
        TextInput input = open_text_input_from_memory(text);
        const MasterDataRead read = read_master_data(input, table);
        EXPECT_EQ(master_data_repeat_notes(table, read, "stamm.csv"), c.note) << c.lines;
    }
}

// The point is named in Windows-1252 and the master data in UTF-8, so the bytes differ while the
// shown name is the same. The read must find the pair and the note must name both spellings.
TEST(Notes, NamesakesInTheOtherCharacterSetAlsoWithSignsOfLatin1) {
    // Degree, micro, superscript two and section: the bytes 0x80-0xBF of Windows-1252 are
    // continuation bytes in UTF-8.
    for (const std::string sign : {"\xB0", "\xB5", "\xB2", "\xA7", "\x80"}) {
        MeasuringPointTable table;
        // The sign is joined at run time; written in one literal, the escape would take the
        // following 1 as another hex digit.
        create_measuring_point(table, "GWM " + sign + "1");
        // U+0080 to U+00BF are encoded in UTF-8 as C2 followed by the same byte, so B0 becomes C2
        // B0. Byte 80 is the exception: in Windows-1252 it is the euro sign, U+20AC, which takes
        // the three bytes E2 82 AC.
        const std::string utf8 = sign == "\x80" ? "\xE2\x82\xAC" : "\xC2" + sign;
        const std::string text = "x;y;art;name\n1;1;G;GWM " + utf8 + "1\n";
        TextInput input = open_text_input_from_memory(text);
        const MasterDataRead read = read_master_data(input, table);
        // Each name is repeated in its own bytes, so this expected text deliberately holds both
        // character sets.
        EXPECT_EQ(namesake_notes(table, read.namesakes, "stamm.csv"),
                  "Hinweis: <GWM " + sign +
                      "1> hat keine Stammdaten, aber <stamm.csv> nennt <GWM " + utf8 +
                      "1> (anderer Zeichensatz: UTF-8 und Windows-1252?).\n")
            << static_cast<int>(static_cast<unsigned char>(sign[0]));
    }
}

// The values of an EarlyEnd are the line where reading stopped, whether that line was empty, the
// number of lines after it, and the shortest length a line must have to count as data.
TEST(Notes, FilesReadOnlyInPart) {
    EXPECT_EQ(early_end_note("gang.csv", EarlyEnd{31, true, 58, 10}),
              "Hinweis: <gang.csv> Zeile 31 ist leer; die Daten enden dort, 58 weitere Zeilen "
              "wurden nicht gelesen.\n");
    // The length is named only for a line that is too short; for an empty one the note has no use
    // for it. One line left over also changes the verb to "wurde".
    EXPECT_EQ(early_end_note("stamm.csv", EarlyEnd{4, false, 1, 6}),
              "Hinweis: <stamm.csv> Zeile 4 ist kuerzer als 6 Zeichen; die Daten enden dort, 1 "
              "weitere Zeile wurde nicht gelesen.\n");
    // A file read to its end has no note at all, not an empty line.
    EXPECT_EQ(early_end_note("gang.csv", std::nullopt), "");
    // A tab would be invisible between quotes, so it is named by a word, unlike the comma below.
    EXPECT_EQ(separator_note("tab.csv", '\t'),
              "Hinweis: <tab.csv> ist mit Tabulatoren statt ';' getrennt.\n");
    EXPECT_EQ(separator_note("komma.csv", ','),
              "Hinweis: <komma.csv> ist mit ',' statt ';' getrennt.\n");
    // Where the data ends, and which lines after it count: those not empty, a long one once.
    const struct {
        std::string text;
        std::optional<EarlyEnd> end;
    } cases[] = {
        {"x;y;art;name\n1;1;G;A\n\n1;1;G;B\n", EarlyEnd{3, true, 1, 6}},
        {"x;y;art;name\n1;1;G;A\n\n\n\r\n", std::nullopt},
        {"x;y;art;name\n1;1\n" + std::string(5000, 'x') + "\n\n1;1;G;B", EarlyEnd{2, false, 2, 6}},
        {"\nx;y;art;name\n1;1;G;A\n", EarlyEnd{1, true, 2, 6}},
    };
    for (const auto& c : cases) {
        // Left empty, since where the data end depends on the lines and not on the points of the
        // run.
        MeasuringPointTable table;
        TextInput input = open_text_input_from_memory(c.text);
        const auto end = read_master_data(input, table).early_end;
        // Stops the test if one side has a value and the other has none, so that reading both
        // below is valid.
        ASSERT_EQ(end.has_value(), c.end.has_value()) << c.text;
        if (!end) continue;
        EXPECT_EQ(end->line, c.end->line);
        EXPECT_EQ(end->empty, c.end->empty);
        EXPECT_EQ(end->lines_after, c.end->lines_after);
    }
}

// calendar_day gives 0 for a text it can't read, and a sortable number for one it can.
TEST(DateChecks, ReadCalendarDatesOfTheFormTTMMJJJJ) {
    // 1900 is no leap year but 2000 is, being divisible by 400. The colon is the character right
    // after '9' in ASCII, so it catches a digit test that is open at the top. Year 0000 is
    // readable and must therefore not yield the 0 that means unreadable.
    const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {"02.03.2024", true},  {"2.3.2024", true},    {"02.3.2024", true},
        {"29.02.2024", true},  {"29.02.2023", false}, {"29.02.1900", false},
        {"29.02.2000", true},  {"31.04.2024", false}, {"31.12.2024", true},
        {"00.01.2024", false}, {"01.13.2024", false}, {"01.00.2024", false},
        {"2024-03-02", false}, {"1.3.24", false},     {"01.03.20245", false},
        {"01.03.202", false},  {"0a.03.2024", false}, {"01:03:2024", false},
        {"", false},           {"1..2024", false},    {"01.03.2024", true},
        {"3.12.0000", true},   {"1:.03.2024", false}, {"01.03.20:4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendar_day(c.text) != 0, c.readable) << c.text;
    // Numbers must rise with the calendar over the turn of a year and over a leap day, and must
    // not depend on leading zeros.
    EXPECT_LT(calendar_day("31.12.2023"), calendar_day("1.1.2024"));
    EXPECT_LT(calendar_day("28.02.2024"), calendar_day("29.02.2024"));
    EXPECT_EQ(calendar_day("02.03.2024"), calendar_day("2.3.2024"));
}

// Two results are told apart: the key says which day was read, and canonical says whether the day
// was written as TT.MM.JJJJ from the first character on. A time after it does not make it less
// canonical.
TEST(DateChecks, ReadDatesWithATimeOfDayInTheFormsLoggersWrite) {
    // The form with the year first needs four, two and two digits, so "2024-3-1" is not read,
    // while the form with dots also takes single digits. Leading blanks are skipped but cost the
    // canonical mark; a small t or a tab does not separate date and time.
    const struct {
        const char* text;
        const char* day;  // as TT.MM.JJJJ; "" where none is read
        bool canonical;
    } cases[] = {
        {"01.03.2024", "01.03.2024", true},
        {"1.3.2024", "01.03.2024", false},
        {"01.3.2024", "01.03.2024", false},
        {"2024-03-01", "01.03.2024", false},
        {"01.03.2024 06:00", "01.03.2024", true},
        {"2024-03-01 06:00:00", "01.03.2024", false},
        {"2024-03-01T06:00", "01.03.2024", false},
        {"1.3.2024 6:00", "01.03.2024", false},
        {"01.03.2024 06", "01.03.2024", true},  // a time cut where the date is stored
        {"  01.03.2024", "01.03.2024", false},
        {"01.03.2024t06:00", "", false},
        {"01.03.2024\t06:00", "", false},
        {"29.02.2023", "", false},
        {"2023-02-29", "", false},
        {"31.04.2024 12:00", "", false},
        {"1.3.24", "", false},
        {"24-03-01", "", false},
        {"2024-3-1", "", false},
        {"01.03.20245", "", false},
        {"2024-03-015", "", false},
        {"01,03,2024", "", false},
        {"", "", false},
        {" ", "", false},
    };
    for (const auto& c : cases) {
        const CalendarDate date = parse_calendar_date(c.text, DateForms::kWithTimeOfDay);
        const std::string_view day = c.day;
        // The expected key comes from calendar_day, so this test relies on the one above; an
        // unread date must have key 0.
        EXPECT_EQ(date.key, day.empty() ? 0 : calendar_day(day)) << c.text;
        EXPECT_EQ(date.canonical, c.canonical) << c.text;
    }
    // Without the logger forms, the whole text is T.M.JJJJ or nothing.
    EXPECT_EQ(calendar_day("01.03.2024 06:00"), 0);
    // The form with the year first also belongs to the logger forms and is refused without them,
    // even with no time behind it.
    EXPECT_EQ(calendar_day("2024-03-01"), 0);
    EXPECT_TRUE(parse_calendar_date("01.03.2024").canonical);
    EXPECT_FALSE(parse_calendar_date("1.3.2024").canonical);
    // The key must give back its three parts; the leap day checks that month and day do not run
    // into each other.
    const CalendarDate leap = parse_calendar_date("2024-02-29", DateForms::kWithTimeOfDay);
    EXPECT_EQ(leap.year(), 2024);
    EXPECT_EQ(leap.month(), 2);
    EXPECT_EQ(leap.day(), 29);
}

// The findings of one point's dates, handed over in batches of `batch_size`.
DateCounts counts_of(const std::vector<std::string>& dates, std::size_t batch_size) {
    MeasuringPointTable table;
    create_measuring_point(table, "P");
    // One flag per point, saying whether it was written; here the only point was.
    DateChecks checks(table, {1});
    std::vector<PointReading> readings(dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i)
        readings[i].date = dates[i];
    // The last batch may be shorter: five dates in twos go over as 2, 2 and 1. The batch size must
    // be above zero or the loop would not advance.
    for (std::size_t at = 0; at < readings.size(); at += batch_size) {
        const std::size_t size = std::min(batch_size, readings.size() - at);
        // A batch names its point, the position of its first reading among that point's readings,
        // and the readings themselves, which stay in the vector.
        checks.take({0, static_cast<std::int64_t>(at), {readings.data() + at, size}});
    }
    checks.all_points_done();
    // Taking the findings uses up the checks, so this has to be the last call on them.
    return std::move(checks).findings().per_point[0];
}

// Repeats are judged by the text and backward steps by the day. Thus "n.b." twice is one repeat
// though unreadable, and 1.1.2024 followed by 01.01.2024 is neither a repeat nor a step back.
TEST(DateChecks, CountUnreadableRepeatedAndBackwardDates) {
    // Counts: cut, unreadable, repeated, backwards.
    const struct {
        std::vector<std::string> dates;
        DateCounts counts;
    } cases[] = {
        {{"28.02.2024", "29.02.2024", "01.03.2024", "02.03.2024"}, {0, 0, 0, 0}},
        {{"09.03.2024", "10.03.2024", "19.03.2024", "20.03.2024", "31.03.2024"}, {0, 0, 0, 0}},
        {{"30.04.2024", "31.04.2024", "01.05.2024"}, {0, 1, 0, 0}},
        {{"01.03.2024", "01.03.2024", "01.03.2024", "02.03.2024"}, {0, 0, 2, 0}},
        {{"02.03.2024", "01.03.2024", "03.03.2024"}, {0, 0, 0, 1}},
        {{"01.03.2024", "28.02.2024", "2024-03-02", "27.02.2024"}, {0, 1, 0, 2}},
        // Against the last readable date, across an unreadable one.
        {{"05.03.2024", "n.b.", "04.03.2024"}, {0, 1, 0, 1}},
        {{"05.03.2024", "n.b.", "n.b."}, {0, 2, 1, 0}},
        {{"31.12.2023", "1.1.2024", "01.01.2024", "31.12.2023"}, {0, 0, 0, 1}},
        {{"19.03.2024", "1:.03.2024", "20.03.2024", "2.03.2024"}, {0, 1, 0, 1}},
        {{"01.03.2024", "01.03.202", "01.03.20", "01.03.20"}, {0, 3, 1, 0}},
    };
    for (const auto& c : cases) {
        // In batches of one, every comparison with the date before crosses a batch border, so the
        // last date must be carried from one call to the next; 64 hands over each list whole. The
        // counts must not depend on the size.
        for (const std::size_t batch_size : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
            EXPECT_EQ(counts_of(c.dates, batch_size), c.counts)
                << c.dates.front() << " ... " << c.dates.back() << ", batches of " << batch_size;
        }
    }
}

// The example in a note is the first one met: 06:00 and not 18:00.
TEST(DateChecks, NoteTheWrittenPointsWithTheirFirstExample) {
    MeasuringPointTable table;
    create_measuring_point(table, "Brunnen 1");
    create_measuring_point(table, "Brunnen 2");
    create_measuring_point(table, "nicht geschrieben");
    note_written_date(table.points[1], "02.03.2024 06:00");
    note_written_date(table.points[1], "02.03.2024 18:00");
    // This point has a cut time as well but is flagged as not written below, so it must add
    // nothing to the note: 2 values of 1 point, not 3 of 2.
    note_written_date(table.points[2], "02.03.2024 06:00");
    DateChecks checks(table, {1, 1, 0});
    std::vector<PointReading> readings(3);
    // The middle date names the same day in another form, so the first point has one date to
    // report and no step back.
    for (std::size_t i = 0; i < readings.size(); ++i)
        readings[i].date = i == 1 ? "2024-03-02" : "02.03.2024";
    checks.take({0, 0, readings});
    // The second point gets just the first reading, which is well formed, so the note on the form
    // counts one point.
    checks.take({1, 0, {readings.data(), 1}});
    EXPECT_EQ(date_notes(std::move(checks).findings(), table, "gang.csv"),
              "Hinweis: <gang.csv>: bei 2 Messwerten von 1 Messstelle wurde die Uhrzeit "
              "abgeschnitten, z. B. <Brunnen 2> <02.03.2024 06:00>; mit -mittel tag werden "
              "Tagesmittel mit Datum TT.MM.JJJJ geschrieben.\n"
              "Hinweis: <gang.csv>: 1 Datumsangabe von 1 Messstelle hat nicht die Form "
              "TT.MM.JJJJ, z. B. <Brunnen 1> <2024-03-02>; mit -mittel tag werden Tagesmittel mit "
              "Datum TT.MM.JJJJ geschrieben.\n");
}

// A date that reads as a day in another form counts in the note on the form; the pointer to
// -mittel follows only where the example is a date it reads. With -mittel, the notes on cut
// times and repeated dates are not given.
TEST(DateChecks, NoteDatesInOtherFormsAndPointToMeansOnlyWhereTheyHelp) {
    // Each call starts from a fresh table with one cut time already noted, so the note on cut
    // times is expected in every run without means.
    const auto notes = [](MeanPeriod period, std::vector<std::string_view> dates) {
        MeasuringPointTable table;
        table.mean_period = period;
        create_measuring_point(table, "Brunnen 1");
        note_written_date(table.points[0], "02.03.2024 06:00");
        DateChecks checks(table, {1});
        std::vector<PointReading> readings(dates.size());
        for (std::size_t i = 0; i < readings.size(); ++i)
            readings[i].date = dates[i];
        checks.take({0, 0, readings});
        return date_notes(std::move(checks).findings(), table, "gang.csv");
    };
    // All three dates miss the form, but the first example, 32.01.2024, is no day that means could
    // be built from, so the pointer to -mittel is left out. The two equal texts give the note on
    // repeats.
    EXPECT_EQ(notes(MeanPeriod::kNone, {"32.01.2024", "1.3.2024", "1.3.2024"}),
              "Hinweis: <gang.csv>: bei 1 Messwert von 1 Messstelle wurde die Uhrzeit "
              "abgeschnitten, z. B. <Brunnen 1> <02.03.2024 06:00>; mit -mittel tag werden "
              "Tagesmittel mit Datum TT.MM.JJJJ geschrieben.\n"
              "Hinweis: <gang.csv>: 3 Datumsangaben von 1 Messstelle haben nicht die Form "
              "TT.MM.JJJJ, z. B. <Brunnen 1> <32.01.2024>.\n"
              "Hinweis: <gang.csv>: 1 Messwert von 1 Messstelle hat dasselbe Datum wie der "
              "Messwert davor, z. B. <Brunnen 1> <1.3.2024>.\n");
    // Here the example can be read as a day, so the pointer follows. Both dates are the same day
    // in different spellings, which is no repeat.
    EXPECT_EQ(notes(MeanPeriod::kNone, {"01.03.2024", "1.3.2024"}),
              "Hinweis: <gang.csv>: bei 1 Messwert von 1 Messstelle wurde die Uhrzeit "
              "abgeschnitten, z. B. <Brunnen 1> <02.03.2024 06:00>; mit -mittel tag werden "
              "Tagesmittel mit Datum TT.MM.JJJJ geschrieben.\n"
              "Hinweis: <gang.csv>: 1 Datumsangabe von 1 Messstelle hat nicht die Form "
              "TT.MM.JJJJ, z. B. <Brunnen 1> <1.3.2024>; mit -mittel tag werden Tagesmittel mit "
              "Datum TT.MM.JJJJ geschrieben.\n");
    // With daily means 1.3.2024 is no longer reported, so the count is 1 and the example is the
    // date with the year first. The cut time and the repeated 01.03.2024 stay silent.
    EXPECT_EQ(notes(MeanPeriod::kDay, {"01.03.2024", "01.03.2024", "1.3.2024", "2024-03-02"}),
              "Hinweis: <gang.csv>: 1 Datumsangabe von 1 Messstelle hat nicht die Form "
              "TT.MM.JJJJ, z. B. <Brunnen 1> <2024-03-02>.\n");
}

}  // namespace
}  // namespace knotpeg

namespace knotpeg {
namespace {

// A name that is valid UTF-8 is kept as it is; otherwise its bytes are read as Windows-1252, where
// FC is ü and 80 is the euro sign. Byte 81 has no character there and becomes U+FFFD, so the
// result is valid UTF-8 in each case.
TEST(CharacterSets, ShowANameInUtf8OnAPage) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Brunnen 1", "Brunnen 1"},
        {"M\xC3\xBChlbach", "M\xC3\xBChlbach"},                // UTF-8 as read
        {"M\xFChlbach \x80", "M\xC3\xBChlbach \xE2\x82\xAC"},  // Windows-1252
        {"P\x81", "P\xEF\xBF\xBD"},                            // a byte it leaves unused
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_in_utf8(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace knotpeg
