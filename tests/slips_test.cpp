// A modeller's common slips, through the real binary: each is refused with its reason, or read as
// meant, and no file is destroyed. Failed and interrupted runs leave every earlier file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::read_file;
using testing::run_knotpeg;
using testing::TempDir;

// The UTF-8 byte order mark. Put in front of an otherwise good input it must change nothing: every
// case that uses it compares both outputs with those of the run on the unmarked files.
const std::string kMark = "\xEF\xBB\xBF";
// Column layout, one column for each point. P1 has two values, P2 has text on the first day and a
// number on the second, so a good run skips one value and still writes both points. The length of
// the resulting outputs matters too: a case of the failed runs sets its byte limit between the
// sizes of the time series and the report.
const std::string kReadings = "Datum;P1;P2\n01.03.2024;42,30;n.b.\n02.03.2024;42,10;41,80\n";
// The same readings as in the column layout, point by point. With -typ 2 they must give the very
// same output bytes, which is why the values, dates and order of the points have to be kept in
// step with kReadings.
const std::string kRowReadings =
    "Name;Datum;Wert\nP1;01.03.2024;42,30\nP1;02.03.2024;42,10\nP2;01.03.2024;n.b.\n"
    "P2;02.03.2024;41,80\n";
// P2 lies exactly on node 8 of kNetwork and P1 a little beside node 7. A limit of 0,5 between the
// two distances therefore drops P1 and keeps P2.
const std::string kMaster = "x;y;art;name\n100;100;G;P1\n200;200;G;P2\n";
// For the large readings, whose points are A and B.
const std::string kMasterAB = "x;y;art;name\n100;100;G;A\n200;200;G;B\n";
// P1 lies 0.6 from node 7.
const std::string kNetwork = "KOOR\n     7     100.0     100.6     8     200.0     200.0\n";
// The positions carry the meaning: readings, master data, network, then the two outputs, time
// series and batch list. Options are appended behind these five.
const std::vector<std::string> kRun = {"gang.csv", "stamm.csv", "netz.net", "knotpeg.txt",
                                       "knotpeg.bzl"};
// Standard output is compared whole, so this holds the line for each point first and the reason
// for the refusal last, in the order the run prints them. It fits runs on kReadings, whose points
// are P1 and P2.
const std::string kNoReadableLine =
    "\nKeine Stammdaten fuer <P1> gefunden.\nKeine Stammdaten fuer <P2> gefunden."
    "\nNichts geschrieben: <stamm.csv> enthaelt keine lesbare Zeile (Felder mit ';' getrennt?).\n";
// The common end of the message for readings whose points all lack master data. The cases put the
// two file names in front of it.
const std::string kNoMasterData = "(-typ und Reihenfolge der Dateien pruefen).\n";

// Every file of a folder but the captures of run_knotpeg, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    // Keyed by the path relative to the folder, so that comparing two snapshots with == finds a
    // changed byte, a missing file and an additional file alike. Subfolders are searched as well;
    // folders and pipes are not regular files and do not appear. A link to a file appears under
    // its own name with the bytes of its target.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] =
                read_file(entry.path());
        }
    }
    return files;
}

