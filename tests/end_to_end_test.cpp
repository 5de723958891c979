// Runs of the real binary on files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::read_file;
using testing::run_knotpeg;
using testing::TempDir;

// The tests compare the whole console output with this text, so a changed option, default or blank
// line in the program's help needs the same change here. The text starts with one line end and
// closes with two.
const std::string kUsage =
    "\nUse:\n  knotpeg <gang.csv> <stamm.csv> <netz.net> <knotpeg.txt> <knotpeg.bzl> [-offset "
    "offset] "
    "[-typ typ] [-dist dist] [-prot datei] [-karte datei] [-ansicht datei] [-fehlwert wert] "
    "[-mittel tag|monat]\n"
    "\nMit:\n  <gang.csv>     - Datei mit Messwerten\n  <stamm.csv>    - Datei mit Stammdaten\n"
    "  <netz.csv>     - Modellnetz\n  <knotpeg.txt>  - Datei mit Ganglinien fuer QUERNA-TAFELO\n"
    "  <knotpeg.bzl>  - Batch-Datei fuer QUERNA-TAFELO\n  optional:\n"
    "     -offset offset - zu addierendes Knoten-Offset (default=0)\n"
    "     -typ typ       - Typ <gang.csv> (default=1)\n"
    "     -dist dist     - Max. zulaessiger Abstand zwischen Knoten und Messpunkt\n"
    "     -prot datei    - Zuordnungsbericht (CSV) schreiben\n"
    "     -karte datei   - Karte der Zuordnung (SVG) schreiben\n"
    "     -ansicht datei - Pruefansicht (HTML) mit Ganglinien schreiben\n"
    "     -fehlwert wert - Messwerte mit diesem Wert uebergehen\n"
    "     -mittel tag|monat - Tages- oder Monatsmittel schreiben\n"
    "Mehr: _readme.pdf\n\n";

TEST(CommandLine, PrintsTheUsageTextWhenFileNamesAreMissing) {
    TempDir dir;
    // Five file names are required; the longest call here passes four, one short of that, and the
    // shortest passes none.
    const std::vector<std::vector<std::string>> calls = {
        {}, {"a"}, {"a", "b", "c"}, {"a", "b", "c", "d"}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto result = run_knotpeg(dir.path(), calls[i]);
        EXPECT_EQ(result.out, kUsage) << "call " << i;
        // Too few names counts as a request for help, so the exit status is 0 and not the 1 of a
        // failed run.
        EXPECT_EQ(result.status, 0) << "call " << i;
    }
}

// A minimal readable set: one point with master data on one node.
struct InputSet {
    TempDir dir;
    // The point P1 and node 7 both lie at (1, 2), so their distance is 0 and the set is accepted
    // as it stands. Tests that use it change one file name at a time and can put a failure down to
    // that name.
    InputSet() {
        dir.write("gang.csv", "Datum;P1\n01.01.2000;1,5\n");
        dir.write("stamm.csv", "x;y;a;name\n1;2;G;P1\n");
        dir.write("netz.net", "KOOR\n     7       1.0       2.0\n");
        // The folder serves as an input that exists but is no file, and as a step in
        // "ordner/../netz.net". That path leads back to netz.net only while the folder exists.
        std::filesystem::create_directory(dir / "ordner");
    }
};

