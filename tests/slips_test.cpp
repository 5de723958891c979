// A modeller's common slips, through the real binary: each is refused with its reason, or read as
// meant, and no file is destroyed. Failed and interrupted runs leave every earlier file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

const std::string kMark = "\xEF\xBB\xBF";
const std::string kReadings = "Datum;P1;P2\n01.03.2024;42,30;n.b.\n02.03.2024;42,10;41,80\n";
const std::string kRowReadings =
    "Name;Datum;Wert\nP1;01.03.2024;42,30\nP1;02.03.2024;42,10\nP2;01.03.2024;n.b.\n"
    "P2;02.03.2024;41,80\n";
const std::string kMaster = "x;y;art;name\n100;100;G;P1\n200;200;G;P2\n";
// For the large readings, whose points are A and B.
const std::string kMasterAB = "x;y;art;name\n100;100;G;A\n200;200;G;B\n";
// P1 lies 0.6 from node 7.
const std::string kNetwork = "KOOR\n     7     100.0     100.6     8     200.0     200.0\n";
const std::vector<std::string> kRun = {"gang.csv", "stamm.csv", "netz.net", "knotpeg.txt",
                                       "knotpeg.bzl"};
const std::string kNoReadableLine =
    "\nKeine Stammdaten fuer <P1> gefunden.\nKeine Stammdaten fuer <P2> gefunden."
    "\nNichts geschrieben: <stamm.csv> enthaelt keine lesbare Zeile (Felder mit ';' getrennt?).\n";
const std::string kNoMasterData = "(-typ und Reihenfolge der Dateien pruefen).\n";

// Every file of a folder but the captures of run_knotpeg, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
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
        if (name.find(".knotpeg-") != std::string::npos) names.push_back(name);
    }
    return names;
}

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The good inputs and the outputs of a good run on them, as a modeller's folder has them.
struct Folder {
    TempDir dir;
    std::string time_series, batch_list;
    Folder() {
        dir.write("gang.csv", kReadings);
        dir.write("stamm.csv", kMaster);
        dir.write("netz.net", kNetwork);
        std::filesystem::create_directory(dir / "ordner");
        EXPECT_EQ(run_knotpeg(dir.path(), kRun).status, 0);
        time_series = read_file(dir / "knotpeg.txt");
        batch_list = read_file(dir / "knotpeg.bzl");
    }
};

TEST(Slips, AreRefusedOrReadAsMeantAndDestroyNothing) {
    enum class Then { kRefused, kAsTheGoodRun, kWritten };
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
        for (const auto& [name, bytes] : c.files)
            folder.dir.write(name, bytes);
        auto before = snapshot(folder.dir.path());
        const auto result = run_knotpeg(folder.dir.path(), c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
        if (!result.err.empty()) {
            EXPECT_EQ(result.err.substr(0, 9), "Hinweis: ");
        }
        EXPECT_TRUE(left_behind(folder.dir.path()).empty());
        auto after = snapshot(folder.dir.path());
        if (c.then == Then::kRefused) {
            EXPECT_TRUE(after == before);
            continue;
        }
        const std::string time_series = after["knotpeg.txt"];
        const std::string batch_list = after["knotpeg.bzl"];
        if (c.then == Then::kAsTheGoodRun) {
            EXPECT_EQ(time_series, folder.time_series);
            EXPECT_EQ(batch_list, folder.batch_list);
        }
        EXPECT_NE(time_series.find(c.time_series_holds), std::string::npos) << time_series;
        for (const char* output : {"knotpeg.txt", "knotpeg.bzl"}) {
            after.erase(output);
            before.erase(output);
        }
        EXPECT_TRUE(after == before);  // the inputs
    }
}

// A row-layout readings file of about `size` bytes, points A and B, counted in two parts from
// 4 MB on.
std::string large_row_readings(std::size_t size) {
    std::string text = "Name;Datum;Wert\n";
    for (int i = 0; text.size() < size; ++i) {
        text += (text.size() < size / 2 ? "A;" : "B;") + std::to_string(10 + i % 18) + ".01.2000;" +
                std::to_string(i % 997) + ",5\n";
    }
    return text;
}

std::string large_column_readings(std::size_t size) {
    std::string text = "Datum;A;B\n";
    for (int i = 0; text.size() < size; ++i)
        text += std::to_string(10 + i % 18) + ".01.2000;" + std::to_string(i % 997) + ";1,5\n";
    return text;
}

// Row layout: many points, so that the batch list outgrows a small limit too.
std::string many_points(int count) {
    std::string text = "Name;Datum;Wert\n";
    for (int i = 0; i < count; ++i)
        text += "Messstelle " + std::to_string(i) + ";01.01.2000;1\n";
    return text;
}
std::string master_of_many_points(int count) {
    std::string text = "x;y;art;name\n";
    for (int i = 0; i < count; ++i)
        text += "1;1;G;Messstelle " + std::to_string(i) + "\n";
    return text;
}

