/*
 * Feeds small texts from memory to the readers of both readings layouts and of the master data,
 * and compares what ends up in the table of measuring points. Most tests are tables of cases: a
 * fresh table is filled by one reader, turned into one line of text per point and compared with
 * the expected lines. Master data is read into a table that already holds the readings, since it
 * only adds to points found there. Other tests compare the row cursor's fast path with its general
 * path on random text, and check the name comparison and the reading of numbers with thousands
 * points on their own.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "knotpeg/input/master_data.hpp"
#include "knotpeg/input/readings.hpp"
#include "row_trace.hpp"

namespace knotpeg {
namespace {

// One line per point: <name>: date=value ..., with the master data where the point has any.
std::vector<std::string> describe(const MeasuringPointTable& table) {
    std::vector<std::string> lines;
    for (const MeasuringPoint& point : table.points) {
        std::string line = "<" + point.name + ">:";
        for (std::int32_t k = 0; k < point.reading_count; ++k) {
            // to_string gives six decimals, so 12.500000 is trimmed to 12.5 and 3.000000 to 3. The
            // search stops at the point at the latest, so zeros before it stay: 100.000000 becomes
            // 100.
            std::string value = std::to_string(reading_value(point, k));
            value.erase(value.find_last_not_of('0') + 1);
            if (value.back() == '.') value.pop_back();
            line += " " + std::string(reading_date(point, k)) + "=" + value;
        }
        // Coordinates keep their six decimals, and the kind is the single character stored. A
        // point without master data gets no @ part, which is how the cases show that nothing was
        // set.
        if (point.has_master_data == 1) {
            line += " @" + std::to_string(point.x) + "," + std::to_string(point.y) + "," +
                    point.kind_char;
        }
        lines.push_back(line);
    }
    return lines;
}

using Reader = void (*)(TextInput&, MeasuringPointTable&);

// Each call starts from an empty table, so no case can see the points of another.
std::vector<std::string> read_with(Reader reader, const std::string& text) {
    MeasuringPointTable table;
    TextInput input = open_text_input_from_memory(text);
    reader(input, table);
    return describe(table);
}

// expected holds one line per point, in the order of the table, so a case also fixes the order in
// which points are created.
struct ReaderCase {
    const char* label;
    std::string input;
    std::vector<std::string> expected;
};

void check(Reader reader, const std::vector<ReaderCase>& cases) {
    for (const ReaderCase& c : cases)
        EXPECT_EQ(read_with(reader, c.input), c.expected) << c.label;
}

// One character longer than the 39 a name is cut to, so a name that was cut can be told from one
// that was not.
const std::string k40 = "0123456789012345678901234567890123456789";  // 40 characters

// Every column is a point of its own here, even when two titles are the same. The date is the text
// before the first ';', cut to ten characters: in 01.03.2024 42,30;41,80 the 42,30 belongs to the
// date field and is dropped, and 41,80 is the first cell. A cell without a number adds no reading.
// Quotes do not protect a ';', so a title "A;B" in quotes gives two points, each with one quote in
// its name.
TEST(ColumnLayout, ReadsHeaderNamesAndCells) {
    check(read_readings_column_layout,
          {
              {"names with spaces and duplicates",
               "Datum;P 1;P 1 ;P 1\n01.01.2000;1;2;3\n",
               {"<P 1>: 01.01.2000=1", "<P 1 >: 01.01.2000=2", "<P 1>: 01.01.2000=3"}},
              {"CR LF like LF",
               "Datum;A;B\r\n01.01.2000;1;2\r\n",
               {"<A>: 01.01.2000=1", "<B>: 01.01.2000=2"}},
              {"header alone without line feed loses a character",
               "Datum;P1;P22",
               {"<P1>:", "<P2>:"}},
              {"header ending in ';' gives an empty last name", "Datum;P1;\n", {"<P1>:", "<>:"}},
              {"single ';'", "Datum;Pegel Nord\n01.01.2000;4\n", {"<Pegel Nord>: 01.01.2000=4"}},
              {"no ';': no point", "Datum P1\n01.01.2000;5\n", {}},
              {"empty file", "", {}},
              {"empty, text and comma cells",
               "Datum;A;B;C\n01.01.2000;12,5;;x\n02.01.2000; 3;-1e2;4abc\n",
               {"<A>: 01.01.2000=12.5 02.01.2000=3", "<B>: 02.01.2000=-100", "<C>: 02.01.2000=4"}},
              {"short row ends the data",
               "Datum;A\n01.01.2000;1\n\n02.01.2000;2\n",
               {"<A>: 01.01.2000=1"}},
              {"nine characters end the data", "Datum;A\n01.01.20\n02.01.2000;2\n", {"<A>:"}},
              {"ten characters: no cell, go on",
               "Datum;A\n01.01.2000\n02.01.2000;2\n",
               {"<A>: 02.01.2000=2"}},
              {"fewer and more cells than points",
               "Datum;A;B\n01.01.2000;1\n02.01.2000;1;2;3\n",
               {"<A>: 01.01.2000=1 02.01.2000=1", "<B>: 02.01.2000=2"}},
              {"a row without ';' has its date in 10 characters",
               "Datum;A\n01.01.2000 7\n",
               {"<A>: 01.01.2000=7"}},
              {"the date runs to the first ';', cut to 10",
               "Datum;A;B\n1.3.2024;1;2\n01.03.2024 12:00;3;4\n01.03.2024 42,30;41,80\n",
               {"<A>: 1.3.2024=1 01.03.2024=3 01.03.2024=41.8", "<B>: 1.3.2024=2 01.03.2024=4"}},
              {"names begin after the title's ';'", "Datum/Zeit;A;B\nDat;C\n", {"<A>:", "<B>:"}},
              {"a short title",
               "Dat;C;D\n01.01.2000;1;2\n",
               {"<C>: 01.01.2000=1", "<D>: 01.01.2000=2"}},
              {"byte order mark",
               "\xEF\xBB\xBF"
               "Datum;um;A\n01.01.2000;1;2\n",
               {"<um>: 01.01.2000=1", "<A>: 01.01.2000=2"}},
              {"commas in the date too", "Datum;A\n01,01,2000;5\n", {"<A>: 01.01.2000=5"}},
              {"names 1..N-1 cut to 39, the last one whole",
               "Datum;" + k40 + ";" + k40 + "\n",
               {"<" + k40.substr(0, 39) + ">:", "<" + k40 + ">:"}},
              {"';' among the first 6 characters", "Tag;P1;P2\n", {"<P1>:", "<P2>:"}},
              {"quoted names, date and cells read as their content",
               "\"Datum\";\"A\";\"B \"\"x\"\"\";C\n\"01.03.2024\";\"42,3\";\"1\";\"n.b.\"\n",
               {"<A>: 01.03.2024=42.3", "<B \"x\">: 01.03.2024=1", "<C>:"}},
              {"a quoted date is cut to 10 after unquoting; a lone quote is data",
               "Datum;\"A;B\"\n\"01.03.2024 12:00\";\"5\";\"6\n",
               {"<\"A>: 01.03.2024=5", "<B\">:"}},
              {"one-letter title", "A;B;C;DEFGH\n", {"<B>:", "<C>:", "<DEFGH>:"}},
              {"empty last name", "A;B;\n", {"<B>:", "<>:"}},
          });
}

TEST(ColumnLayout, ReadsTheRestOfAWideHeaderAsADataRow) {
    // Pieces of 2047 characters: the header's continuation is a data row of its own.
    std::string header = "Datum;A;B";
    // Fills the first piece to exactly 2047 characters, so the date that follows without a line
    // feed opens the second piece.
    header += std::string(2047 - header.size(), ' ');
    const std::string text = header + "01.01.2000;5;6\n02.01.2000;7;8\n";
    // The name B takes the padding with it. Of the 2038 blanks 2037 remain, since a header piece
    // without a line feed loses its last character.
    EXPECT_EQ(read_with(read_readings_column_layout, text),
              (std::vector<std::string>{
                  "<A>: 01.01.2000=5 02.01.2000=7",
                  "<B" + std::string(2047 - 9 - 1, ' ') + ">: 01.01.2000=6 02.01.2000=8"}));
}

// Unlike in the column layout, equal names are one point, however far apart their lines stand.
// Points keep the order of their first line, even if that line has no number and so adds no
// reading. Only the first comma of the value field becomes a decimal point: 1,5,3 reads as 1.5,
// and commas in name and date stay. A line without ';' is skipped, but a line that is too short,
// such as A;1.1;2, ends the data. Names are cut to 39 characters after their quotes are removed.
TEST(RowLayout, GroupsLinesByNameWhereverTheyStand) {
    check(read_readings_row_layout,
          {
              {"A A A B B",
               "Name;Datum;Wert\nA;01.01.2000;1;\nA;02.01.2000;2;\nA;03.01.2000;3;\nB;01.01.2000;4;"
               "\nB;02.01.2000;5;\n",
               {"<A>: 01.01.2000=1 02.01.2000=2 03.01.2000=3", "<B>: 01.01.2000=4 02.01.2000=5"}},
              {"A B A: A holds both blocks, in file order",
               "h\nA;01.01.2000;1;\nB;01.01.2000;2;\nA;02.01.2000;3;\n",
               {"<A>: 01.01.2000=1 02.01.2000=3", "<B>: 01.01.2000=2"}},
              {"sorted by date",
               "h\nA;01.01.2000;1\nB;01.01.2000;2\nC;01.01.2000;3\nA;02.01.2000;4\nB;02.01.2000;5\n"
               "C;02.01.2000;6\n",
               {"<A>: 01.01.2000=1 02.01.2000=4", "<B>: 01.01.2000=2 02.01.2000=5",
                "<C>: 01.01.2000=3 02.01.2000=6"}},
              {"a first block without a number, a later one with",
               "h\nA;01.01.2000;n.b.\nB;01.01.2000;2\nA;02.01.2000;3\n",
               {"<A>: 02.01.2000=3", "<B>: 01.01.2000=2"}},
              {"readings appended for the first point",
               "h\nA;01.01.2000;1\nB;01.01.2000;2\nB;02.01.2000;3\nA;01.01.2001;4\n",
               {"<A>: 01.01.2000=1 01.01.2001=4", "<B>: 01.01.2000=2 02.01.2000=3"}},
              {"first comma only", "h\nA;01.01.2000;1,5,3;\n", {"<A>: 01.01.2000=1.5"}},
              {"comma only in the value field", "h\nA,1;01,01,2000;2;\n", {"<A,1>: 01,01,2000=2"}},
              {"empty and text values create the point",
               "h\nA;01.01.2000;;\nA;02.01.2000;n.b.;\nB;01.01.2000; ;\n",
               {"<A>:", "<B>:"}},
              {"remark column", "h\nA;01.01.2000;7;geschaetzt;9\n", {"<A>: 01.01.2000=7"}},
              {"no trailing ';'",
               "h\nA;01.01.2000;12,5\nA;02.01.2000;13\n",
               {"<A>: 01.01.2000=12.5 02.01.2000=13"}},
              {"line without ';' is skipped",
               "h\nA;01.01.2000;1\nkeine Daten hier\nA;02.01.2000;2\n",
               {"<A>: 01.01.2000=1 02.01.2000=2"}},
              {"fields the line does not reach",
               "h\nABCDEFGHI;\nABCDEFGHI;01.01.2000\n",
               {"<ABCDEFGHI>:"}},
              {"short line ends the data",
               "h\nA;1.1.2000;1\nA;1.1;2\nA;3.1.2000;3\n",
               {"<A>: 1.1.2000=1"}},
              {"long name and date cut",
               "h\n" + k40 + ";01.01.2000 12:00;4\n",
               {"<" + k40.substr(0, 39) + ">: 01.01.2000=4"}},
              {"header only", "Name;Datum;Wert\n", {}},
              {"quoted fields read as their content, the same point as unquoted",
               "h\n\"Brunnen 1\";\"02.03.2024\";\"42,3\"\nBrunnen 1;03.03.2024;1\n"
               "\"Br \"\"A\"\"\";\"01.03.2024 06:00\";\"n.b.\"\n",
               {"<Brunnen 1>: 02.03.2024=42.3 03.03.2024=1", "<Br \"A\">:"}},
              {"limits apply to the unquoted text; a lone or kept-CR quote is data",
               "h\n\"" + k40 + "\";01.01.2000;1\n\"A;01.01.2000;2\nB;01.01.2000;\"3\"\r\r\n",
               {"<" + k40.substr(0, 39) + ">: 01.01.2000=1", "<\"A>: 01.01.2000=2", "<B>:"}},
          });
}

// The fast path compares a line's name with the current point's 16 bytes at a time: names that
// differ only in a later step are two points all the same.
TEST(RowLayout, TellsApartNamesThatDifferOnlyAfterTheirFirst16Bytes) {
    // Both names have 23 characters and differ only in the last, beyond the first 16 bytes
    // compared.
    const std::string a = "Messstelle Rheinaue 12a";
    const std::string b = "Messstelle Rheinaue 12b";
    std::string text = "h\n";
    // The first name comes back after the second, so its two blocks of 20 lines must join to 40
    // readings on one point.
    for (const std::string* name : {&a, &b, &a}) {
        for (int day = 10; day < 30; ++day)
            text += *name + ";" + std::to_string(day) + ".01.2000;1,5\n";
    }
    // The counting reader must find the same points and the same numbers of readings as the one
    // that keeps them.
    for (const Reader reader : {read_readings_row_layout, count_readings_row_layout}) {
        MeasuringPointTable table;
        TextInput input = open_text_input_from_memory(text);
        reader(input, table);
        ASSERT_EQ(table.points.size(), 2u);
        EXPECT_EQ(table.points[0].name, a);
        EXPECT_EQ(table.points[0].reading_count, 40);
        EXPECT_EQ(table.points[1].reading_count, 20);
    }
}

TEST(RowLayout, ComparesNamesOfEveryLengthByEachOfTheirBytes) {
    // Names of 8 to 16 bytes are compared as two overlapping words: every byte must count.
    for (std::size_t length = 0; length <= 20; ++length) {
        // The text has 20 characters, so the lengths run from the empty name, through the 8 to 16
        // bytes compared as two words, to names longer than 16.
        const std::string name = std::string("GWM Rheinaue 12a/b-x").substr(0, length);
        // The copy has its own storage, so the names have to be equal by content.
        EXPECT_TRUE(same_name(name, std::string(name))) << length;
        // The shorter name is a prefix of the longer one, so only the length tells them apart.
        EXPECT_FALSE(same_name(name, name + "c")) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            // Flipping one bit changes this byte and no other, so a comparison that skipped it
            // would call the names equal.
            other[at] = static_cast<char>(other[at] ^ 0x20);
            EXPECT_FALSE(same_name(name, other)) << length << ", byte " << at;
        }
    }
}

// Row-layout text of `lines` lines drawn from the forms real files and slips take: mostly common
// lines, the rest at and beyond every limit the cursor's fast path checks. With `in_turn`, the
// points mostly take turns line by line, as in a file sorted by date.
std::string random_row_layout(unsigned seed, int lines, bool in_turn = false) {
    // Order matters in these lists: pick draws mostly from the front, here from the first three
    // names. The names of 39 and 40 characters are the same once cut. The name with a zero byte
    // needs its length given, or the string would end at that byte.
    static const std::vector<std::string> kNames = {"A",
                                                    "B",
                                                    "GWM 00001",
                                                    std::string(39, 'N'),
                                                    std::string(40, 'N'),
                                                    std::string("N\0ul", 4),
                                                    "",
                                                    "A;B",
                                                    "\"A\"",
                                                    "\"GWM \"\"1\"\"\"",
                                                    "\"B"};
    // Only the first date is common. The others are shorter or longer than ten characters, empty,
    // quoted or hold a zero byte.
    static const std::vector<std::string> kDates = {"01.01.2000",
                                                    "1.1.2000",
                                                    "01.01.2000 12:00",
                                                    "",
                                                    std::string("01.0\0.2000", 10),
                                                    "01.01.20001",
                                                    "0101200",
                                                    "\"1.1.2000\"",
                                                    "\"01.01.2000\""};
    // The first five are the common values. The rest try signs without digits, digit counts around
    // 15 and 16, repeated commas, text behind the number and quotes.
    static const std::vector<std::string> kValues = {
        "1", "-1", "+1", "12,5", "12.57", "12.", "-0,004", ".5", "1e3", "2.675", "123456789012345",
        "1234567890123456", "12345678901234,5", "99999999999999,99", "0000000000000001", "12,5,3",
        "1.2.3", "n.b.", "", " 7", "7 ", "1-2", "-", "+,5", "00012,30", "5\r", "1\x80",
        "12,5;geschaetzt", "1;2;3", "\"12,5\"", "\"7",
        // Missing-value codes, and numbers near them.
        "-9999", "9999,00", "-0009999", "-999,9", "99999", "9998,99", "-7", "-9999,0000000000001",
        "-9,999e3",
        // Thousands points, and forms read as ever.
        "3.561.249,28", "-1.234,5", "1.234.567", "1.234.5678", "1.234.567.8", "1.234",
        "\"9.999,00\""};
    // Whole lines that do not fit the usual form: one without ';', an overlong name, an overlong
    // value, a line of over 2100 characters, and one that ends in a lone carriage return before
    // its line feed.
    static const std::vector<std::string> kOddLines = {
        "keine Daten hier", std::string(70, 'x') + ";01.01.2000;1",
        "A;01.01.2000;" + std::string(60, '1'), "A;" + std::string(2100, 'd') + ";5",
        "A;01.01.2000;1\r"};
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from, int common) {
        // The first `common` entries are the common forms, drawn far more often.
        const auto chance = random() % 8;
        // Six draws in eight take a common form. The other two take any entry, which may be a
        // common one again.
        return chance < 6 ? from[random() % common] : from[random() % from.size()];
    };
    std::string text = "Messstelle;Datum;Wert\n";
    // Kept from line to line, so that without in_turn the points form blocks; a new name is drawn
    // about once in 20 lines.
    std::string name = "A";
    // Names of every length in turn, one a prefix of the next, and one cut whose stored name
    // is another's.
    static const std::vector<std::string> kTurns = {
        "A", "A1", "GWM 00001", std::string(39, 'N'), "B", std::string(39, 'N') + "x"};
    for (int i = 0; i < lines; ++i) {
        if (in_turn) {
            // Even seeds use the first five names. Odd seeds add the sixth, which is cut to the
            // fourth one's 39 characters, so two different texts in the turn mean one point.
            const auto turn = static_cast<std::size_t>(i) % (seed % 2 == 0 ? 5 : kTurns.size());
            // Now and then a name breaks the turn, so that the walk following it has to find its
            // place again.
            name = random() % 40 == 0 ? pick(kNames, 3) : kTurns[turn];
        }
        if (!in_turn && random() % 20 == 0) name = pick(kNames, 3);
        if (random() % 50 == 0) {
            text += kOddLines[random() % kOddLines.size()] + "\n";
            continue;
        }
        const std::string line = name + ";" + pick(kDates, 1) + ";" + pick(kValues, 5);
        if (line.size() < 10) continue;  // would end the data; the end shows that once
        // One line in ten ends with an extra ';', and a tenth of the others with CR LF.
        text += line + (random() % 10 == 0 ? ";\n" : random() % 10 == 0 ? "\r\n" : "\n");
    }
    // For even seeds a line of five characters ends the data, and the valid line behind it must
    // not be read. Odd seeds run to the end of the text.
    return text + (seed % 2 == 0 ? "A;1;2\nA;01.01.2000;3\n" : "");
}

// Both paths read the same text, and their traces must agree in lines, counts, readings and turns.
// The general path serves as the measure, so this shows that the two agree, while the tests of the
// readers fix what is right.
TEST(RowCursor, HandsOutOnItsFastPathWhatTheGeneralPathHandsOut) {
    // Seeds from 13 on have the points take turns.
    for (unsigned seed = 1; seed <= 18; ++seed) {
        const std::string text = random_row_layout(seed, 3000, seed > 12);
        // The usual codes noted, and one code named on the command line, passed over.
        const MissingCodes codes =
            seed % 3 == 0 ? MissingCodes(seed % 2 ? -9999.0 : -7.0) : MissingCodes();
        // The large block takes in the whole text at once. With 4096 and 300 bytes, lines run
        // across the ends of blocks, and the longest ones are larger than the smallest block.
        for (const std::size_t block_size :
             {std::size_t{1} << 20, std::size_t{4096}, std::size_t{300}}) {
            const testing::RowTraces general = testing::row_traces(text, block_size, false, codes);
            const testing::RowTraces fast = testing::row_traces(text, block_size, true, codes);
            // Makes sure the data did not end early, as two short traces would agree without
            // showing much.
            ASSERT_GT(general.lines.size(), 2000u);
            EXPECT_EQ(fast.lines, general.lines) << "seed " << seed << ", blocks of " << block_size;
            EXPECT_EQ(fast.counts, general.counts)
                << "seed " << seed << ", blocks of " << block_size;
            EXPECT_EQ(fast.readings, general.readings)
                << "seed " << seed << ", blocks of " << block_size;
            EXPECT_EQ(fast.turns, general.turns) << "seed " << seed << ", blocks of " << block_size;
            EXPECT_EQ(fast.readings_in_turn, general.readings_in_turn)
                << "seed " << seed << ", blocks of " << block_size;
        }
    }
    // Points in turn from their first date on, met again only by the walk that follows turns:
    // the lines near the end, which the general path takes, are of points met once.
    std::string in_turn = "Messstelle;Datum;Wert\n";
    // Three points take turns over 28 dates. The one-digit days make the first lines a character
    // shorter than the later ones.
    for (int day = 1; day <= 28; ++day) {
        for (const char* name : {"A", "B", "C"})
            in_turn += std::string(name) + ";" + std::to_string(day) + ".01.2000;1,5\n";
    }
    // Twenty points with one line each, so the end of the text holds no second reading of a point.
    for (int last = 0; last < 20; ++last)
        in_turn += "Z" + std::to_string(last) + ";01.02.2000;2\n";
    const testing::RowTraces fast = testing::row_traces(in_turn, std::size_t{1} << 20, true);
    const testing::RowTraces general = testing::row_traces(in_turn, std::size_t{1} << 20, false);
    EXPECT_EQ(fast.turns, general.turns);
    EXPECT_EQ(fast.readings_in_turn, general.readings_in_turn);
    // The last two entries of the trace sum up the turns. Comparing the two paths alone would also
    // pass if both missed the pattern, so the expected words are checked as well.
    EXPECT_EQ(fast.turns.back(), "no clash");
    EXPECT_EQ(fast.turns[fast.turns.size() - 2], "interleaved");
}

// The field is rewritten in place and keeps its length: the digits move together, the comma
// becomes a point, and blanks fill the room left behind the number. So 3.561.249,28 becomes
// 3561249.28 and two blanks, and text after the number stays where it was. A single point without
// a comma, as in 1.234, could be a decimal point and is not taken as thousands.
TEST(ThousandsNumber, ReadsOnlyTheGermanFormsWithThousandsPoints) {
    const struct {
        std::string field;
        std::string read;  // the field afterwards; empty: not read this way, left as it was
    } cases[] = {
        {"3.561.249,28", "3561249.28  "},
        {"1.234,5", "1234.5 "},
        {"-1.234,5", "-1234.5 "},
        {"+12.345,678 m", "+12345.678  m"},
        {"  1.234.567", "  1234567  "},
        {"1.234.567;", "1234567  ;"},
        {"123.456.789,0\"", "123456789.0  \""},
        {"1.234", ""},        // ambiguous
        {"1.234.5", ""},      // no thousands form
        {"1.234.5678", ""},   // a digit follows
        {"1.234.567.8", ""},  // a point follows
        {"1.234.567,", ""},   // a comma follows
        {"1.234,5,6", ""},    // a comma follows
        {"1234.567,8", ""},   // four digits before the first point
        {".234.567", ""},     // none
        {"1.23.456", ""},     // a group of two
        {"x1.234.567", ""},   // text first
        {"1.234,5.6", ""},    // a point follows
        {"- 1.234.567", ""},  // a blank after the sign
        {"", ""},
    };
    for (const auto& c : cases) {
        // A copy, since the call writes into the text it reads; c.field stays as it was for the
        // comparison.
        std::string field = c.field;
        ThousandsFound found;
        const bool read = read_thousands_number(field.data(), field.data() + field.size(), &found);
        EXPECT_EQ(read, !c.read.empty()) << c.field;
        // A field that is turned down must come back unchanged, not half rewritten.
        EXPECT_EQ(field, read ? c.read : c.field) << c.field;
        EXPECT_EQ(found.count, read ? 1u : 0u);
    }
    // The example a note gives: the number as written, and its digits as read.
    std::string field = " -1.234.567,5 m";
    ThousandsFound found;
    read_thousands_number(field.data(), field.data() + field.size(), &found);
    EXPECT_EQ(found.first_written, "-1.234.567,5");
    // For the note the digits keep their decimal comma, while the field itself gets a point.
    EXPECT_EQ(found.first_read_as, "-1234567,5");
}

// A comma in a name from the master data is turned into a point before the search. So B,1 there
// finds the point B.1 and not the one the readings call B,1. When several lines name the same
// point the last one counts, so 5 and 6 replace 1 and 2. The kind is the first character at its
// field: Pegel gives P, and an empty field gives the ';' that follows it.
TEST(MasterData, GivesTheFirstEntryOfANameItsCoordinates) {
    // B,1 and B.1 are two points here, and the last line makes a point with an empty name, which
    // an empty name field in the master data can match.
    const std::string readings =
        "h\nA;1.1.2000;1\nB,1;1.1.2000;2\nB.1;1.1.2000;3\nC;1.1.2000;4\nA;2.1.2000;5\n;1.1.2000;"
        "6\n";
    const struct {
        const char* label;
        std::string master;
        std::vector<std::string> expected;
    } cases[] = {
        {"basic, commas, kind",
         "x;y;art;name\n10,5;20;G;A;\n30;40;Pegel;C\n",
         {"<A>: 1.1.2000=1 2.1.2000=5 @10.500000,20.000000,G", "<B,1>: 1.1.2000=2",
          "<B.1>: 1.1.2000=3", "<C>: 1.1.2000=4 @30.000000,40.000000,P", "<>: 1.1.2000=6"}},
        {"name with ',' matches '.'; last line wins; unknown names ignored",
         "x;y;art;name\n1;2;G;B,1;\n3;4;G;Z;\n5;6;G;B,1\n",
         {"<A>: 1.1.2000=1 2.1.2000=5", "<B,1>: 1.1.2000=2",
          "<B.1>: 1.1.2000=3 @5.000000,6.000000,G", "<C>: 1.1.2000=4", "<>: 1.1.2000=6"}},
        {"empty name field, empty kind field",
         "x;y;art;name\n1;2;;;\n",
         {"<A>: 1.1.2000=1 2.1.2000=5", "<B,1>: 1.1.2000=2", "<B.1>: 1.1.2000=3", "<C>: 1.1.2000=4",
          "<>: 1.1.2000=6 @1.000000,2.000000,;"}},
        {"short header: nothing",
         "x;y\n1;2;G;A;\n",
         {"<A>: 1.1.2000=1 2.1.2000=5", "<B,1>: 1.1.2000=2", "<B.1>: 1.1.2000=3", "<C>: 1.1.2000=4",
          "<>: 1.1.2000=6"}},
        {"empty line ends the data; lines without number or ';' set nothing",
         "x;y;art;name\n;1;2;G;A\nx;2;G;A\n1;y;G;A\n1;2;G\n1;2   \n7;8;G;C\n\n9;9;G;A\n",
         {"<A>: 1.1.2000=1 2.1.2000=5", "<B,1>: 1.1.2000=2", "<B.1>: 1.1.2000=3",
          "<C>: 1.1.2000=4 @7.000000,8.000000,G", "<>: 1.1.2000=6"}},
        {"a line shorter than 6 characters ends the data",
         "x;y;art;name\n7;8;G;C\n1;2;\n9;9;G;A\n",
         {"<A>: 1.1.2000=1 2.1.2000=5", "<B,1>: 1.1.2000=2", "<B.1>: 1.1.2000=3",
          "<C>: 1.1.2000=4 @7.000000,8.000000,G", "<>: 1.1.2000=6"}},
        {"quoted fields read as their content",
         "x;y;art;name\n\"10,5\";\"20\";\"G\";\"A\"\n30;40;\"\";C\n",
         {"<A>: 1.1.2000=1 2.1.2000=5 @10.500000,20.000000,G", "<B,1>: 1.1.2000=2",
          "<B.1>: 1.1.2000=3", "<C>: 1.1.2000=4 @30.000000,40.000000,;", "<>: 1.1.2000=6"}},
        {"names cut to 39 match cut readings names",
         "x;y;art;name\n1;2;G;" + k40 + "\n",
         {"<A>: 1.1.2000=1 2.1.2000=5", "<B,1>: 1.1.2000=2", "<B.1>: 1.1.2000=3", "<C>: 1.1.2000=4",
          "<>: 1.1.2000=6"}},
    };
    for (const auto& c : cases) {
        MeasuringPointTable table;
        TextInput readings_input = open_text_input_from_memory(readings);
        // The readings have to come first: master data sets coordinates on points already in the
        // table and creates none, as the name Z shows.
        read_readings_row_layout(readings_input, table);
        TextInput master_input = open_text_input_from_memory(c.master);
        read_master_data(master_input, table);
        EXPECT_EQ(describe(table), c.expected) << c.label;
    }
}

TEST(MasterData, MatchesANameCutTo39Characters) {
    MeasuringPointTable table;
    const std::string readings_text = "h\n" + k40 + ";1.1.2000;1\n";
    // This name has 43 characters and the one in the readings 40. Both are cut to the same 39 and
    // so match.
    const std::string master_text = "x;y;art;name\n1;2;G;" + k40 + "xyz;\n";
    TextInput readings = open_text_input_from_memory(readings_text);
    read_readings_row_layout(readings, table);
    TextInput master = open_text_input_from_memory(master_text);
    read_master_data(master, table);
    // Stops here if the point is missing, before points[0] is used.
    ASSERT_EQ(table.points.size(), 1u);
    EXPECT_EQ(table.points[0].has_master_data, 1);
}

TEST(MasterData, CountsTheLinesItReadsAndFindsNamesInTheOtherCharacterSet) {
    const struct {
        const char* label;
        std::string master;
        // Counts lines with a number in each of the first two fields, whether or not the name is
        // known. With commas or tabs as separators it stays 0.
        std::size_t lines_read;
        // Each entry is the index of a point in the table and the name as the master data writes
        // it, given where the two names differ only in their character set.
        std::vector<std::string> namesakes;
    } cases[] = {
        {"matched or not, a line with coordinates is read",
         "x;y;art;name\n1;1;G;A\n2;2;G;fremd\n",
         2,
         {}},
        {"',' and tabs are no separators", "x,y,art,name\n1,1,G,A\n1\t1\tG\tA\n", 0, {}},
        {"no number in the first two fields", "x;y;art;name\nRW;HW;G;A\n1;;G;A\n", 0, {}},
        {"UTF-8 in the master data, Windows-1252 in the readings",
         "x;y;art;name\n1;1;G;M\xC3\xBChle\n",
         1,
         {"0: M\xC3\xBChle"}},
        {"Windows-1252 in the master data, UTF-8 in the readings",
         "x;y;art;name\n1;1;G;\x80 Stra\xDF"
         "e\n",
         1,
         {"2: \x80 Stra\xDF"
          "e"}},
        {"a byte Windows-1252 leaves unused", "x;y;art;name\n1;1;G;M\x81hle\n", 1, {}},
    };
    // The first name is in Windows-1252 and the third in UTF-8, so each direction has a point to
    // find. The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one.
    const std::string readings =
        "Datum;M\xFChle;A;\xE2\x82\xAC Stra\xC3\x9F"
        "e\n";
    for (const auto& c : cases) {
        MeasuringPointTable table;
        TextInput readings_input = open_text_input_from_memory(readings);
        read_readings_column_layout(readings_input, table);
        TextInput master_input = open_text_input_from_memory(c.master);
        const MasterDataRead read = read_master_data(master_input, table);
        EXPECT_EQ(read.lines_read, c.lines_read) << c.label;
        std::vector<std::string> namesakes;
        // Index and name go into one text, so a failed comparison prints both.
        for (const Namesake& namesake : read.namesakes)
            namesakes.push_back(std::to_string(namesake.point_index) + ": " + namesake.name);
        EXPECT_EQ(namesakes, c.namesakes) << c.label;
    }
}

}  // namespace
}  // namespace knotpeg