TEST(CommandLine, StopsAtTheFirstFileThatCannotBeOpenedOrRead) {
    // The message repeats the name as it was typed: "./gang.csv" is expected with its "./", not in
    // a shortened or absolute form.
    const auto cannot_open = [](const std::string& named) {
        return "\nKonnte nicht oeffnen: <" + named + ">.\n";
    };
    // Reading /proc/self/mem from its start fails with an I/O error.
    const std::string read_error = "\nFehler beim Lesen: </proc/self/mem>.\n";
    const struct {
        const char* label;
        // In command-line order: readings, master data, network, time series, batch list.
        std::vector<std::string> files;
        std::string out;
        bool time_series_created;  // never: outputs are put in place only after a whole run
    } cases[] = {
        {"readings missing",
         {"fehlt.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"},
         cannot_open("fehlt.csv"),
         false},
        {"master data missing",
         {"gang.csv", "fehlt.csv", "netz.net", "o.txt", "o.bzl"},
         cannot_open("fehlt.csv"),
         false},
        {"network is a folder",
         {"gang.csv", "stamm.csv", "ordner", "o.txt", "o.bzl"},
         cannot_open("ordner"),
         false},
        {"time series in no folder",
         {"gang.csv", "stamm.csv", "netz.net", "nix/o.txt", "o.bzl"},
         cannot_open("nix/o.txt"),
         false},
        {"batch list in no folder",
         {"gang.csv", "stamm.csv", "netz.net", "o.txt", "nix/o.bzl"},
         cannot_open("nix/o.bzl"),
         false},
        {"time series is the readings",
         {"gang.csv", "stamm.csv", "netz.net", "./gang.csv", "o.bzl"},
         cannot_open("./gang.csv"),
         false},
        {"batch list is the network",
         {"gang.csv", "stamm.csv", "netz.net", "o.txt", "ordner/../netz.net"},
         cannot_open("ordner/../netz.net"),
         false},
        {"batch list is the time series",
         {"gang.csv", "stamm.csv", "netz.net", "o.txt", "./o.txt"},
         cannot_open("./o.txt"),
         false},
        {"readings cannot be read",
         {"/proc/self/mem", "stamm.csv", "netz.net", "o.txt", "o.bzl"},
         read_error,
         false},
        {"master data cannot be read",
         {"gang.csv", "/proc/self/mem", "netz.net", "o.txt", "o.bzl"},
         read_error,
         false},
        {"network cannot be read",
         {"gang.csv", "stamm.csv", "/proc/self/mem", "o.txt", "o.bzl"},
         read_error,
         false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that an output or a damaged input from one case cannot
        // change the result of the next.
        InputSet set;
        const auto result = run_knotpeg(set.dir.path(), c.files);
        // Equality with a single message also shows that the run stopped at the first bad file: a
        // second message, or one about missing master data before it, would fail here.
        EXPECT_EQ(result.out, c.out) << c.label;
        EXPECT_EQ(result.status, 1) << c.label;
        EXPECT_EQ(std::filesystem::exists(set.dir / "o.txt"), c.time_series_created) << c.label;
        if (c.time_series_created) {
            EXPECT_EQ(read_file(set.dir / "o.txt"), "") << c.label;
        }
        EXPECT_FALSE(std::filesystem::exists(set.dir / "o.bzl")) << c.label;
        // Two cases name an input as an output, "./gang.csv" and "ordner/../netz.net". Both files
        // must keep their content, which means that the clash is found although the spelling of
        // the two paths differs.
        EXPECT_EQ(read_file(set.dir / "gang.csv"), "Datum;P1\n01.01.2000;1,5\n") << c.label;
        EXPECT_EQ(read_file(set.dir / "netz.net"), "KOOR\n     7       1.0       2.0\n") << c.label;
    }
}

TEST(CommandLine, ReportsWriteErrors) {
    InputSet set;
    // /dev/full is a Linux device that opens normally and fails writes as a full disk does. The
    // loop puts it in the place of the time series first and then of the batch list, so both
    // outputs have their write errors checked.
    for (const bool time_series_full : {true, false}) {
        const std::vector<std::string> files =
            time_series_full ? std::vector<std::string>{"gang.csv", "stamm.csv", "netz.net",
                                                        "/dev/full", "o.bzl"}
                             : std::vector<std::string>{"gang.csv", "stamm.csv", "netz.net",
                                                        "o.txt", "/dev/full"};
        const auto result = run_knotpeg(set.dir.path(), files);
        EXPECT_EQ(result.out, std::string("\nFehler beim Schreiben: <") + "/dev/full" + ">.\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST(Diagnostics, ReportPointsWithoutMasterDataInTableOrderForBothLayouts) {
    TempDir dir;
    // The two names without master data are "Pegel Ost" and "GWM 2", in this order. Sorted by name
    // they would come out the other way round, so the expected text tells table order from
    // alphabetical order.
    dir.write("spalten.csv", "Datum;Brunnen 3;GWM 1;Pegel Ost;GWM 2\n01.03.2024;1;2;3;4\n");
    dir.write(
        "zeilen.csv",
        "Name;Datum;Wert\nBrunnen 3;01.03.2024;1\nGWM 1;01.03.2024;2\nBrunnen 3;02.03.2024;3\n"
        "Pegel Ost;01.03.2024;4\nGWM 2;01.03.2024;5\n");
    dir.write("stamm.csv", "x;y;art;name\n1;1;G;GWM 1\n2;2;G;Brunnen 3\n");
    dir.write("netz.net", "KOOR\n     5       1.0       1.0\n");
    const auto columns =
        run_knotpeg(dir.path(), {"spalten.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"});
    // Each message begins with a line end and has none after it, which is why the expected text
    // stops right after "gefunden.".
    EXPECT_EQ(
        columns.out,
        "\nKeine Stammdaten fuer <Pegel Ost> gefunden.\nKeine Stammdaten fuer <GWM 2> gefunden.");
    EXPECT_EQ(columns.status, 0);
    // Same four points in the row layout, chosen by "-typ 2". The expected text is the same as for
    // the columns, so a point with several blocks of rows must not be reported twice or out of
    // turn.
    const auto rows = run_knotpeg(
        dir.path(), {"zeilen.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-typ", "2"});
    // Brunnen 3's second block belongs to Brunnen 3, which has master data.
    EXPECT_EQ(
        rows.out,
        "\nKeine Stammdaten fuer <Pegel Ost> gefunden.\nKeine Stammdaten fuer <GWM 2> gefunden.");
    EXPECT_EQ(rows.status, 0);
}

// Two different names that are one name when cut to 39 characters would mix two points' readings:
// the run writes nothing and names the first such pair.
TEST(NameClash, RefusesTheRunInBothLayouts) {
    // This name has exactly 40 characters and k39 is the same name without its last "2". With "a"
    // or "b" added it has 41, and the two differ only in character 41, so both become k39 when cut
    // to 39 characters.
    const std::string k40 = "Grundwassermessstelle Riedgraben Nord 12";
    const std::string k39 = k40.substr(0, 39);
    const struct {
        const char* label;
        // The value passed after "-typ": "1" for one column per point, "2" for one row per
        // reading.
        const char* layout;
        std::string readings;
        std::string earlier, later;  // empty: no clash
    } cases[] = {
        {"rows: next to each other", "2",
         "h\n" + k40 + "a;01.01.2000;1\n" + k40 + "b;01.01.2000;2\n", k40 + "a", k40 + "b"},
        {"rows: the shorter name first", "2",
         "h\n" + k39 + ";01.01.2000;1\nB;01.01.2000;2\n" + k40 + "a;01.01.2000;3\n", k39,
         k40 + "a"},
        {"rows: a line without a number counts", "2",
         "h\n" + k40 + "a;01.01.2000;n.b.\n" + k40 + "b;01.01.2000;2\n", k40 + "a", k40 + "b"},
        {"rows: the pair whose later name comes first", "2",
         "h\nX" + k40 + "a;01.01.2000;1\n" + k40 + "a;01.01.2000;2\n" + k40 + "b;01.01.2000;3\nX" +
             k40 + "b;01.01.2000;4\n",
         k40 + "a", k40 + "b"},
        {"rows: quoted names compared and named unquoted", "2",
         "h\n\"" + k40 + "a\";01.01.2000;1\n\"" + k40 + "b\";01.01.2000;2\n", k40 + "a", k40 + "b"},
        {"rows: one long name in two blocks", "2",
         "h\n" + k40 + "a;01.01.2000;1\nB;01.01.2000;2\n" + k40 + "a;02.01.2000;3\n", "", ""},
        {"columns: two long names", "1",
         "Datum;B;" + k40 + "a;" + k40 + "b;C\n01.01.2000;1;2;3;4\n", k40 + "a", k40 + "b"},
        {"columns: the last name, never cut, as the cut earlier one", "1",
         "Datum;" + k40 + "a;" + k39 + "\n01.01.2000;1;2\n", k40 + "a", k39},
        {"columns: the last name longer than an earlier one", "1",
         "Datum;" + k39 + ";" + k40 + "a\n01.01.2000;1;2\n", "", ""},
        {"columns: a repeated name", "1", "Datum;B;B\n01.01.2000;1;2\n", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("gang.csv", c.readings);
        // The master data covers B, the cut name and two of the long ones, so that a case without
        // a clash has at least one point to write and can end with status 0. The long name ending
        // in "b" is left out on purpose of the table; the clash has to be found from the readings
        // alone.
        dir.write("stamm.csv", "x;y;art;name\n1;1;G;B\n2;2;G;" + k40 + "a\n3;3;G;" + k39 +
                                   "\n4;4;G;X" + k40 + "a\n");
        dir.write("netz.net", "KOOR\n     5       1.0       1.0\n");
        const auto result = run_knotpeg(dir.path(), {"gang.csv", "stamm.csv", "netz.net", "o.txt",
                                                     "o.bzl", "-typ", c.layout, "-prot", "b.csv"});
        // An empty `earlier` marks a case that must run through. Its console output is not
        // compared, only shown on failure, and the checks for a refused run are skipped.
        if (c.earlier.empty()) {
            EXPECT_EQ(result.status, 0) << c.label << result.out;
            continue;
        }
        // The message gives both names in full and unquoted, the earlier one first. Cut to 39
        // characters they would look the same and not help the user.
        const std::string message = "\nNichts geschrieben: <" + c.earlier + "> und <" + c.later +
                                    "> sind in den ersten 39 Zeichen gleich.\n";
        // Points without master data may be reported before the refusal, so the comparison starts
        // at "\nNichts". It runs to the end of the output, so nothing may follow the refusal.
        EXPECT_EQ(result.out.substr(result.out.find("\nNichts")), message) << c.label;
        EXPECT_EQ(result.status, 1) << c.label;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.txt")) << c.label;
        // The report is written even though the run is refused, while the time series is not put
        // in place.
        EXPECT_TRUE(std::filesystem::exists(dir / "b.csv")) << c.label;
        // The note on standard error must begin its count with 0, in agreement with the refusal on
        // standard output.
        EXPECT_NE(result.err.find("Hinweis: 0 von "), std::string::npos) << c.label;
    }
}

TEST(Pipes, CarryTheMasterDataButNeverAnOutputThatIsAnInput) {
    TempDir dir;
    dir.write("gang.csv", "Datum;A;B\n01.03.2024;1;2\n");
    dir.write("netz.net", "KOOR\n     5       1.0       1.0\n");
    const std::string master_data = "x;y;art;name\n1;1;G;B\n";
    // The first run shows that a named pipe works as the master data: B is found in it and gets
    // node 5, and A is reported as missing.
    const auto read =
        testing::run_with_pipe(dir.path(), "stamm.fifo", master_data,
                               {"gang.csv", "stamm.fifo", "netz.net", "o.txt", "o.bzl"});
    EXPECT_EQ(read.out, "\nKeine Stammdaten fuer <A> gefunden.");
    EXPECT_EQ(read_file(dir / "o.bzl"), "5     # B\r\n");

    // Opened for writing, the pipe would wait for ever for a reader.
    const auto refused = testing::run_with_pipe(
        dir.path(), "stamm.fifo", master_data,
        {"gang.csv", "stamm.fifo", "netz.net", "o.txt", "o.bzl", "-prot", "stamm.fifo"});
    // The message about A comes first, so the master data had been read from the pipe by the time
    // the report's name was refused. That name is the same pipe, which makes the report an output
    // over an input.
    EXPECT_EQ(refused.out,
              "\nKeine Stammdaten fuer <A> gefunden.\nKonnte nicht oeffnen: <stamm.fifo>.\n");
    EXPECT_EQ(refused.status, 1);
}

// std::getline drops "\n" but keeps "\r", so lines of a file with Windows line ends come back with
// a "\r" at the end, and the expected report lines below contain it. A final line end adds no
// empty last line, and an empty file gives no lines.
std::vector<std::string> lines_of_file(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each folder of tests/fixtures holds the three inputs, the arguments, and the expected
// standard output, exit status and output files, written by hand.
TEST(Fixtures, ProduceTheExpectedBytes) {
    // Counts the fixtures that were really compared. Without the check at the end, a folder in
    // which no fixture has an args file would pass with nothing tested.
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KNOTPEG_FIXTURES)) {
        const std::filesystem::path fixture = entry.path();
        // A folder without an args file is not run here.
        if (!std::filesystem::exists(fixture / "args")) continue;
        // One argument per line, so an argument may contain blanks without any quoting.
        const auto arguments = lines_of_file(fixture / "args");
        const std::filesystem::path expected = fixture / "expected";
        // The binary, and the run on one thread inside this process.
        for (const bool binary : {true, false}) {
            // Both ways of running get their own folder; otherwise the second could be compared
            // with files left by the first.
            TempDir dir;
            for (const char* input : {"gang.csv", "stamm.csv", "netz.net"}) {
                std::filesystem::copy_file(fixture / input, dir / input);
            }
            // Both runs are held against the same expected files, so the number of threads must
            // not change a byte of the output.
            const auto result = binary
                                    ? run_knotpeg(dir.path(), arguments)
                                    : testing::run_in_process(dir.path(), arguments, one_thread());
            const std::string name = fixture.filename().string() + (binary ? "" : " on one thread");
            EXPECT_EQ(result.out, read_file(expected / "stdout")) << name;
            // The status file ends with a line end, as text files do, so one is added to the
            // number before comparing.
            EXPECT_EQ(std::to_string(result.status) + "\n", read_file(expected / "status")) << name;
            for (const char* output : {"knotpeg.txt", "knotpeg.bzl", "bericht.csv"}) {
                // Only some fixtures ask for the report; a refused run writes neither output.
                if (!std::filesystem::exists(expected / output)) {
                    // A fixture without an expected time series or batch list says that this
                    // output must not exist after the run. A missing bericht.csv says nothing,
                    // since the fixture may simply not ask for a report.
                    if (std::string(output) != "bericht.csv") {
                        EXPECT_FALSE(std::filesystem::exists(dir / output)) << name << output;
                    }
                    continue;
                }
                EXPECT_EQ(read_file(dir / output), read_file(expected / output))
                    << name << " " << output;
            }
        }
        ++checked;
    }
    EXPECT_GE(checked, 9u);
}

// The report fixture is not a plain fixture: it has no args file, its runs are here.
struct ReportRun {
    TempDir dir;
    // The inputs are copied, so a test can add or overwrite files in its folder without touching
    // the fixture.
    ReportRun() {
        for (const char* input : {"gang.csv", "stamm.csv", "netz.net"}) {
            std::filesystem::copy_file(std::filesystem::path(KNOTPEG_FIXTURES) / "report" / input,
                                       dir / input);
        }
    }
};

TEST(Report, GivesEveryPointItsNodeDistanceAndStatus) {
    ReportRun run;
    // The offset is added to the node number after the choice of node: node 12 appears as 1012 and
    // node 0 as 1000. The distances come from the coordinates alone: 1,41 is the root of 1*1 +
    // 1*1, and 670,82 is the root of 600*600 + 300*300, which is above the limit of 300 and gives
    // "zu weit".
    const auto result =
        run_knotpeg(run.dir.path(), {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-dist",
                                     "300", "-offset", "1000", "-prot", "bericht.csv"});
    EXPECT_EQ(result.status, 0);
    // Dates, minimum and maximum are filled for the points with status "ok" or "Knoten 0" and stay
    // empty for the other three. A point on node 0 keeps its own status although it has a distance
    // and readings.
    EXPECT_EQ(
        read_file(run.dir / "bericht.csv"),
        "Messstelle;Rechtswert;Hochwert;Messwerte;Knoten;Abstand;Status;Erstes Datum;Letztes "
        "Datum;Minimum;Maximum;Auffaelligkeiten;Hinweis\r\n"
        "ok;101,00;101,00;2;1012;1,41;ok;01.01.2000;02.01.2000;1,00;1,50;;\r\n"
        "zu weit;1000,00;100,00;1;1000;670,82;zu weit;;;;;;ausserhalb des Modellnetzes\r\n"
        "ohne Stammdaten;;;1;;;keine Stammdaten;;;;;;\r\n"
        "ohne Messwerte;150,00;150,00;0;1012;70,71;keine Messwerte;;;;;;\r\n"
        "auf Knoten 0;399,00;399,50;1;1000;1,12;Knoten 0;01.01.2000;01.01.2000;5,00;5,00;;\r\n");

    // The network has its KOOR line but no node after it, so no point can be given a node.
    run.dir.write("leer.net", "NETZ\nKOOR\n");
    const auto empty = run_knotpeg(run.dir.path(), {"gang.csv", "stamm.csv", "leer.net", "o.txt",
                                                    "o.bzl", "-prot", "leer.csv"});
    // Nothing to write: refused, but the report is written, since it shows why.
    EXPECT_EQ(empty.status, 1);
    // The message about the point without master data comes before the refusal, so the refusal is
    // searched for instead of being compared with the whole output.
    EXPECT_NE(empty.out.find("\nNichts geschrieben: <leer.net> enthaelt keinen Knoten.\n"),
              std::string::npos);
    // This shows which status wins when several apply. "ohne Stammdaten" keeps "keine Stammdaten"
    // although there is no node either, and "ohne Messwerte" becomes "kein Knoten" although it has
    // 0 readings. Missing master data comes first, then the missing node, then missing readings.
    EXPECT_EQ(read_file(run.dir / "leer.csv"),
              "Messstelle;Rechtswert;Hochwert;Messwerte;Knoten;Abstand;Status;Erstes Datum;Letztes "
              "Datum;Minimum;Maximum;Auffaelligkeiten;Hinweis\r\n"
              "ok;101,00;101,00;2;;;kein Knoten;;;;;;\r\n"
              "zu weit;1000,00;100,00;1;;;kein Knoten;;;;;;\r\n"
              "ohne Stammdaten;;;1;;;keine Stammdaten;;;;;;\r\n"
              "ohne Messwerte;150,00;150,00;0;;;kein Knoten;;;;;;\r\n"
              "auf Knoten 0;399,00;399,50;1;;;kein Knoten;;;;;;\r\n");
}

TEST(Report, StartsWithAByteOrderMarkForNamesInUtf8BeyondAscii) {
    const std::string kMark = "\xEF\xBB\xBF";
    const struct {
        // A hex escape runs on as long as hex digits follow; here the "h" after \xBC and \xFC ends
        // it. The third case mixes a UTF-8 name with a Windows-1252 one, and that single name is
        // enough to leave the mark out.
        const char* names;  // of the readings' header
        bool marked;
    } cases[] = {
        {"GWM M\xC3\xBChlbach;P2", true},  // UTF-8
        {"GWM M\xFChlbach;P2", false},     // Windows-1252
        {"GWM M\xC3\xBChlbach;M\xFChle", false},
        {"GWM Muehlbach;P2", false},  // ASCII
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("gang.csv", std::string("Datum;") + c.names + "\n01.03.2024;1;2\n");
        // Master data without any point: no point can be written and the run is refused, but the
        // report is still written and lists the names, which is all this test needs. The result of
        // the run is therefore not looked at.
        dir.write("stamm.csv", "x;y;art;name\n");
        dir.write("netz.net", "KOOR\n     7     100.0     100.6\n");
        run_knotpeg(dir.path(),
                    {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-prot", "b.csv"});
        const std::string report = read_file(dir / "b.csv");
        EXPECT_EQ(report.starts_with(kMark), c.marked) << c.names;
        // "Messstelle;" has 11 characters. It must follow the three bytes of the mark directly, or
        // stand at the very start when there is no mark.
        EXPECT_EQ(report.substr(c.marked ? kMark.size() : 0, 11), "Messstelle;") << c.names;
    }
}

TEST(Report, AndMapLeaveEverythingElseAsItWas) {
    ReportRun run;
    // Both runs have the same inputs and the same limit of 300; they differ in the output names
    // and in the two extra options, so a difference in the results can come only from the report
    // or the map.
    const std::vector<std::string> plain = {"gang.csv", "stamm.csv", "netz.net", "a.txt",
                                            "a.bzl",    "-dist",     "300"};
    std::vector<std::string> with_extras = {"gang.csv", "stamm.csv", "netz.net", "b.txt",
                                            "b.bzl",    "-dist",     "300",      "-prot",
                                            "b.csv",    "-karte",    "b.svg"};
    const auto without = run_knotpeg(run.dir.path(), plain);
    const auto with = run_knotpeg(run.dir.path(), with_extras);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(read_file(run.dir / "b.txt"), read_file(run.dir / "a.txt"));
    EXPECT_EQ(read_file(run.dir / "b.bzl"), read_file(run.dir / "a.bzl"));
    const std::string map = read_file(run.dir / "b.svg");
    // The XML declaration is 38 characters long and must be the first thing in the file, as XML
    // allows nothing before it.
    EXPECT_EQ(map.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The title names node 12 and not 1012, as this run has no offset. The five legend entries of
    // 1 add up to the fixture's five points, including the one that has no place on the map.
    for (const char* expected :
         {"<title>ok \xE2\x80\x93 Knoten 12, Abstand 1,41 (ok)</title>", ">auf Knoten 0</text>",
          "width=\"100%\"", "viewBox=\"0 0 1000 950\"", "zu weit: 1", "keine Stammdaten: 1",
          "keine Messwerte: 1", "Knoten 0: 1", "ok: 1", "Knoten im Bild: 3"}) {
        EXPECT_NE(map.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(map.find("<title>ohne Stammdaten"), std::string::npos);  // no place to draw it
    // The map must stay a plain picture, with no script in it and no link to anything outside the
    // file.
    EXPECT_EQ(map.find("<script"), std::string::npos);
    EXPECT_EQ(map.find("href"), std::string::npos);
}

TEST(Report, AndMapAreOpenedAndCheckedLikeTheOutputs) {
    const struct {
        const char* label;
        std::vector<std::string> options;
        // What the console output must end with; empty for a run that must succeed.
        std::string out;
        bool outputs_written;
    } cases[] = {
        {"report in no folder",
         {"-prot", "fehlt/p.csv"},
         "\nKonnte nicht oeffnen: <fehlt/p.csv>.\n",
         false},
        {"map in no folder",
         {"-prot", "p.csv", "-karte", "fehlt/k.svg"},
         "\nKonnte nicht oeffnen: <fehlt/k.svg>.\n",
         false},
        {"report over the master data",
         {"-prot", "./stamm.csv"},
         "\nKonnte nicht oeffnen: <./stamm.csv>.\n",
         false},
        // The outputs are put in place only when the report and the map were written too.
        {"report on a full disk",
         {"-prot", "/dev/full"},
         "\nFehler beim Schreiben: </dev/full>.\n",
         false},
        {"map on a full disk",
         {"-karte", "/dev/full"},
         "\nFehler beim Schreiben: </dev/full>.\n",
         false},
        {"last one wins", {"-prot", "fehlt/p.csv", "-prot", "p.csv"}, "", true},
        {"report over the time series",
         {"-prot", "./o.txt"},
         "\nKonnte nicht oeffnen: <./o.txt>.\n",
         false},
        {"map over the report",
         {"-prot", "p.csv", "-karte", "p.csv"},
         "\nKonnte nicht oeffnen: <p.csv>.\n",
         false},
        {"a device may take several outputs",
         {"-prot", "/dev/null", "-karte", "/dev/null"},
         "",
         true},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh copies, since one of them names the master data as its
        // report.
        ReportRun run;
        std::vector<std::string> arguments = {"gang.csv", "stamm.csv", "netz.net", "o.txt",
                                              "o.bzl"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = run_knotpeg(run.dir.path(), arguments);
        const bool failed = !c.out.empty();
        // The fixture has a point without master data, whose message comes first, so only the end
        // of the output is compared. An empty expected text matches any output, and such a case is
        // judged by its status and its batch list.
        EXPECT_EQ(result.out.substr(result.out.size() - c.out.size()), c.out) << c.label;
        EXPECT_EQ(result.status, failed ? 1 : 0) << c.label;
        EXPECT_EQ(read_file(run.dir / "o.bzl").empty(), !c.outputs_written) << c.label;
        // The first 12 characters are the header "x;y;art;name". They show that the case with
        // "./stamm.csv" as the report did not overwrite the master data.
        EXPECT_EQ(read_file(run.dir / "stamm.csv").substr(0, 12), "x;y;art;name") << c.label;
    }
}

// How often `part` stands in `text`.
std::size_t count_of(const std::string& text, const std::string& part) {
    // The search goes on one character after each hit, so overlapping hits count too: "aa" stands
    // twice in "aaa".
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A place on the map, in the coordinates of the files.
struct Place {
    int x, y;
};

// The map of a run with one reading per point (named `prefix` and its number) at `points`
// and nodes at `nodes`, numbered from 1.
std::string map_of(const std::vector<Place>& points, const std::vector<Place>& nodes,
                   const std::string& prefix = "P") {
    TempDir dir;
    // The row layout gives each point a line of its own, so the number of points is not bound by
    // the length of a header line.
    std::string readings = "Name;Datum;Wert\n";
    std::string master = "x;y;art;name\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Points count from 0 and nodes from 1: with equal lists, point P0 lies on node 1.
        // Starting the nodes at 1 also keeps the points clear of the special status of node 0.
        const std::string name = prefix + std::to_string(i);
        readings += name + ";01.01.2000;1\n";
        master +=
            std::to_string(points[i].x) + ";" + std::to_string(points[i].y) + ";G;" + name + "\n";
    }
    std::string network = "KOOR\n";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        char record[64];
        // Node records have fixed columns: 6 characters for the number and 10 for each coordinate.
        // Node 1 at (0, 0) becomes five blanks and "1", then twice nine blanks and "0". With the
        // line end that is 27 characters, well within the 64 of the buffer. A coordinate of more
        // than 10 characters would shift the columns after it.
        std::snprintf(record, sizeof record, "%6d%10d%10d\n", static_cast<int>(i + 1), nodes[i].x,
                      nodes[i].y);
        network += record;
    }
    dir.write("gang.csv", readings);
    dir.write("stamm.csv", master);
    dir.write("netz.net", network);
    const auto result = run_knotpeg(dir.path(), {"gang.csv", "stamm.csv", "netz.net", "o.txt",
                                                 "o.bzl", "-typ", "2", "-karte", "k.svg"});
    // A caller must pass at least one point that can be assigned to a node, or the run is refused
    // with status 1.
    EXPECT_EQ(result.status, 0);
    return read_file(dir / "k.svg");
}

TEST(Map, ReadsOnPaperNamesTicksAndNestedWells) {
    const struct {
        const char* label;
        int points;
        bool named;
    } cases[] = {{"200 points are named", 200, true}, {"201 points are not", 201, false}};
    for (const auto& c : cases) {
        // P0 and P1 share node 1 at (0,0); the others lie on a line of nodes.
        std::vector<Place> points;
        // P0 and P1 both get x = 0; from P2 on, x is 20, 30 and so on, up to 1990 for 200 points.
        for (int i = 0; i < c.points; ++i)
            points.push_back({i < 2 ? 0 : i * 10, 0});
        // The nodes leave out the first point, because P0 and P1 share a place: 200 points give
        // 199 nodes, and node 1 is the one at (0, 0).
        const std::string map = map_of(points, {points.begin() + 1, points.end()});
        // Names beside the points where there is room; none above 200 points.
        const std::regex name_label(">P[0-9]+</text>");
        const auto names = std::distance(std::sregex_iterator(map.begin(), map.end(), name_label),
                                         std::sregex_iterator());
        // The two checks work as a pair. With 200 points at least 40 names must be there, with 201
        // none, so a count from 1 to 39 fails in either case.
        EXPECT_EQ(names >= 40, c.named) << c.label << ": " << names;
        EXPECT_EQ(names == 0, !c.named) << c.label << ": " << names;
        // The label is "2" and a multiplication sign in UTF-8. It is expected with 201 points as
        // well, so the limit on names does not apply to these counts.
        EXPECT_EQ(count_of(map, "2\xC3\x97</text>"), 1u) << c.label;   // P0 and P1 on node 1
        EXPECT_GE(count_of(map, "y2=\"792\"/><text"), 3u) << c.label;  // ticks along the bottom
        EXPECT_NE(map.find(">1000</text>"), std::string::npos) << c.label;  // a round coordinate
    }
}

// The boxes of the labels of a map, estimated as the map estimates them: 0.6 times the font size
// wide per character, the font size high from 0.8 of it above the baseline.
struct Box {
    double left, top, right, bottom;
};
// `group` is the start of the opening tag of the labels' group and `size` its font size. Both must
// match what the map writes, so a changed colour or size there has to be changed in the callers
// too.
std::vector<Box> label_boxes(const std::string& map, const std::string& group, double size) {
    std::vector<Box> boxes;
    const std::size_t start = map.find(group);
    // The text is cut at the first "</g>" after the group starts, so this works as long as the
    // group contains no other group.
    const std::string labels = map.substr(start, map.find("</g>", start) - start);
    // The pattern expects the attributes in a fixed order. Capture 2 is the anchor, 3 and 4 are x
    // and y, 5 is the text; a label written in another order would not be found at all.
    const std::regex text(
        R"re(<text(?: stroke="none")?( text-anchor="(\w+)")? x="([-\d.]+)" y="([-\d.]+)">([^<]*)</text>)re");
    for (std::sregex_iterator at(labels.begin(), labels.end(), text), end; at != end; ++at) {
        const std::string content = (*at)[5];
        // Counts characters, not bytes: in UTF-8 the bytes after the first of a character have the
        // form 10xxxxxx and are left out, so a two-byte umlaut counts as one.
        std::size_t characters = 0;
        for (const char c : content)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        // "Brunnen 12" has 10 characters, so at size 11 it is taken to be 0.6 * 11 * 10 = 66 wide.
        const double width = 0.6 * size * static_cast<double>(characters);
        const double x = std::stod((*at)[3]);
        const double y = std::stod((*at)[4]);
        const std::string anchor = (*at)[2];
        // A label 66 wide with x = 100 covers 100 to 166 by default, 67 to 133 with "middle" and
        // 34 to 100 with "end". A label without an anchor gives an empty capture and counts as the
        // default.
        const double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
        // y grows downwards, so the top is the smaller number: with y = 50 and size 11 the box
        // goes from 41.2 to 52.2.
        boxes.push_back({left, y - 0.8 * size, left + width, y + 0.2 * size});
    }
    return boxes;
}

TEST(Map, PlacesLabelsWhereTheyOverlapNoOtherLabelAndNoPoint) {
    // 148 wells in a dense cluster, some of them in pairs on one node, and a few beside it.
    std::vector<Place> points;
    for (int i = 0; i < 148; ++i) {
        // The first 140 wells stand in rows of 12, 7 apart and 6 between rows. Where i % 4 is 1
        // the well moves back by 7 onto the one before it: i = 5 gets 35 - 7 = 28, the same as i =
        // 4. That leaves nine places in a full row. The last eight wells stand at y = 80 with x
        // from 100 to 170.
        points.push_back({i < 140 ? (i % 12) * 7 + (i % 4 == 1 ? -7 : 0) : 100 + (i - 140) * 10,
                          i < 140 ? (i / 12) * 6 : 80});
    }
    const std::string map = map_of(points, points, "Brunnen ");
    const auto names = label_boxes(map, "<g font-size=\"11\" fill=\"#222222\">", 11);
    const auto counts =
        label_boxes(map, "<g font-size=\"12\" font-weight=\"bold\" fill=\"#000000\">", 12);
    // The search text stops before the end of the tag, because this group has further attributes
    // after its colour.
    const auto ticks = label_boxes(map, "<g font-size=\"10\" fill=\"#444444\"", 10);
    // Names, counts and ticks go into one list, so labels of different kinds are checked against
    // each other as well.
    std::vector<Box> boxes = names;
    boxes.insert(boxes.end(), counts.begin(), counts.end());
    boxes.insert(boxes.end(), ticks.begin(), ticks.end());
    EXPECT_GE(ticks.size(), 4u);
    // Some names found no place; every point keeps its tooltip.
    EXPECT_LT(names.size(), 148u);
    // The lower limit keeps the test meaningful: a map that dropped nearly all names would have no
    // overlaps either.
    EXPECT_GT(names.size(), 20u);
    EXPECT_GT(counts.size(), 0u);
    EXPECT_EQ(count_of(map, "<title>Brunnen "), 148u);
    // The comparisons are strict, so boxes that merely touch do not overlap: one that ends at 100
    // and one that starts at 100 are both allowed.
    const auto overlap = [](const Box& a, const Box& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The drawing is 1000 wide and 800 high; the legend lies below it, and labels must not
        // reach into it.
        EXPECT_TRUE(boxes[i].left >= 0 && boxes[i].right <= 1000 && boxes[i].top >= 0 &&
                    boxes[i].bottom <= 800);
        for (std::size_t k = i + 1; k < boxes.size(); ++k)
            EXPECT_FALSE(overlap(boxes[i], boxes[k])) << "labels " << i << " and " << k;
    }
    // A point is drawn with radius 5 and tested as the square of side 10 around its centre. The
    // corners count too, which is slightly stricter than the circle itself.
    const std::regex circle(R"re(<circle r="5" cx="([-\d.]+)" cy="([-\d.]+)")re");
    for (std::sregex_iterator at(map.begin(), map.end(), circle), end; at != end; ++at) {
        const double x = std::stod((*at)[1]);
        const double y = std::stod((*at)[2]);
        if (y > 800) continue;  // the legend's
        for (const Box& box : boxes)
            EXPECT_FALSE(overlap(box, {x - 5, y - 5, x + 5, y + 5})) << "a point at " << x;
    }
}

// The map fits the network's enlarged box, as the check view first does; a point far outside is
// marked at the edge with its distance.
TEST(Map, FitsTheNetworkAndMarksFarPointsAtItsEdge) {
    TempDir dir;
    for (const char* name : {"gang.csv", "stamm.csv", "netz.net"})
        dir.write(name, read_file(std::filesystem::path(KNOTPEG_EXAMPLES) / name));
    run_knotpeg(dir.path(),
                {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-karte", "k.svg"});
    const std::string map = read_file(dir / "k.svg");
    // The far point carries its distance in its label, written with a decimal comma, while a near
    // one such as "Brunnen 1" shows its name alone.
    EXPECT_NE(map.find(">Brunnen Nord (1958,94)</text>"), std::string::npos);
    EXPECT_NE(map.find(">Brunnen 1</text>"), std::string::npos);
    // Every circle within the drawing.
    for (std::size_t at = map.find("<circle"); at != std::string::npos;
         at = map.find("<circle", at + 1)) {
        // The search starts at the circle's own tag, and std::stod stops at the closing quote of
        // the value. Legend circles are found too, so only x is checked here.
        const double x = std::stod(map.substr(map.find("cx=\"", at) + 4));
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 1000.0);
    }
}

TEST(Map, StaysWellFormedForHugeAndInfiniteCoordinates) {
    // Node 2 lies at infinity: its x overflows.
    const std::string network =
        "KOOR\n     1      1e32         0     2    1D+400         0\n     3  -1.7e308    1e-300\n";
    const struct {
        const char* label;
        std::string master_data;
        std::string network;
    } cases[] = {
        {"extents of 1e32 and 1e308",
         "x;y;art;name\n1e32;0;G;A\n-1e32;5;G;B\n1.7e308;-1.7e308;G;C\n0;1e-300;G;D\n", network},
        {"every point beyond the view's limit on one side, no node", "x;y;art;name\n5;2e300;G;A\n",
         "KOOR\n"},
    };
    // In the first case x runs from -1.7e308 to 1.7e308. The difference, 3.4e308, is more than a
    // double can hold, so a plain "maximum minus minimum" would already be infinite.
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("gang.csv", "Datum;A;B;C;D\n01.01.2000;1;2;3;4\n");
        dir.write("stamm.csv", c.master_data);
        dir.write("netz.net", c.network);
        const auto result = run_knotpeg(
            dir.path(), {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-karte", "k.svg"});
        // Without a node nothing is written, but the map is.
        EXPECT_EQ(result.status, c.network == "KOOR\n" ? 1 : 0) << c.label;
        const std::string map = read_file(dir / "k.svg");
        // Stops the test if the map is missing or too short, since the next line subtracts 7, the
        // length of "</svg>\n", from its size.
        ASSERT_GE(map.size(), 7u) << c.label;
        EXPECT_EQ(map.substr(map.size() - 7), "</svg>\n") << c.label;
        for (const char ch : map) {
            ASSERT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << c.label;
        }
        // An infinite or undefined number would be printed as "inf" or "nan". The whole file is
        // searched, so names and legend texts used in this test must not contain these letters.
        EXPECT_EQ(map.find("inf"), std::string::npos) << c.label;
        EXPECT_EQ(map.find("nan"), std::string::npos) << c.label;
        // The text of the scale bar is found by its position in the legend, below the drawing. It
        // must still carry its unit when the coordinates are this large.
        const std::size_t bar = map.find("<text x=\"700\" y=\"905\">");
        ASSERT_NE(bar, std::string::npos) << c.label;
        EXPECT_NE(map.find(" (Einheit der Koordinaten)</text>", bar), std::string::npos) << c.label;
    }
}

// The example data holds the same readings in both layouts, so both runs must write the same.
TEST(Examples, BothLayoutsWriteTheSameFiles) {
    TempDir dir;
    const std::string examples = KNOTPEG_EXAMPLES;
    const auto columns =
        run_knotpeg(dir.path(), {examples + "/gang.csv", examples + "/stamm.csv",
                                 examples + "/netz.net", "spalten.txt", "spalten.bzl"});
    const auto rows =
        run_knotpeg(dir.path(), {examples + "/gang_zeilen.csv", examples + "/stamm.csv",
                                 examples + "/netz.net", "zeilen.txt", "zeilen.bzl", "-typ", "2"});
    EXPECT_EQ(columns.out, "\nKeine Stammdaten fuer <GWM 12b> gefunden.");
    EXPECT_EQ(rows.out, columns.out);
    EXPECT_EQ(columns.status, 0);
    // EXPECT_TRUE with a comparison keeps a failure short; EXPECT_EQ would print both files.
    EXPECT_TRUE(read_file(dir / "spalten.txt") == read_file(dir / "zeilen.txt"));
    EXPECT_TRUE(read_file(dir / "spalten.bzl") == read_file(dir / "zeilen.bzl"));
    // The report below has 13 lines, a header and 12 points. "GWM 12b" has no master data, which
    // leaves 11 points in the batch list.
    EXPECT_EQ(lines_of_file(dir / "spalten.bzl").size(), 11u);

    const auto reported = run_knotpeg(
        dir.path(), {examples + "/gang.csv", examples + "/stamm.csv", examples + "/netz.net",
                     "d.txt", "d.bzl", "-dist", "150", "-prot", "bericht.csv"});
    EXPECT_EQ(reported.status, 0);
    const std::vector<std::string> report = lines_of_file(dir / "bericht.csv");
    // Ends the test here if the number of lines is wrong, because fixed lines up to 12 are read
    // next.
    ASSERT_EQ(report.size(), 13u);
    EXPECT_EQ(
        report[1],
        "Brunnen 1;3561249,28;5932679,70;86;1108;63,94;ok;02.03.2024;31.05.2024;41,93;42,33;;\r");
    EXPECT_EQ(report[8], "GWM 12b;;;87;;;keine Stammdaten;;;;;;\r");
    EXPECT_EQ(report[12],
              "Brunnen Nord;3564210,55;5933870,10;86;1180;1958,94;zu weit;;;;;;"
              "ausserhalb des Modellnetzes\r");
    // With a limit of 150, "Brunnen Nord" at 1958,94 is dropped as well, so 10 of the 11 points
    // remain.
    EXPECT_EQ(lines_of_file(dir / "d.bzl").size(), 10u);
}

TEST(CheckView, ChangesNothingElseAndIsWrittenInPieces) {
    TempDir dir;
    const std::string examples = KNOTPEG_EXAMPLES;
    const std::vector<std::string> run = {examples + "/gang_zeilen.csv", examples + "/stamm.csv",
                                          examples + "/netz.net", "-typ", "2"};
    // Puts a command line together in the order the program expects: the three inputs, the two
    // outputs, "-typ 2", then further options. The outputs have to go in after the third word of
    // `run`, because the five file names are taken by position.
    const auto with = [&](std::vector<std::string> outputs, std::vector<std::string> more) {
        std::vector<std::string> words(run.begin(), run.begin() + 3);
        words.insert(words.end(), outputs.begin(), outputs.end());
        words.insert(words.end(), run.begin() + 3, run.end());
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    const auto plain = run_knotpeg(dir.path(), with({"a.txt", "a.bzl"}, {}));
    const auto viewed = run_knotpeg(dir.path(), with({"b.txt", "b.bzl"}, {"-ansicht", "v.html"}));
    EXPECT_EQ(viewed.status, 0);
    EXPECT_EQ(viewed.out, plain.out);
    // Standard error is compared too, so the check view may not add a note of its own there.
    EXPECT_EQ(viewed.err, plain.err);
    EXPECT_TRUE(read_file(dir / "a.txt") == read_file(dir / "b.txt"));
    EXPECT_TRUE(read_file(dir / "a.bzl") == read_file(dir / "b.bzl"));
    const std::string view = read_file(dir / "v.html");
    EXPECT_TRUE(view.starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(view.ends_with("</html>\n"));
    // The data's script element and the code's, and nothing else ends one.
    std::size_t script_ends = 0;
    for (std::size_t at = view.find("</script>"); at != std::string::npos;
         at = view.find("</script>", at + 1)) {
        ++script_ends;
    }
    // A name or value in the data that contained "</script>" as it stands would end the data's
    // element early and raise this count.
    EXPECT_EQ(script_ends, 2u);

    // An output that cannot be written is refused at its turn, like the report and the map.
    const auto refused =
        run_knotpeg(dir.path(), with({"c.txt", "c.bzl"}, {"-ansicht", "fehlt/v.html"}));
    EXPECT_EQ(refused.status, 1);
    // The message about "GWM 12b" comes before it, so only the end of the output is compared.
    EXPECT_TRUE(refused.out.ends_with("Konnte nicht oeffnen: <fehlt/v.html>.\n"));
    // The view is refused after the time series was worked out, and still no time series may
    // appear under its final name.
    EXPECT_FALSE(std::filesystem::exists(dir / "c.txt"));
}

}  // namespace
}  // namespace knotpeg