// The temporary files of a run that were left behind.
std::vector<std::string> left_behind(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The match is on any part of the name, with the leading dot and the hyphen, so
        // knotpeg.txt and knotpeg.bzl do not count. Unlike snapshot, this looks at entries of
        // every kind.
        if (name.find(".knotpeg-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Takes the arguments by value and appends to that copy, so the shared kRun stays as it is for the
// next case. The options end up behind the five file names, where the program expects them.
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The good inputs and the outputs of a good run on them, as a modeller's folder has them.
struct Folder {
    TempDir dir;
    // The bytes of the good run are kept in memory because the tests go on to overwrite or replace
    // the two files in the folder.
    std::string time_series, batch_list;
    // The order matters: the inputs must stand before the run, and the outputs are read after it.
    // EXPECT is used because the ASSERT macros of GoogleTest return from the function and cannot
    // stand in a constructor.
    Folder() {
        dir.write("gang.csv", kReadings);
        dir.write("stamm.csv", kMaster);
        dir.write("netz.net", kNetwork);
        // Serves as the output that is a folder in one case, and as the home of a link's target in
        // the test of modes and links.
        std::filesystem::create_directory(dir / "ordner");
        // This run leaves its two outputs in the folder. A test that takes a snapshot afterwards
        // thus has earlier outputs to lose, and a refusal can be told from a run that replaced
        // them.
        EXPECT_EQ(run_knotpeg(dir.path(), kRun).status, 0);
        time_series = read_file(dir / "knotpeg.txt");
        batch_list = read_file(dir / "knotpeg.bzl");
    }
};

// Each case gets a folder of its own with a finished good run in it, lays its faulty files over
// the good inputs and runs the program. Exit status and standard output are compared exactly,
// standard error by one note, and the folder by snapshots before and after.
TEST(Slips, AreRefusedOrReadAsMeantAndDestroyNothing) {
    // kRefused demands that the folder is unchanged byte for byte, outputs included. kAsTheGoodRun
    // demands the outputs of the good run in Folder. kWritten lets the outputs differ and looks
    // for time_series_holds in the time series.
    enum class Then { kRefused, kAsTheGoodRun, kWritten };
    // The expected texts follow from the small inputs. With -dist 0,5, P1 at 0.6 from node 7 is
    // too far and P2 at 0 from node 8 stays, so the time series starts with the block of node 8.
    // With both wells at 100;100 the nearest node is 7 for both, and the note names the two
    // together.
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;  // written before the run
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string note;  // stands on standard error
        Then then;
        std::string time_series_holds = "";
    } cases[] = {
        {"readings saved as CSV UTF-8",
         {{"gang.csv", kMark + kReadings}},
         kRun,
         0,
         "",
         "Hinweis: 2 von 2 Messstellen geschrieben; 1 Wert mit Text statt Zahl uebersprungen, z. "
         "B. "
         "<P2> <01.03.2024> <n.b.>.\n",
         Then::kAsTheGoodRun},
        {"master data saved as CSV UTF-8",
         {{"stamm.csv", kMark + kMaster}},
         kRun,
         0,
         "",
         "",
         Then::kAsTheGoodRun},
        {"network with a byte order mark",
         {{"netz.net", kMark + kNetwork}},
         kRun,
         0,
         "",
         "",
         Then::kAsTheGoodRun},
        {"row layout saved as CSV UTF-8",
         {{"zeilen.csv", kMark + kRowReadings}},
         {"zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl", "-typ", "2"},
         0,
         "",
         "",
         Then::kAsTheGoodRun},
        {"an earlier output given as the network",
         {},
         {"gang.csv", "stamm.csv", "knotpeg.txt", "netz.net", "knotpeg.bzl"},
         1,
         "\nKeine Nachbarknoten fuer <P1> gefunden?\nKeine Nachbarknoten fuer <P2> gefunden?"
         "\nNichts geschrieben: <knotpeg.txt> enthaelt keinen Knoten.\n",
         "Hinweis: 0 von 2 Messstellen geschrieben; nicht geschrieben: 2 kein Knoten; ",
         Then::kRefused},
        {"all five arguments in reverse order",
         {},
         {"knotpeg.bzl", "knotpeg.txt", "netz.net", "stamm.csv", "gang.csv"},
         1,
         "\nNichts geschrieben: <knotpeg.bzl> enthaelt keine Messstelle.\n",
         "",
         Then::kRefused},
        {"row layout without -typ 2",
         {{"zeilen.csv", kRowReadings}},
         {"zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl"},
         1,
         "\nKeine Stammdaten fuer <Datum> gefunden.\nKeine Stammdaten fuer <Wert> gefunden."
         "\nNichts geschrieben: keine Messstelle aus <zeilen.csv> hat Stammdaten in <stamm.csv> " +
             kNoMasterData,
         "",
         Then::kRefused},
        {"column layout with -typ 2",
         {},
         with(kRun, {"-typ", "2"}),
         1,
         "\nKeine Stammdaten fuer <01.03.2024> gefunden.\nKeine Stammdaten fuer <02.03.2024> "
         "gefunden.\nNichts geschrieben: keine Messstelle aus <gang.csv> hat Stammdaten in "
         "<stamm.csv> " +
             kNoMasterData,
         "",
         Then::kRefused},
        {"master data separated by ','",
         {{"stamm.csv", "x,y,art,name\n100,100,G,P1\n200,200,G,P2\n"}},
         kRun,
         1,
         kNoReadableLine,
         "",
         Then::kRefused},
        {"master data separated by tabs",
         {{"stamm.csv", "x\ty\tart\tname\n100\t100\tG\tP1\n200\t200\tG\tP2\n"}},
         kRun,
         1,
         kNoReadableLine,
         "",
         Then::kRefused},
        {"dates without leading zeros and with a time",
         {{"gang.csv", "Datum;P1;P2\n1.3.2024;42,30;n.b.\n02.03.2024 12:00;42,10;41,80\n"}},
         kRun,
         0,
         "",
         "",
         Then::kWritten,
         "\r\n7     # P1\r\n1.3.2024     42.30\r\n02.03.2024     42.10\r\n"
         "\r\n8     # P2\r\n02.03.2024     41.80\r\n"},
        {"-dist with a decimal comma",
         {},
         with(kRun, {"-dist", "0,5"}),
         0,
         "",
         "nicht geschrieben: 1 zu weit;",
         Then::kWritten,
         "DATUM 24.10.1648\r\n\r\n8     # P2\r\n"},
        {"master data in another coordinate system",
         {{"stamm.csv", "x;y;art;name\n32500000;5800000;G;P1\n200;200;G;P2\n"}},
         kRun,
         0,
         "",
         "Hinweis: <P1> liegt ausserhalb des Modellnetzes, ",
         Then::kWritten},
        {"nested wells on one node",
         {{"stamm.csv", "x;y;art;name\n100;100;G;P1\n100;100;G;P2\n"}},
         kRun,
         0,
         "",
         "Hinweis: Knoten 7 erhaelt 2 Messstellen: <P1>, <P2>.\n",
         Then::kWritten},
        {"a name in another character set",
         {{"gang.csv", "Datum;GWM M\xFChlbach\n01.03.2024;1\n"},
          {"stamm.csv", "x;y;art;name\n100;100;G;GWM M\xC3\xBChlbach\n"}},
         kRun,
         1,
         "\nKeine Stammdaten fuer <GWM M\xFChlbach> gefunden.\nNichts geschrieben: keine "
         "Messstelle "
         "aus <gang.csv> hat Stammdaten in <stamm.csv> " +
             kNoMasterData,
         "Hinweis: <GWM M\xFChlbach> hat keine Stammdaten, aber <stamm.csv> nennt <GWM "
         "M\xC3\xBChlbach> (anderer Zeichensatz: UTF-8 und Windows-1252?).\n",
         Then::kRefused},
        {"an option word misspelt",
         {},
         with(kRun, {"-tpy", "2"}),
         0,
         "",
         "Hinweis: <-tpy> ist keine Option und wird uebergangen.\n",
         Then::kAsTheGoodRun},
        {"a batch list in no folder",
         {},
         {"gang.csv", "stamm.csv", "netz.net", "knotpeg.txt", "nix/knotpeg.bzl"},
         1,
         "\nKonnte nicht oeffnen: <nix/knotpeg.bzl>.\n",
         "",
         Then::kRefused},
        {"an output that is a folder",
         {},
         {"gang.csv", "stamm.csv", "netz.net", "ordner", "knotpeg.bzl"},
         1,
         "\nKonnte nicht oeffnen: <ordner>.\n",
         "",
         Then::kRefused},
        {"the master data as the batch list",
         {},
         {"gang.csv", "stamm.csv", "netz.net", "knotpeg.txt", "./stamm.csv"},
         1,
         "\nKonnte nicht oeffnen: <./stamm.csv>.\n",
         "",
         Then::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Folder folder;
        // Written over the good inputs and before the snapshot, so that the case's own files count
        // as inputs that must survive the run.
        for (const auto& [name, bytes] : c.files)
            folder.dir.write(name, bytes);
        auto before = snapshot(folder.dir.path());
        const auto result = run_knotpeg(folder.dir.path(), c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        // One piece anywhere in standard error is enough here, since a run may add other notes.
        // The full text is shown on failure to make the difference visible.
        EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
        if (!result.err.empty()) {
            // The first nine characters are exactly the word, the colon and the blank. Checked
            // whenever there is output at all, this catches a message from a library or the system
            // that stands in front of the program's notes.
            EXPECT_EQ(result.err.substr(0, 9), "Hinweis: ");
        }
        EXPECT_TRUE(left_behind(folder.dir.path()).empty());
        auto after = snapshot(folder.dir.path());
        // A refused run may not touch the earlier outputs either, so the two maps are compared
        // before anything is taken out of them.
        if (c.then == Then::kRefused) {
            EXPECT_TRUE(after == before);
            continue;
        }
        // The [] of a map adds an empty text for a missing key. An output that was not written
        // therefore shows up as a difference from the good run instead of ending the test with an
        // exception.
        const std::string time_series = after["knotpeg.txt"];
        const std::string batch_list = after["knotpeg.bzl"];
        if (c.then == Then::kAsTheGoodRun) {
            EXPECT_EQ(time_series, folder.time_series);
            EXPECT_EQ(batch_list, folder.batch_list);
        }
        EXPECT_NE(time_series.find(c.time_series_holds), std::string::npos) << time_series;
        for (const char* output : {"knotpeg.txt", "knotpeg.bzl"}) {
            // The outputs are allowed to change in a run that writes, so they leave both maps.
            // What remains has to be equal: the inputs, and no file that the run added.
            after.erase(output);
            before.erase(output);
        }
        EXPECT_TRUE(after == before);  // the inputs
    }
}

// A row-layout readings file of about `size` bytes, points A and B, counted in two parts from
// 4 MB on.
// A's readings, then B's; `taking_turns`: A's and B's lines in turn, as in a file sorted by date.
std::string large_row_readings(std::size_t size, bool taking_turns = false) {
    // The text grows by whole lines until it reaches `size`, so it ends at most a few bytes beyond
    // it. The days run from 10 to 27, always two digits, and the values from 0,5 to 996,5; the
    // first line after the header is A;10.01.2000;0,5.
    std::string text = "Name;Datum;Wert\n";
    for (int i = 0; text.size() < size; ++i) {
        // Without taking_turns the point changes once, when half the size is reached, so each
        // point's lines stand together. With it, even lines belong to A and odd ones to B, and a
        // point's readings are spread over the whole file.
        const bool point_a = taking_turns ? i % 2 == 0 : text.size() < size / 2;
        text += (point_a ? "A;" : "B;") + std::to_string(10 + i % 18) + ".01.2000;" +
                std::to_string(i % 997) + ",5\n";
    }
    return text;
}

// Column layout with both points in every line, so each line gives one value to A and one to B.
// The same cycles of days and values are used as in the row layout.
std::string large_column_readings(std::size_t size) {
    std::string text = "Datum;A;B\n";
    for (int i = 0; text.size() < size; ++i)
        text += std::to_string(10 + i % 18) + ".01.2000;" + std::to_string(i % 997) + ";1,5\n";
    return text;
}

// Row layout: many points, so that the batch list outgrows a small limit too.
std::string many_points(int count) {
    // One reading for each point, so the number of points and not of readings drives the size of
    // both outputs. The names must agree with those of master_of_many_points, and the same count
    // has to be passed to both.
    std::string text = "Name;Datum;Wert\n";
    for (int i = 0; i < count; ++i)
        text += "Messstelle " + std::to_string(i) + ";01.01.2000;1\n";
    return text;
}
std::string master_of_many_points(int count) {
    // All points share one position and so one node of kNetwork. That keeps the network small
    // while every point still finds master data and a node.
    std::string text = "x;y;art;name\n";
    for (int i = 0; i < count; ++i)
        text += "100;100;G;Messstelle " + std::to_string(i) + "\n";
    return text;
}

// A limit on the size of a file stands in for a full disk. Whichever output hits it, and however
// much of the others was finished by then, the folder must look as it did before the run.
TEST(FailedRun, LeavesTheEarlierOutputsAsTheyWere) {
    const struct {
        const char* label;
        std::string readings;
        std::string master;
        std::vector<std::string> options;
        // In bytes, for each file the run writes. With 1 << 20 the limit is 1048576, which the
        // time series of several megabytes of readings passes; with 50000 and 6000 points there
        // are about 8 bytes for each point, which both outputs pass.
        long file_size_limit;
        std::string out;
    } cases[] = {
        {"streamed in two parts, disk full",
         large_row_readings(5u << 20),
         kMasterAB,
         {"-typ", "2"},
         1 << 20,
         "\nFehler beim Schreiben: <knotpeg.txt>.\n"},
        {"sorted by date, each line at its place, disk full",
         large_row_readings(3u << 20, true),
         kMasterAB,
         {"-typ", "2"},
         1 << 20,
         "\nFehler beim Schreiben: <knotpeg.txt>.\n"},
        {"in memory, disk full",
         large_column_readings(3u << 20),
         kMasterAB,
         {},
         1 << 20,
         "\nFehler beim Schreiben: <knotpeg.txt>.\n"},
        {"both outputs on a full disk",
         many_points(6000),
         master_of_many_points(6000),
         {"-typ", "2"},
         50000,
         "\nFehler beim Schreiben: <knotpeg.bzl>.\n\nFehler beim Schreiben: <knotpeg.txt>.\n"},
        {"the report on a full disk",
         kReadings,
         kMaster,
         {"-prot", "bericht.csv"},
         130,  // the time series has 126 bytes, the report 134
         "\nFehler beim Schreiben: <bericht.csv>.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Folder folder;
        // Gives the report an earlier version too. Otherwise the case with -prot could show that
        // no new report appears, but not that an existing one survives.
        folder.dir.write("bericht.csv", "ein frueherer Bericht\n");
        folder.dir.write("gang.csv", c.readings);
        folder.dir.write("stamm.csv", c.master);
        // Taken with the large inputs and the outputs of Folder's good run in place, directly
        // before the run that is to fail.
        const auto before = snapshot(folder.dir.path());
        const auto result =
            run_knotpeg(folder.dir.path(), with(kRun, c.options), 0, c.file_size_limit);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        // Each failed output with its reason: the run survives the limit's signal.
        for (const char* output : {"knotpeg.txt", "knotpeg.bzl", "bericht.csv"}) {
            // The expected console text decides which outputs have failed, so the table needs no
            // further column. In the report's case it names <bericht.csv> alone, and the time
            // series with its 126 of 130 bytes must get no note.
            const bool failed = c.out.find("<" + std::string(output) + ">") != std::string::npos;
            const std::string note =
                "Hinweis: <" + std::string(output) + ">: Dateigroessengrenze erreicht.\n";
            // Compares two truth values, so it fails in both directions: when a failed output has
            // no reason, and when a reason is given for an output that did not fail.
            EXPECT_EQ(result.err.find(note) != std::string::npos, failed) << result.err;
        }
        // Outputs take effect together or not at all. In the report's case the time series fits
        // under the limit, yet the earlier one must still stand because the report could not be
        // written.
        EXPECT_TRUE(snapshot(folder.dir.path()) == before);
        EXPECT_TRUE(left_behind(folder.dir.path()).empty());
    }
}

// The id of the knotpeg process working in `folder`, or 0.
pid_t knotpeg_in(const std::filesystem::path& folder) {
    // On Linux each process has a folder in /proc with the links cwd and exe. Entries without
    // these links, and processes whose links may not be read, give an error and are passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Shared by both reads, and a successful read clears it. If the first one fails and the
        // second does not, cwd is an empty path and cannot equal the folder, so such an entry is
        // still passed over.
        std::error_code error;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        // The kernel gives the working folder as an absolute path with links resolved, and the
        // comparison is of paths as written. `folder` must be given in the same form. The name of
        // the program keeps out other processes that work in the same folder.
        if (!error && cwd == folder && exe.filename() == "knotpeg") {
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
    }
    return 0;
}

// The time series goes to a pipe, which `while_writing` is called on once the writing pass has
// begun; then the pipe is drained. The batch list is a regular file, written under a temporary
// name.
template <typename WhileWriting>
testing::RunResult run_writing_to_a_pipe(Folder& folder, WhileWriting&& while_writing) {
    // A pipe holds a limited number of bytes. A run with several megabytes to write is therefore
    // stopped in the middle of its writing pass until someone reads, which gives while_writing a
    // moment that does not depend on the speed of the machine.
    const auto pipe = folder.dir / "ganglinien.fifo";
    mkfifo(pipe.c_str(), 0600);
    // The reader is a separate process because this one is busy running knotpeg. while_writing is
    // called in that child: it works on copies of the test's variables and can act on the test
    // through files and signals, not through captured values.
    const pid_t reader = fork();
    if (reader == 0) {
        // Opening a pipe for reading waits until some process opens it for writing, so the child
        // rests here until the run gets to its output.
        const int in = open(pipe.c_str(), O_RDONLY);
        char buffer[65536];
        // The first byte proves that the writing pass has begun. If the pipe is closed without a
        // byte, read returns 0 and while_writing is not called.
        if (read(in, buffer, 1) == 1) while_writing();
        // Reads on until every writer has closed the pipe. Without this the run would wait for
        // ever on a full pipe, or be ended by SIGPIPE once the reader is gone.
        while (read(in, buffer, sizeof buffer) > 0) {
        }
        // Leaves without the exit handlers and without flushing buffers copied from the parent. A
        // return would let the child carry on with the rest of the test a second time.
        _exit(0);
    }
    auto result = run_knotpeg(folder.dir.path(), {"gang.csv", "stamm.csv", "netz.net",
                                                  "ganglinien.fifo", "knotpeg.bzl", "-typ", "2"});
    // A run that never opened the pipe leaves the reader waiting for a writer: this is one.
    const int unblock = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    // When the reader has gone already, the open fails because of O_NONBLOCK instead of waiting,
    // and there is nothing to close. When the reader still waits, opening and closing gives it an
    // end of file, and it leaves without calling while_writing.
    if (unblock >= 0) close(unblock);
    // Collects the child, and also makes sure that while_writing has finished before the caller
    // looks at the folder.
    waitpid(reader, nullptr, 0);
    std::filesystem::remove(pipe);
    return result;
}

// The row layout is read more than once: points and counts first, the values in the writing pass.
// A change in between must end in a reading error, not in a time series mixed from two versions of
// the file.
TEST(FailedRun, RefusesAReadingsFileEditedDuringTheWritingPass) {
    Folder folder;
    const auto readings = folder.dir.write("gang.csv", large_row_readings(5u << 20));
    folder.dir.write("stamm.csv", kMasterAB);
    const auto before = snapshot(folder.dir.path());
    // The lambda runs in the reader process while the run is held up by the full pipe. It
    // therefore reports a failure through the exit status and not through an EXPECT, which the
    // test would not see.
    const auto result = run_writing_to_a_pipe(folder, [&] {
        // One digit of a value the writing pass has read already: same size, same points and
        // counts; only the time of the change tells.
        const int file = open(readings.c_str(), O_WRONLY);
        // Offset 19 lies in the first line of data. The header with its line feed takes the bytes
        // 0 to 15, then come A, the separator and the first digit of the day, so 10.01.2000
        // becomes 19.01.2000 and every line keeps its length.
        if (pwrite(file, "9", 1, 19) != 1) _exit(1);
        close(file);
    });
    EXPECT_EQ(result.out, "\nFehler beim Lesen: <gang.csv>.\n");
    EXPECT_EQ(result.status, 1);
    auto after = snapshot(folder.dir.path());
    // The test itself has changed this file, so it leaves both maps. The earlier outputs and the
    // other inputs stay in the comparison.
    after.erase("gang.csv");
    auto unchanged = before;
    unchanged.erase("gang.csv");
    EXPECT_TRUE(after == unchanged);
    EXPECT_TRUE(left_behind(folder.dir.path()).empty());
}

TEST(FailedRun, InterruptedLeavesNoTemporaryFile) {
    // A fresh folder for each signal, so that one interrupted run cannot hide what the next one
    // leaves behind.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        Folder folder;
        folder.dir.write("gang.csv", large_row_readings(5u << 20));
        folder.dir.write("stamm.csv", kMasterAB);
        const auto before = snapshot(folder.dir.path());
        const auto result = run_writing_to_a_pipe(folder, [&] {
            // The test for 0 is needed: kill with the id 0 would send the signal to the whole
            // process group of the test, not to knotpeg. If the process is not found, the run ends
            // normally and the check of the status fails.
            if (const pid_t run = knotpeg_in(folder.dir.path())) kill(run, signal_number);
        });
        // Any failure will do here; what counts is that the interrupted run does not report
        // success.
        EXPECT_NE(result.status, 0);
        EXPECT_TRUE(snapshot(folder.dir.path()) == before);
        EXPECT_TRUE(left_behind(folder.dir.path()).empty());
    }
}

// Replacing a file through a temporary one can lose its mode or turn a link into a plain file. The
// first part checks that neither happens, the second that outputs are still written where a
// temporary file is impossible.
TEST(Outputs, KeepTheirModeAndLinksAndAreWrittenInPlaceWhereNoTemporaryFileCanBeMade) {
    Folder folder;
    // The mask belongs to the process and is inherited by the run. It is set to a known value
    // because the mode of a new file depends on it, and put back directly after the run, before
    // any check.
    const mode_t old_mask = umask(027);
    // The real file moves into the subfolder and a link takes its place. The link's text is
    // relative to the folder the link stands in, so it resolves wherever the temporary folder
    // lies.
    std::filesystem::rename(folder.dir / "knotpeg.txt", folder.dir / "ordner/ziel.txt");
    std::filesystem::create_symlink("ordner/ziel.txt", folder.dir / "knotpeg.txt");
    // A mode that a newly made file could not get here: 0666 under the mask 027 gives 0640.
    // Finding 0604 afterwards shows that the mode was carried over from the earlier file.
    chmod((folder.dir / "knotpeg.bzl").c_str(), 0604);
    // Replaces the good time series in the target. Without this the later comparison would hold
    // even if the run had written nothing.
    folder.dir.write("ordner/ziel.txt", "frueher\n");
    const auto result = run_knotpeg(folder.dir.path(), with(kRun, {"-prot", "neu.csv"}));
    umask(old_mask);
    EXPECT_EQ(result.status, 0);
    // Both checks are needed: the name must still be a link, and the new bytes must have arrived
    // in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.dir / "knotpeg.txt"));
    EXPECT_EQ(read_file(folder.dir / "ordner/ziel.txt"), folder.time_series);
    struct stat status {};
    stat((folder.dir / "knotpeg.bzl").c_str(), &status);
    // st_mode also holds the type of the file; the mask 07777 leaves the permission bits and the
    // three special bits.
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    stat((folder.dir / "neu.csv").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0640u);  // 0666 less the umask, as from fopen
    EXPECT_TRUE(left_behind(folder.dir.path()).empty());

    // A folder where no file can be made: its existing outputs are written in place. The
    // superuser may write in any folder, so this shows only for others.
    if (geteuid() != 0) {
        // Again an old text, so that a file written in place can be told from one left alone.
        folder.dir.write("knotpeg.bzl", "frueher\n");
        // Reading and searching are allowed, adding and renaming entries are not. Files that
        // already exist keep their own modes and can still be opened for writing.
        chmod(folder.dir.path().c_str(), 0555);
        const auto in_place = run_knotpeg(folder.dir.path(), kRun);
        // Makes the folder writable again before the checks, so that it can be emptied afterwards
        // whatever they find.
        chmod(folder.dir.path().c_str(), 0755);
        EXPECT_EQ(in_place.status, 0);
        EXPECT_EQ(read_file(folder.dir / "knotpeg.bzl"), folder.batch_list);
    }
}

// What a terminal shows of a run whose standard output and error are that terminal.
std::string run_on_a_terminal(const std::filesystem::path& folder,
                              const std::vector<std::string>& arguments) {
    // Opens one end of a pseudo-terminal, the end the test reads from. O_NOCTTY keeps it from
    // becoming the controlling terminal of the test.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // A system without pseudo-terminals gives this text instead of an error. The caller's search
    // then fails and prints it, which names the cause.
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return "no terminal";
    // ptsname returns a buffer of the library, so the name is copied before the fork.
    const std::string side = ptsname(terminal);
    const pid_t child = fork();
    if (child == 0) {
        // Starts a session of its own, so that the run is detached from the terminal the tests
        // were started from.
        setsid();
        const int other = open(side.c_str(), O_RDWR);
        // Standard output and error go to the same terminal, as when a user starts the program in
        // a window. This mixes both streams in the order they arrive, which is what the caller
        // wants to see. Standard input stays that of the tests.
        dup2(other, 1);
        dup2(other, 2);
        if (chdir(folder.c_str()) != 0) _exit(127);
        // execv wants pointers to char that are not const but does not change the texts. The list
        // begins with the program's name and has to end with a null pointer. KNOTPEG_BINARY must
        // be an absolute path, since the folder has been changed by now.
        std::vector<char*> argv = {const_cast<char*>(KNOTPEG_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(KNOTPEG_BINARY, argv.data());
        // Reached when execv has failed. It ends the child, which would otherwise go on running
        // the tests.
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    // When the run has ended and closed its side, read gives an error on Linux and not 0, so the
    // loop stops on both. Reading comes before waitpid because a run that fills the terminal's
    // buffer would otherwise wait for a reader while the test waits for the run.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    waitpid(child, nullptr, 0);
    close(terminal);
    return shown;
}

TEST(Slips, NotesOnATerminalBeginOnALineOfTheirOwn) {
    Folder folder;
    // P2 is left out, which brings a line on standard output. Those lines begin with a line feed
    // and do not end with one, so a note that follows on the same terminal needs a line break of
    // its own.
    folder.dir.write("stamm.csv", "x;y;art;name\n100;100;G;P1\n");
    const std::string shown = run_on_a_terminal(folder.dir.path(), kRun);
    // The terminal turns each line feed into CR LF.
    EXPECT_NE(shown.find("\r\nKeine Stammdaten fuer <P2> gefunden.\r\nHinweis: 1 von 2"),
              std::string::npos)
        << shown;
}

// A run as a user without rights of its own (nobody, when the tests run as root), so that the
// file permissions hold: standard output, standard error and the exit status.
testing::RunResult run_unprivileged(const std::filesystem::path& folder,
                                    const std::vector<std::string>& arguments) {
    // As root, setpriv changes to the user and group 65534, drops the other groups and then starts
    // the program. Any other user already has to obey the file modes, and the command is the
    // program alone.
    std::vector<std::string> command;
    if (geteuid() == 0)
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back(KNOTPEG_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto out = folder / ".stdout";
    const auto err = folder / ".stderr";
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        // Opened before setpriv takes over, so the capture files are made with the rights of the
        // test itself. The open descriptors stay usable after the change of user.
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // execv does not search the PATH, so the first word has to be a full path: that of
        // setpriv, or that of the program.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    testing::RunResult result;
    // A run ended by a signal has no exit status and counts as -1, which differs from every
    // regular status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    // The captures lie in the folder under test. They have to go before the caller takes its next
    // snapshot, where they would count as files the run had added.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// Renaming a temporary file over another asks for rights on the folder, not on the file replaced.
// A read-only output could thus be lost without any error from the system, so the refusal has to
// come from a check of the file itself.
TEST(Slips, AReadOnlyOutputIsNotReplacedEvenWhereItsFolderIsWritable) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    Folder folder;
    // Lets the user without rights add and rename files here. If the folder were closed to that
    // user, the run would fail for this other reason and show nothing about the mode of the
    // output.
    std::filesystem::permissions(folder.dir.path(), std::filesystem::perms::all);
    chmod((folder.dir / "knotpeg.txt").c_str(), 0444);
    const auto before = snapshot(folder.dir.path());
    const auto result = run_unprivileged(folder.dir.path(), kRun);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "\nKonnte nicht oeffnen: <knotpeg.txt>.\n");
    EXPECT_NE(result.err.find("Hinweis: <knotpeg.txt>: keine Berechtigung.\n"), std::string::npos)
        << result.err;
    EXPECT_TRUE(snapshot(folder.dir.path()) == before);
    EXPECT_TRUE(left_behind(folder.dir.path()).empty());
}

// The example data with one line edited: `edit` changes the lines of one file, counted from 1.
struct ExampleEdit {
    std::string file;
    std::function<void(std::vector<std::string>&)> edit;
};

std::vector<std::string> lines_with_ends(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        // For a last line without a line feed, find gives npos, the largest value, and min falls
        // back on the last character. Adding 1 then puts the end at the size of the text. Every
        // byte lands in exactly one line, so joined gives the text back unchanged.
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// Swaps the first two fields of every line.
void swap_first_fields(std::vector<std::string>& lines) {
    // The header is swapped as well. Each line needs at least two separators; x;y;art;name becomes
    // y;x;art;name, and everything from the second separator on stays as it is.
    for (std::string& line : lines) {
        const std::size_t first = line.find(';');
        const std::size_t second = line.find(';', first + 1);
        line = line.substr(first + 1, second - first - 1) + ";" + line.substr(0, first) +
               line.substr(second);
    }
}

// The same checks as for the small inputs, now on copies of the example data with realistic slips.
// The line numbers and counts in the expected notes follow from the example files and have to be
// adjusted when those change.
TEST(Slips, OnTheExampleDataAreNotedAndDestroyNothing) {
    const std::vector<std::string> kExample = {"gang.csv", "stamm.csv", "netz.net", "knotpeg.txt",
                                               "knotpeg.bzl"};
    // Longer than the 39 characters that are kept. The name the run reports and looks up is the
    // beginning up to "Steinbru", and the expected texts build it with substr.
    const std::string k45 = "Grundwassermessstelle am alten Steinbruch Nr 1";
    const struct {
        const char* label;
        std::vector<ExampleEdit> edits;
        std::vector<std::string> arguments;
        int status;
        std::string out;        // exactly
        std::string note;       // stands on standard error
        std::string also = "";  // and so does this
    } cases[] = {
        {"an empty line in the readings",
         {{"gang.csv", [](auto& lines) { lines.insert(lines.begin() + 30, "\r\n"); }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: <gang.csv> Zeile 31 ist leer; die Daten enden dort, 63 weitere Zeilen wurden "
         "nicht gelesen.\n"},
        {"a short line in the row layout",
         {{"gang_zeilen.csv", [](auto& lines) { lines.insert(lines.begin() + 99, "B1;x\r\n"); }}},
         {"gang_zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl", "-typ", "2"},
         0,
         "",
         "Hinweis: <gang_zeilen.csv> Zeile 100 ist kuerzer als 10 Zeichen; die Daten enden dort, "
         "941 weitere Zeilen wurden nicht gelesen.\n"},
        {"an empty line in the master data",
         {{"stamm.csv", [](auto& lines) { lines.insert(lines.begin() + 4, "\r\n"); }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <GWM Muehlbach> gefunden.\nKeine Stammdaten fuer <Pegel "
         "Oberdorf> gefunden.\nKeine Stammdaten fuer <Pegel Unterdorf> gefunden.\nKeine "
         "Stammdaten fuer <GWM 12a> gefunden.\nKeine Stammdaten fuer <GWM 12b> gefunden.\nKeine "
         "Stammdaten fuer <Quelle Steinbruch> gefunden.\nKeine Stammdaten fuer <GWM Schulhof> "
         "gefunden.\nKeine Stammdaten fuer <GWM Riedgraben> gefunden.\nKeine Stammdaten fuer "
         "<Brunnen Nord> gefunden.",
         "Hinweis: <stamm.csv> Zeile 5 ist leer; die Daten enden dort, 8 weitere Zeilen wurden "
         "nicht gelesen.\n"},
        {"logger readings with a time of day",
         {{"gang.csv",
           [](auto& lines) {
               // Starts at 1 to spare the header. A date such as 02.03.2024 has ten characters, so
               // inserting at 10 gives 02.03.2024 06:00 with the separator right behind it.
               for (std::size_t k = 1; k < lines.size(); ++k)
                   lines[k].insert(10, " 06:00");
           }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: <gang.csv>: bei 949 Messwerten von 11 Messstellen wurde die Uhrzeit "
         "abgeschnitten, z. B. <Brunnen 1> <02.03.2024 06:00>; mit -mittel tag werden "
         "Tagesmittel mit Datum TT.MM.JJJJ geschrieben.\n"},
        {"a day written twice",
         {{"gang_zeilen.csv", [](auto& lines) { lines.insert(lines.begin() + 3, lines[2]); }}},
         {"gang_zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl", "-typ", "2"},
         0,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: <gang_zeilen.csv>: 1 Messwert von 1 Messstelle hat dasselbe Datum wie der "
         "Messwert davor, z. B. <Brunnen 1> <"},
        {"a point named twice in the master data",
         {{"stamm.csv", [](auto& lines) { lines.push_back("3561000;5932000;B;Brunnen 1\r\n"); }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: <Brunnen 1> steht zweimal in <stamm.csv> (Zeilen 2 und 13) mit verschiedenen "
         "Koordinaten; es gilt Zeile 13.\n"},
        {"a column named twice",
         {{"gang.csv",
           [](auto& lines) { lines[0].replace(lines[0].find("Brunnen 2"), 9, "Brunnen 1"); }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <Brunnen 1> gefunden.\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: <gang.csv>: die Spalte <Brunnen 1> kommt mehrmals vor; nur die erste erhaelt "
         "Stammdaten.\n"},
        {"a name longer than 39 characters",
         {{"gang.csv", [&](auto& lines) { lines[0].replace(lines[0].find("Brunnen 1"), 9, k45); }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <" + k45.substr(0, 39) +
             "> gefunden.\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: 1 Name mit mehr als 39 Zeichen wurde gekuerzt, z. B. <" + k45 + "> zu <" +
             k45.substr(0, 39) + ">.\n"},
        {"options before the file names",
         {},
         {"-typ", "2", "gang_zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl"},
         1,
         "\nKonnte nicht oeffnen: <-typ>.\n",
         "Hinweis: Optionen stehen nach den fuenf Dateinamen, z. B. knotpeg gang.csv stamm.csv "
         "netz.net knotpeg.txt knotpeg.bzl -typ 2.\n"},
        {"a network file cut off in a node line",
         {{"netz.net",
           [](auto& lines) {
               // Keeps the first 63 lines, then shortens the last of them to 40 characters. Its
               // line end is lost too, as in a file whose copying broke off.
               lines.resize(63);
               lines[62].resize(40);
           }}},
         kExample,
         0,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: <netz.net> endet mitten in einer Knotenzeile; ist die Datei vollstaendig?\n"},
        {"an output in a folder that is missing",
         {},
         {"gang.csv", "stamm.csv", "netz.net", "fehlt/knotpeg.txt", "knotpeg.bzl"},
         1,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.\nKonnte nicht oeffnen: "
         "<fehlt/knotpeg.txt>.\n",
         "Hinweis: <fehlt/knotpeg.txt>: Ordner nicht gefunden.\n"},
        {"readings separated by ','",
         {{"gang.csv",
           [](auto& lines) {
               // The decimal commas were there before, so afterwards separators and decimals can
               // no longer be told apart. That is why this file is refused and not read with
               // another separator.
               for (std::string& line : lines)
                   std::replace(line.begin(), line.end(), ';', ',');
           }}},
         kExample,
         1,
         "\nNichts geschrieben: <gang.csv> enthaelt keine Messstelle.\n",
         "Hinweis: <gang.csv> ist mit ',' statt ';' getrennt.\n"},
        {"every field quoted",
         {{"gang_zeilen.csv",
           [](auto& lines) {
               for (std::string& line : lines) {
                   std::string quoted = "\"";
                   // The last two characters are the CR LF of the line and stay out of the quotes.
                   // Each separator becomes a closing quote, the separator and an opening quote:
                   // P;1 turns into "P";"1".
                   for (const char c : line.substr(0, line.size() - 2))
                       quoted += c == ';' ? std::string("\";\"") : std::string(1, c);
                   line = quoted + "\"\r\n";
               }
           }}},
         {"gang_zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl", "-typ", "2"},
         0,
         "\nKeine Stammdaten fuer <GWM 12b> gefunden.",
         "Hinweis: 11 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; 3 "
         "Werte mit Text statt Zahl uebersprungen, z. B. <Quelle Steinbruch> <06.03.2024> "
         "<trocken>.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Works on copies, so the example files themselves are not edited. Both layouts are copied
        // for every case, whichever one its arguments name.
        for (const char* name : {"gang.csv", "gang_zeilen.csv", "stamm.csv", "netz.net"})
            dir.write(name, read_file(std::filesystem::path(KNOTPEG_EXAMPLES) / name));
        for (const ExampleEdit& edit : c.edits) {
            // Each edit reads the file again, so several edits of one file build on each other in
            // the order given.
            auto lines = lines_with_ends(read_file(dir / edit.file));
            edit.edit(lines);
            dir.write(edit.file, joined(lines));
        }
        // Outputs of an earlier run stand in the folder.
        dir.write("knotpeg.txt", "eine fruehere Ganglinie\n");
        // A text no run would write. It shows whether an output was replaced, and a refused run
        // must leave it exactly as it is.
        dir.write("knotpeg.bzl", "eine fruehere Batch-Datei\n");
        auto before = snapshot(dir.path());
        const auto result = run_knotpeg(dir.path(), c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        for (const std::string& note : {c.note, c.also})
            EXPECT_NE(result.err.find(note), std::string::npos) << result.err;
        // Every case here has at least one note, so standard error is expected to begin with one
        // even when the run is refused.
        EXPECT_EQ(result.err.substr(0, 9), "Hinweis: ");
        EXPECT_TRUE(left_behind(dir.path()).empty());
        auto after = snapshot(dir.path());
        // For a run that succeeds, the outputs must be new and then leave the comparison. For a
        // refused one they stay in both maps, so the comparison below covers them too.
        if (c.status == 0) {
            // Replaced whole; the inputs as they were.
            EXPECT_EQ(after["knotpeg.txt"].substr(0, 6), "DATUM ");
            EXPECT_NE(after["knotpeg.bzl"], before["knotpeg.bzl"]);
            for (const char* output : {"knotpeg.txt", "knotpeg.bzl"}) {
                after.erase(output);
                before.erase(output);
            }
        }
        EXPECT_TRUE(after == before);
    }
}

// An edit that sets fields of lines: {line, field, text}, both counted from 0 (the header is
// line 0), the field as it stands between its ';'.
struct FieldText {
    std::size_t line;
    std::size_t field;
    std::string text;
};
// The returned function owns the list of fields, which has been moved into it. It can therefore be
// stored in the table of cases and called long after the argument is gone.
std::function<void(std::vector<std::string>&)> set_fields(std::vector<FieldText> fields) {
    return [fields = std::move(fields)](std::vector<std::string>& lines) {
        for (const FieldText& f : fields) {
            // at() throws for a line that does not exist, so a wrong index in a case stops the
            // test instead of writing beyond the lines.
            std::string& line = lines.at(f.line);
            std::size_t start = 0;
            for (std::size_t k = 0; k < f.field; ++k)
                start = line.find(';', start) + 1;
            // The field ends at the next separator or, for the last field, at the CR of the line
            // end; a search without result gives the largest value and loses in min. The line must
            // have at least f.field separators, since a missing one would send the search back to
            // the beginning of the line.
            const std::size_t end = std::min(line.find(';', start), line.find('\r', start));
            line.replace(start, end - start, f.text);
        }
    };
}

// Writes the coordinates of every master-data line as a spreadsheet with German settings and a
// number format does: 3.561.249,28.
void with_thousands_points(std::vector<std::string>& lines) {
    // The header is left alone. Each coordinate must have seven digits before the comma, as those
    // of the example do; two fields in eleven lines give the 22 numbers of the expected note.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        for (std::size_t field : {0, 1}) {
            std::size_t start = 0;
            for (std::size_t i = 0; i < field; ++i)
                start = lines[k].find(';', start) + 1;
            // The rear point goes in first, so that it does not shift the place of the front one:
            // 3561249,28 becomes 3561.249,28 and then 3.561.249,28.
            lines[k].insert(start + 4, ".");
            lines[k].insert(start + 1, ".");
        }
    }
}

// The notes of the clean example runs, whole: a note that should not be there is a fault too.
const std::string kExampleNotes =
    "Hinweis: <Brunnen Nord> liegt ausserhalb des Modellnetzes, 1958,94 vom Knoten 1180 entfernt "
    "(Koordinaten in einem anderen System?).\n"
    "Hinweis: Knoten 1151 erhaelt 2 Messstellen: <Pegel Oberdorf>, <GWM 12a>.\n"
    "Hinweis: Knoten 1087 erhaelt 2 Messstellen: <Quelle Steinbruch>, <GWM Schulhof>.\n";
// Kept apart from the notes above because many cases change only one of the two. It follows them
// in standard error, so the two can be joined for a comparison of the whole text.
const std::string kExampleSummary =
    "Hinweis: 11 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; 3 Werte "
    "mit Text statt Zahl uebersprungen, z. B. <Quelle Steinbruch> <06.03.2024> <trocken>.\n";
// One point of the readings, GWM 12b, has no master data in the example. The line is therefore
// expected in the undisturbed runs too and ends without a line feed.
const std::string kExampleOut = "\nKeine Stammdaten fuer <GWM 12b> gefunden.";

// Runs on edited copies of the example data that would write wrong data with exit status 0 if
// a note were all they got: each is refused, or written as meant.
TEST(WrongData, IsRefusedOrWrittenAsMeant) {
    // Wrong data with exit status 0 is the worst outcome, so these cases check more than the
    // others: standard error often as a whole, texts that must be absent, and outputs against a
    // second run on data written the plain way.
    const std::vector<std::string> kColumns = {"gang.csv", "stamm.csv", "netz.net", "knotpeg.txt",
                                               "knotpeg.bzl"};
    const std::vector<std::string> kRows = {
        "gang_zeilen.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl", "-typ", "2"};
    // A single node spans no area, so there is no measure for how far outside a point lies. This
    // run is written with a note, although all points count as outside; with the full network the
    // same finding leads to a refusal.
    const std::string kOneNode = "INUM 8\nKOOR\n    1001 3561000.0 5932000.0\n";
    // The console lines of points without master data, named in turn.
    const auto without_master_data = [](const std::vector<std::string>& names) {
        // Each line begins with a line feed and none follows the last, as on the console. The
        // order of the names is the order in which the run reports them.
        std::string out;
        for (const std::string& name : names)
            out += "\nKeine Stammdaten fuer <" + name + "> gefunden.";
        return out;
    };
    // In the order of the columns of the readings, since the run names the points without master
    // data in that order.
    const std::vector<std::string> kExampleNames = {
        "Brunnen 1",         "Brunnen 2",       "GWM Auenweg",    "GWM Muehlbach",
        "Pegel Oberdorf",    "Pegel Unterdorf", "GWM 12a",        "GWM 12b",
        "Quelle Steinbruch", "GWM Schulhof",    "GWM Riedgraben", "Brunnen Nord"};
    // kAsTheExample: the outputs are those of the example edited by `as_edited` (or not at all),
    // run with the same arguments.
    enum class Then { kRefused, kWritten, kAsTheExample };
    // The same summary as kExampleSummary, but ending in a semicolon and a blank: the cases that
    // use it expect one more clause about missing-value codes or conspicuous points behind it.
    const std::string kCodesRead =
        "Hinweis: 11 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; 3 "
        "Werte "
        "mit Text statt Zahl uebersprungen, z. B. <Quelle Steinbruch> <06.03.2024> <trocken>; ";
    const struct {
        const char* label;
        std::vector<ExampleEdit> edits;
        std::vector<std::string> arguments;
        int status;
        std::string out;               // exactly
        // With one piece the comparison also finds a note too many. Several pieces are used where
        // the text between them is of no interest; then their order is not checked either.
        std::vector<std::string> err;  // whole, when it has one piece; else each stands in it
        Then then;
        std::vector<std::string> absent = {};  // stands nowhere on standard error
        // With -prot bericht.csv, what the report holds; with -ansicht ansicht.html, the view.
        std::string report_holds = "";
        // The same content in the form known to be read correctly. The run on it supplies the
        // expected outputs, so no long time series has to stand in the table. For missing-value
        // codes it has empty fields where the case has the codes.
        std::vector<ExampleEdit> as_edited = {};
        std::string series_holds = "";
    } cases[] = {
        {"master data with thousands points",
         {{"stamm.csv", with_thousands_points}},
         kColumns,
         0,
         kExampleOut,
         {"Hinweis: <stamm.csv>: 22 Zahlen mit Tausenderpunkten gelesen, z. B. <3.561.249,28> als "
          "3561249,28.\n" +
          kExampleNotes + kExampleSummary},
         Then::kAsTheExample},
        {"readings with thousands points, and forms read as ever, column layout",
         {{"gang.csv", set_fields({{1, 2, "1.042,38"},
                                   {1, 3, "\"-2.043.170\""},
                                   {2, 2, " 3.042,3 m"},
                                   {2, 3, "1.234"},
                                   {2, 4, "1.234.5678"},
                                   {2, 5, "1.234.567.8"},
                                   {3, 2, "1.234.5"}})}},
         kColumns,
         0,
         kExampleOut,
         {"Hinweis: <gang.csv>: 3 Zahlen mit Tausenderpunkten gelesen, z. B. <1.042,38> als "
          "1042,38.\n",
          "Hinweis: 11 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; 3 "
          "Werte mit Text statt Zahl uebersprungen, z. B. <Quelle Steinbruch> <06.03.2024> "
          "<trocken>; 4 Messstellen mit Auffaelligkeiten.\n"},
         Then::kAsTheExample,
         {},
         "",
         {{"gang.csv", set_fields({{1, 2, "1042,38"},
                                   {1, 3, "-2043170"},
                                   {2, 2, "3042,3"},
                                   {2, 3, "1,234"},
                                   {2, 4, "1,234"},
                                   {2, 5, "1,234"},
                                   {3, 2, "1,234"}})}}},
        {"readings with thousands points, row layout",
         {{"gang_zeilen.csv", set_fields({{1, 2, "\"4.230,5\""}, {5, 2, "-1.000.000"}})}},
         kRows,
         0,
         kExampleOut,
         {"Hinweis: <gang_zeilen.csv>: 2 Zahlen mit Tausenderpunkten gelesen, z. B. <4.230,5> "
          "als 4230,5.\n",
          kCodesRead + "1 Messstelle mit Auffaelligkeiten.\n"},
         Then::kAsTheExample,
         {},
         "",
         {{"gang_zeilen.csv", set_fields({{1, 2, "4230,5"}, {5, 2, "-1000000"}})}}},
        {"a missing-value code, column layout",
         {{"gang.csv", set_fields({{4, 3, "-9999"}, {6, 3, "-9.999,00"}, {7, 5, "-9999,0"}})}},
         with(kColumns, {"-fehlwert", "-9999"}),
         0,
         kExampleOut,
         {"Hinweis: <gang.csv>: 1 Zahl mit Tausenderpunkten gelesen, z. B. <-9.999,00> als "
          "-9999,00.\n" +
          kExampleNotes + kCodesRead + "3 Fehlwerte (-9999) uebergangen.\n"},
         Then::kAsTheExample,
         {},
         "",
         {{"gang.csv", set_fields({{4, 3, ""}, {6, 3, ""}, {7, 5, ""}})}}},
        {"a missing-value code, row layout",
         {{"gang_zeilen.csv", set_fields({{3, 2, "-9999"}, {9, 2, "-9999,00"}})}},
         with(kRows, {"-fehlwert", "-9.999,00"}),
         0,
         kExampleOut,
         {kExampleNotes + kCodesRead + "2 Fehlwerte (-9.999,00) uebergangen.\n"},
         Then::kAsTheExample,
         {},
         "",
         {{"gang_zeilen.csv", set_fields({{3, 2, ""}, {9, 2, ""}})}}},
        {"-fehlwert where there are none, named in the view's settings",
         {},
         with(kColumns, {"-fehlwert", "-9999", "-ansicht", "ansicht.html"}),
         0,
         kExampleOut,
         {kExampleNotes + kCodesRead + "0 Fehlwerte (-9999) uebergangen.\n"},
         Then::kAsTheExample,
         {},
         "-typ 1, -offset 0, -dist keine Grenze, -fehlwert -9999\""},
        {"missing-value codes without -fehlwert are written, and noted",
         {{"gang_zeilen.csv", set_fields({{3, 2, "-9999"}, {9, 2, "-9999,00"}, {20, 2, "99999"}})}},
         kRows,
         0,
         kExampleOut,
         {"Hinweis: <gang_zeilen.csv>: 2 Messwerte sind -9999, z. B. <Brunnen 1> <04.03.2024>; ein "
          "Fehlwert? Mit -fehlwert -9999 werden sie uebergangen.\nHinweis: <gang_zeilen.csv>: 1 "
          "Messwert ist 99999, z. B. <Brunnen 1> <22.03.2024>; ein Fehlwert? Mit -fehlwert 99999 "
          "wird er uebergangen.\n" +
          kExampleNotes + kCodesRead + "1 Messstelle mit Auffaelligkeiten.\n"},
         Then::kWritten,
         {},
         "",
         {},
         "\r\n04.03.2024  -9999.00\r\n"},

        {"the example, column layout",
         {},
         kColumns,
         0,
         kExampleOut,
         {kExampleNotes + kExampleSummary},
         Then::kAsTheExample},
        {"the example, row layout",
         {},
         kRows,
         0,
         kExampleOut,
         {kExampleNotes + kExampleSummary},
         Then::kAsTheExample},
        {"a point far outside is written, but not ok",
         {},
         with(kColumns, {"-prot", "bericht.csv"}),
         0,
         kExampleOut,
         {kExampleNotes + kExampleSummary},
         Then::kAsTheExample,
         {},
         "\nBrunnen Nord;3564210,55;5933870,10;86;1180;1958,94;ausserhalb;"},
        {"a node offset with a thousands separator",
         {},
         with(kColumns, {"-offset", "100.000"}),
         1,
         "\nNichts geschrieben: -offset 100.000 ist keine ganze Zahl.\n",
         {""},
         Then::kRefused},
        {"a layout written as a fraction, the last one named",
         {},
         with(kRows, {"-typ", "2,0", "-offset", "1e5", "-offset", "3", "-tpy", "1"}),
         1,
         "\nNichts geschrieben: -offset 1e5 ist keine ganze Zahl.\n",
         {"Hinweis: <-tpy> ist keine Option und wird uebergangen.\n"
          "Hinweis: <1> ist keine Option und wird uebergangen.\n"},
         Then::kRefused},
        {"x and y swapped in the master data",
         {{"stamm.csv", swap_first_fields}},
         with(kColumns, {"-prot", "bericht.csv"}),
         1,
         kExampleOut +
             "\nNichts geschrieben: 11 von 11 Messstellen liegen ausserhalb des Modellnetzes. Mit "
             "-dist (z. B. -dist 500) werden nur die nahen geschrieben, mit -dist 0 alle.\n",
         {"Hinweis: <Brunnen 1> liegt ausserhalb des Modellnetzes, 3352421,42 vom Knoten 1015 "
          "entfernt (x und y vertauscht?).\n",
          "Hinweis: 0 von 12 Messstellen geschrieben; 3 Werte mit Text statt Zahl uebersprungen, "
          "z. B. <Quelle Steinbruch> <06.03.2024> <trocken>.\n"},
         Then::kRefused,
         {"liegen ausserhalb des Modellnetzes;", "nicht geschrieben:"},
         "\nBrunnen 1;5932679,70;3561249,28;86;1015;3352421,42;ausserhalb;"},
        {"x and y swapped, all of them written with -dist 0",
         {{"stamm.csv", swap_first_fields}},
         with(kColumns, {"-dist", "0"}),
         0,
         kExampleOut,
         {"Hinweis: 11 von 11 Messstellen liegen ausserhalb des Modellnetzes; passen Stammdaten "
          "und Netz zusammen (Koordinatensystem, x und y)?\n",
          "Hinweis: 11 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; "},
         Then::kWritten},
        {"x and y swapped, none near enough with -dist 500",
         {{"stamm.csv", swap_first_fields}},
         with(kColumns, {"-dist", "500"}),
         1,
         kExampleOut +
             "\nNichts geschrieben: keine Messstelle hat zugleich Stammdaten, einen Knoten in "
             "Reichweite und Messwerte.\n",
         {"Hinweis: 11 von 11 Messstellen liegen ausserhalb des Modellnetzes; passen ",
          "Hinweis: 0 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten, 11 "
          "zu weit; "},
         Then::kRefused},
        {"-dist that is no number does not decide",
         {{"stamm.csv", swap_first_fields}},
         with(kColumns, {"-dist", "weit"}),
         1,
         kExampleOut +
             "\nNichts geschrieben: 11 von 11 Messstellen liegen ausserhalb des Modellnetzes. Mit "
             "-dist (z. B. -dist 500) werden nur die nahen geschrieben, mit -dist 0 alle.\n",
         {"Hinweis: <weit> nach <-dist> ist keine Zahl; die Einstellung bleibt, wie sie war.\n",
          "Hinweis: 0 von 12 Messstellen geschrieben; 3 Werte mit Text statt Zahl uebersprungen"},
         Then::kRefused},
        {"a name with a blank at its end on some lines",
         {{"gang_zeilen.csv",
           [](auto& lines) {
               // Every second line is looked at, so the point keeps its plain name on some lines
               // and gets the blank on others. Inserting at 9 puts it between the name and the
               // separator, and the run counts 13 points instead of 12.
               for (std::size_t k = 1; k < lines.size(); k += 2) {
                   if (lines[k].starts_with("Brunnen 2;")) lines[k].insert(9, " ");
               }
           }}},
         kRows,
         0,
         "\nKeine Stammdaten fuer <Brunnen 2 > gefunden." + kExampleOut,
         {"Hinweis: <Brunnen 2 > hat keine Stammdaten, aber <stamm.csv> nennt <Brunnen 2> "
          "(Leerzeichen am Rand?).\nHinweis: <Brunnen 2 > und <Brunnen 2> unterscheiden sich nur "
          "durch Leerzeichen am Rand; es sind zwei Messstellen.\n" +
          kExampleNotes +
          "Hinweis: 11 von 13 Messstellen geschrieben; nicht geschrieben: 2 keine Stammdaten; 3 "
          "Werte mit Text statt Zahl uebersprungen, z. B. <Quelle Steinbruch> <06.03.2024> "
          "<trocken>.\n"},
         Then::kWritten},
        {"a master-data name with a blank at its end",
         {{"stamm.csv", set_fields({{2, 3, "Brunnen 2 "}})}},
         kColumns,
         0,
         "\nKeine Stammdaten fuer <Brunnen 2> gefunden." + kExampleOut,
         {"Hinweis: <Brunnen 2> hat keine Stammdaten, aber <stamm.csv> nennt <Brunnen 2 > "
          "(Leerzeichen am Rand?).\n",
          "Hinweis: 10 von 12 Messstellen geschrieben; nicht geschrieben: 2 keine Stammdaten; "},
         Then::kWritten,
         {"unterscheiden sich nur"}},
        {"readings without a header line",
         {{"gang_zeilen.csv", [](auto& lines) { lines.erase(lines.begin()); }}},
         kRows,
         0,
         kExampleOut,
         {"Hinweis: Zeile 1 von <gang_zeilen.csv> sieht wie Daten aus, wird aber als Kopfzeile "
          "uebergangen.\n" +
          kExampleNotes + kExampleSummary},
         Then::kWritten},
        {"a column layout without a header line",
         {{"gang.csv", [](auto& lines) { lines.erase(lines.begin()); }}},
         kColumns,
         1,
         without_master_data({"", "42,38", "43,17", "42,76", "43,55", "43,58", "43,60", "44,30",
                              "44,05", "44,72", "44,60", "44,85"}) +
             "\nNichts geschrieben: keine Messstelle aus <gang.csv> hat Stammdaten in <stamm.csv> "
             "(-typ und Reihenfolge der Dateien pruefen).\n",
         {"Hinweis: Zeile 1 von <gang.csv> sieht wie Daten aus, wird aber als Kopfzeile "
          "uebergangen.\n",
          "Hinweis: 0 von 12 Messstellen geschrieben;"},
         Then::kRefused},
        {"master data without a header line",
         {{"stamm.csv", [](auto& lines) { lines.erase(lines.begin()); }}},
         kColumns,
         0,
         "\nKeine Stammdaten fuer <Brunnen 1> gefunden." + kExampleOut,
         {"Hinweis: Zeile 1 von <stamm.csv> sieht wie Daten aus, wird aber als Kopfzeile "
          "uebergangen.\n",
          "Hinweis: 10 von 12 Messstellen geschrieben; nicht geschrieben: 2 keine Stammdaten; "},
         Then::kWritten},
        {"master data in the order name;x;y",
         {{"stamm.csv",
           [](auto& lines) {
               for (std::string& line : lines) {
                   // Finds the third and the fourth separator, between which the name stands.
                   // Every line must have both. x;y;art;name;rest becomes name;x;y;art;rest, so
                   // the program finds text where it expects the first coordinate.
                   const std::size_t third = line.find(';', line.find(';', line.find(';') + 1) + 1);
                   const std::size_t fourth = line.find(';', third + 1);
                   line = line.substr(third + 1, fourth - third - 1) + ";" + line.substr(0, third) +
                          line.substr(fourth);
               }
           }}},
         kColumns,
         1,
         without_master_data(kExampleNames) +
             "\nNichts geschrieben: <stamm.csv> enthaelt keine lesbare Zeile (die Spalten muessen "
             "x;y;Art;Name sein).\n",
         {"Hinweis: 0 von 12 Messstellen geschrieben; nicht geschrieben: 12 keine Stammdaten; ",
          "<trocken>.\n"},
         Then::kRefused},
        {"an empty line in the readings, told in the summary",
         {{"gang.csv", [](auto& lines) { lines.insert(lines.begin() + 30, "\r\n"); }}},
         kColumns,
         0,
         kExampleOut,
         {"Hinweis: <gang.csv> Zeile 31 ist leer; die Daten enden dort, 63 weitere Zeilen wurden "
          "nicht gelesen.\n",
          "; Daten enden in Zeile 31 von <gang.csv>, 63 Zeilen nicht gelesen"},
         Then::kWritten},
        {"a readings file missing from its folder",
         {},
         {"fehlt.csv", "stamm.csv", "netz.net", "knotpeg.txt", "knotpeg.bzl"},
         1,
         "\nKonnte nicht oeffnen: <fehlt.csv>.\n",
         {"Hinweis: <fehlt.csv>: Datei nicht gefunden.\n"},
         Then::kRefused},
        {"a network of one node has no outside to speak of",
         {{"netz.net", [&](auto& lines) { lines = {kOneNode}; }}},
         kColumns,
         0,
         kExampleOut,
         {"Hinweis: 11 von 11 Messstellen liegen ausserhalb des Modellnetzes; passen ",
          "Hinweis: 11 von 12 Messstellen geschrieben; nicht geschrieben: 1 keine Stammdaten; "},
         Then::kWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        for (const char* name : {"gang.csv", "gang_zeilen.csv", "stamm.csv", "netz.net"})
            dir.write(name, read_file(std::filesystem::path(KNOTPEG_EXAMPLES) / name));
        // Used for both versions of a case, the plain one and the faulty one. It changes the files
        // in the temporary folder, so the example has to be restored between the two calls.
        const auto apply = [&](const std::vector<ExampleEdit>& edits) {
            for (const ExampleEdit& edit : edits) {
                auto lines = lines_with_ends(read_file(dir / edit.file));
                edit.edit(lines);
                dir.write(edit.file, joined(lines));
            }
        };
        std::string example_time_series, example_batch_list;
        // The reference run uses the same arguments on the plainly written data. For instance, the
        // field 1.234.5 of the case is compared with a run on 1,234, while 1.042,38 is compared
        // with 1042,38: a point counts as a thousands separator only when the grouping is complete
        // and unmistakable.
        if (c.then == Then::kAsTheExample) {
            apply(c.as_edited);
            EXPECT_EQ(run_knotpeg(dir.path(), c.arguments).status, 0);
            example_time_series = read_file(dir / "knotpeg.txt");
            example_batch_list = read_file(dir / "knotpeg.bzl");
            // Undoes the edits of the reference run. Otherwise the case's own edits would be made
            // on top of them, and the plain values would remain in fields the case does not touch.
            for (const char* name : {"gang.csv", "gang_zeilen.csv", "stamm.csv", "netz.net"})
                dir.write(name, read_file(std::filesystem::path(KNOTPEG_EXAMPLES) / name));
        }
        apply(c.edits);
        // The reference run has left the expected outputs in the folder. They are overwritten
        // here, or else a run that writes nothing would pass the comparison with them.
        dir.write("knotpeg.txt", "eine fruehere Ganglinie\n");
        dir.write("knotpeg.bzl", "eine fruehere Batch-Datei\n");
        auto before = snapshot(dir.path());
        const auto result = run_knotpeg(dir.path(), c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        // The size of the list selects the kind of comparison, so adding a second piece to a case
        // also gives up the check for unexpected notes.
        if (c.err.size() == 1) {
            EXPECT_EQ(result.err, c.err.front());
        } else {
            for (const std::string& note : c.err)
                EXPECT_NE(result.err.find(note), std::string::npos) << note << "\n" << result.err;
        }
        // Needed beside the pieces, which can show that a note is there but not that another one
        // is missing.
        for (const std::string& text : c.absent)
            EXPECT_EQ(result.err.find(text), std::string::npos) << text << "\n" << result.err;
        EXPECT_TRUE(left_behind(dir.path()).empty());
        auto after = snapshot(dir.path());
        if (!c.report_holds.empty()) {
            // The view is chosen if the run made one, else the report. If neither exists, [] gives
            // an empty text and the search fails with a message.
            const char* const output =
                after.count("ansicht.html") != 0 ? "ansicht.html" : "bericht.csv";
            EXPECT_NE(after[output].find(c.report_holds), std::string::npos) << after[output];
            // This comes before the distinction between written and refused, because a refused run
            // still writes its report: the case with x and y swapped expects one that tells how
            // far off each point lies. The report must not then count as a change to the folder.
            after.erase(output);
            before.erase(output);
        }
        if (c.then != Then::kRefused) {
            EXPECT_EQ(after["knotpeg.txt"].substr(0, 6), "DATUM ");
            // Most cases leave this text at its default; the one on unmarked missing-value codes
            // sets it, to show that -9999 really reaches the time series as -9999.00.
            EXPECT_NE(after["knotpeg.txt"].find(c.series_holds), std::string::npos);
            if (c.then == Then::kAsTheExample) {
                // Byte for byte, so that a value read differently in even one place is found, also
                // where the notes look right.
                EXPECT_EQ(after["knotpeg.txt"], example_time_series);
                EXPECT_EQ(after["knotpeg.bzl"], example_batch_list);
            }
            for (const char* output : {"knotpeg.txt", "knotpeg.bzl"}) {
                after.erase(output);
                before.erase(output);
            }
        }
        EXPECT_TRUE(after == before);  // the inputs, and a refused run's earlier outputs
    }
}

}  // namespace
}  // namespace knotpeg