TEST(FailedRun, LeavesTheEarlierOutputsAsTheyWere) {
    const struct {
        const char* label;
        std::string readings;
        std::string master;
        std::vector<std::string> options;
        long file_size_limit;
        std::string out;
    } cases[] = {
        {"streamed in two parts, disk full",
         large_row_readings(5u << 20),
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
        folder.dir.write("bericht.csv", "ein frueherer Bericht\n");
        folder.dir.write("gang.csv", c.readings);
        folder.dir.write("stamm.csv", c.master);
        const auto before = snapshot(folder.dir.path());
        const auto result =
            run_knotpeg(folder.dir.path(), with(kRun, c.options), 0, c.file_size_limit);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(snapshot(folder.dir.path()) == before);
        EXPECT_TRUE(left_behind(folder.dir.path()).empty());
    }
}

// The id of the knotpeg process working in `folder`, or 0.
pid_t knotpeg_in(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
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
    const auto pipe = folder.dir / "ganglinien.fifo";
    mkfifo(pipe.c_str(), 0600);
    const pid_t reader = fork();
    if (reader == 0) {
        const int in = open(pipe.c_str(), O_RDONLY);
        char buffer[65536];
        if (read(in, buffer, 1) == 1) while_writing();
        while (read(in, buffer, sizeof buffer) > 0) {
        }
        _exit(0);
    }
    auto result = run_knotpeg(folder.dir.path(), {"gang.csv", "stamm.csv", "netz.net",
                                                  "ganglinien.fifo", "knotpeg.bzl", "-typ", "2"});
    // A run that never opened the pipe leaves the reader waiting for a writer: this is one.
    const int unblock = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    waitpid(reader, nullptr, 0);
    std::filesystem::remove(pipe);
    return result;
}

TEST(FailedRun, RefusesAReadingsFileEditedDuringTheWritingPass) {
    Folder folder;
    const auto readings = folder.dir.write("gang.csv", large_row_readings(5u << 20));
    folder.dir.write("stamm.csv", kMasterAB);
    const auto before = snapshot(folder.dir.path());
    const auto result = run_writing_to_a_pipe(folder, [&] {
        // One digit of a value the writing pass has read already: same size, same points and
        // counts; only the time of the change tells.
        const int file = open(readings.c_str(), O_WRONLY);
        if (pwrite(file, "9", 1, 19) != 1) _exit(1);
        close(file);
    });
    EXPECT_EQ(result.out, "\nFehler beim Lesen: <gang.csv>.\n");
    EXPECT_EQ(result.status, 1);
    auto after = snapshot(folder.dir.path());
    after.erase("gang.csv");
    auto unchanged = before;
    unchanged.erase("gang.csv");
    EXPECT_TRUE(after == unchanged);
    EXPECT_TRUE(left_behind(folder.dir.path()).empty());
}

TEST(FailedRun, InterruptedLeavesNoTemporaryFile) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        Folder folder;
        folder.dir.write("gang.csv", large_row_readings(5u << 20));
        folder.dir.write("stamm.csv", kMasterAB);
        const auto before = snapshot(folder.dir.path());
        const auto result = run_writing_to_a_pipe(folder, [&] {
            if (const pid_t run = knotpeg_in(folder.dir.path())) kill(run, signal_number);
        });
        EXPECT_NE(result.status, 0);
        EXPECT_TRUE(snapshot(folder.dir.path()) == before);
        EXPECT_TRUE(left_behind(folder.dir.path()).empty());
    }
}

TEST(Outputs, KeepTheirModeAndLinksAndAreWrittenInPlaceWhereNoTemporaryFileCanBeMade) {
    Folder folder;
    const mode_t old_mask = umask(027);
    std::filesystem::rename(folder.dir / "knotpeg.txt", folder.dir / "ordner/ziel.txt");
    std::filesystem::create_symlink("ordner/ziel.txt", folder.dir / "knotpeg.txt");
    chmod((folder.dir / "knotpeg.bzl").c_str(), 0604);
    folder.dir.write("ordner/ziel.txt", "frueher\n");
    const auto result = run_knotpeg(folder.dir.path(), with(kRun, {"-prot", "neu.csv"}));
    umask(old_mask);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.dir / "knotpeg.txt"));
    EXPECT_EQ(read_file(folder.dir / "ordner/ziel.txt"), folder.time_series);
    struct stat status {};
    stat((folder.dir / "knotpeg.bzl").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    stat((folder.dir / "neu.csv").c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0640u);  // 0666 less the umask, as from fopen
    EXPECT_TRUE(left_behind(folder.dir.path()).empty());

    // A folder where no file can be made: its existing outputs are written in place. The
    // superuser may write in any folder, so this shows only for others.
    if (geteuid() != 0) {
        folder.dir.write("knotpeg.bzl", "frueher\n");
        chmod(folder.dir.path().c_str(), 0555);
        const auto in_place = run_knotpeg(folder.dir.path(), kRun);
        chmod(folder.dir.path().c_str(), 0755);
        EXPECT_EQ(in_place.status, 0);
        EXPECT_EQ(read_file(folder.dir / "knotpeg.bzl"), folder.batch_list);
    }
}

}  // namespace
}  // namespace knotpeg
