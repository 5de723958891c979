// Hostile and mistaken inputs through the real binary: every run must end with the defined
// messages, outputs and exit status, within a small amount of memory. Folders as inputs, an
// output that is an input, an output in a missing folder and a full disk are in the command-line
// tests of end_to_end_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::read_file;
using testing::run_knotpeg;
using testing::TempDir;

const std::string kHeader = "DATUM 24.10.1648\r\n";
const std::string kTrailer = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
const std::string kReadings = "Datum;A;B\n01.01.2000;1,5;2\n";
const std::string kMaster = "x;y;art;name\n1;1;G;A\n2;2;G;B\n";
const std::string kNetwork = "KOOR\n     7       1.0       1.0     8       2.0       2.0\n";
const std::string kBothWritten =
    kHeader + "\r\n7     # A\r\n01.01.2000      1.50\r\n\r\n8     # B\r\n01.01.2000      2.00\r\n" +
    kTrailer;

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string repeated(const std::string& piece, std::size_t total) {
    std::string text;
    text.reserve(total + piece.size());
    while (text.size() < total)
        text += piece;
    return text;
}

// How many times "Keine Stammdaten" stands in the console output.
std::size_t missing_master_data(const std::string& out) {
    std::size_t count = 0;
    for (std::size_t at = out.find("Keine Stammdaten"); at != std::string::npos;
         at = out.find("Keine Stammdaten", at + 1)) {
        ++count;
    }
    return count;
}

// An input file's text, made only when its case runs: the test process must stay small, since
// a spawned child's peak memory counts the parent's memory at the moment of the spawn.
struct Input {
    std::function<std::string()> make;
    Input(std::string text) : make([text] { return text; }) {}  // NOLINT: implicit on purpose
    Input(const char* text) : make([text] { return std::string(text); }) {}  // NOLINT
    Input(std::function<std::string()> maker) : make(std::move(maker)) {}    // NOLINT
};

struct BadFileCase {
    const char* label;
    Input readings, master, network;
    std::vector<std::string> extra;  // options after the five file names
    int status;
    std::function<void(const TempDir&, const testing::RunResult&)> check;
    long max_rss_mb = 48;
    std::vector<std::string> files = {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"};
    long address_space_mb = 0;  // limits the run's memory when not 0
};

void expect_outputs(const TempDir& dir, const std::string& time_series,
                    const std::string& batch_list) {
    EXPECT_EQ(read_file(dir / "o.txt"), time_series);
    EXPECT_EQ(read_file(dir / "o.bzl"), batch_list);
}

// A run that would write no point: its reason ends the console output, and no output exists.
void expect_refused(const TempDir& dir, const testing::RunResult& r, const std::string& why) {
    const std::string message = "\nNichts geschrieben: " + why + "\n";
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.bzl"));
}

const std::string kNoPoint = "<gang.csv> enthaelt keine Messstelle.";
const std::string kNoNode = "<netz.net> enthaelt keinen Knoten.";
const std::string kNoMasterData =
    "keine Messstelle aus <gang.csv> hat Stammdaten in <stamm.csv> (-typ und Reihenfolge der "
    "Dateien pruefen).";

TEST(BadFiles, EndWithTheDefinedBehaviour) {
    const std::function<std::string()> fifty_mb_line = [] {
        return repeated("Messstelle ohne Zahl;", 50u << 20);
    };
    const std::function<std::string()> wide_header = [] {
        std::string header = "Datum";
        for (int i = 0; i < 100000; ++i)
            header += ";P" + std::to_string(i);
        return header + "\n01.01.2000;1;2;3\n";
    };
    const auto random_file = [](unsigned seed) {
        return std::function<std::string()>([seed] { return random_bytes(1 << 20, seed); });
    };
    const std::string long_name(10000, 'N');
    // About 1,000 points with 1,000 readings per row of 2,000 characters: ten times the file's
    // size in memory.
    const std::function<std::string()> dense_readings = [] {
        std::string header = "Datum";
        while (header.size() < 2040)
            header += ";P";
        std::string row = "01.01.2000";
        while (row.size() < 2040)
            row += ";1";
        return header + "\n" + repeated(row + "\n", 24u << 20);
    };
    const std::vector<BadFileCase> cases = {
        {"three empty inputs",
         "",
         "",
         "",
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(r.out, "\nNichts geschrieben: " + kNoPoint + "\n");
             expect_refused(dir, r, kNoPoint);
         }},
        {"random bytes as readings",
         random_file(1),
         kMaster,
         kNetwork,
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) { expect_refused(dir, r, kNoPoint); }},
        {"random bytes as readings, row layout",
         random_file(2),
         kMaster,
         kNetwork,
         {"-typ", "2"},
         1,
         [](const TempDir& dir, const testing::RunResult& r) { expect_refused(dir, r, kNoPoint); }},
        {"random bytes as master data and network",
         kReadings,
         random_file(3),
         random_file(4),
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) { expect_refused(dir, r, kNoNode); }},
        {"NUL bytes inside lines",
         std::string("Datum;A\0B;C\n01.01.2000;1;\0002\n", 28),
         std::string("x;y;art;name\n1;1;G;A\0B\n", 23),
         kNetwork,
         {},
         0,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(r.out, "\nKeine Stammdaten fuer <C> gefunden.");
             using namespace std::string_literals;
             expect_outputs(dir,
                            kHeader + "\r\n7     # A\0B\r\n01.01.2000      1.00\r\n"s + kTrailer,
                            "7     # A\0B\r\n"s);
         }},
        {"a 50 MB line without numbers",
         fifty_mb_line,
         kMaster,
         kNetwork,
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             // The first 2047 characters are the header; every name lacks master data.
             EXPECT_EQ(missing_master_data(r.out), 97u);
             expect_refused(dir, r, kNoMasterData);
         }},
        {"a 50 MB line as master data and as network",
         kReadings,
         fifty_mb_line,
         fifty_mb_line,
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(r.out,
                       "\nKeine Stammdaten fuer <A> gefunden.\nKeine Stammdaten fuer <B> gefunden."
                       "\nNichts geschrieben: " +
                           kNoNode + "\n");
             expect_refused(dir, r, kNoNode);
         }},
        {"a header of 100,000 columns",
         wide_header,
         kMaster,
         kNetwork,
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             // Only the header's first 2047 characters name points: P0 .. P429 and part of P430.
             EXPECT_EQ(missing_master_data(r.out), 431u);
             EXPECT_NE(r.out.find("<P0>"), std::string::npos);
             EXPECT_NE(r.out.find("<P429>"), std::string::npos);
             EXPECT_EQ(r.out.find("<P431>"), std::string::npos);
             expect_refused(dir, r, kNoMasterData);
         }},
        {"a 10,000-character name in every position",
         "Datum;" + long_name + ";B;" + long_name + "\n01.01.2000;1;2;3\n",
         "x;y;art;name\n1;1;G;" + long_name + "\n2;2;G;B\n",
         "INUM 8\nKOOR\n" + long_name + "\n     7       1.0       1.0\n",
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             // The header's first piece holds one ';': one point, named by the rest of the piece
             // without its last character; the rest of the header is read as data rows.
             EXPECT_EQ(r.out, "\nKeine Stammdaten fuer <" + std::string(2040, 'N') +
                                  "> gefunden.\nNichts geschrieben: " + kNoMasterData + "\n");
             expect_refused(dir, r, kNoMasterData);
         }},
        {"a 10,000-character name in the row layout",
         "h\n" + long_name + ";01.01.2000;1;\nA;01.01.2000;2;\n",
         kMaster,
         kNetwork,
         {"-typ", "2"},
         0,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(missing_master_data(r.out), 1u);  // the piece that holds the ';'
             EXPECT_EQ(read_file(dir / "o.bzl"), "7     # A\r\n");
         }},
        {"INUM 2000000000",
         kReadings,
         kMaster,
         "INUM 2000000000\nKOOR\n" + std::string(2100, '1') + "\n",
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(r.out,
                       "\nKeine Nachbarknoten fuer <A> gefunden?\nKeine Nachbarknoten fuer <B> "
                       "gefunden?\nNichts geschrieben: " +
                           kNoNode + "\n");
             expect_refused(dir, r, kNoNode);
         }},
        {"readings and network swapped",
         kNetwork,
         kMaster,
         kReadings,
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             // "KOOR" holds no ';': no point at all; the readings hold no "KOOR": no node.
             EXPECT_EQ(r.out, "\nNichts geschrieben: " + kNoPoint + "\n");
             expect_refused(dir, r, kNoPoint);
         }},
        {"more readings than memory",
         dense_readings,
         kMaster,
         kNetwork,
         {},
         1,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(r.out, "\nNicht genug Speicher.\n");
             EXPECT_FALSE(std::filesystem::exists(dir / "o.txt"));
         },
         256,
         {"gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"},
         160},
        {"everything as intended",
         kReadings,
         kMaster,
         kNetwork,
         {},
         0,
         [](const TempDir& dir, const testing::RunResult& r) {
             EXPECT_EQ(r.out, "");
             expect_outputs(dir, kBothWritten, "7     # A\r\n8     # B\r\n");
         }},
    };
    for (const BadFileCase& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves far more address space than any limit a test can set.
        if (c.address_space_mb != 0) continue;
#endif
        TempDir dir;
        dir.write("gang.csv", c.readings.make());
        dir.write("stamm.csv", c.master.make());
        dir.write("netz.net", c.network.make());
        std::vector<std::string> arguments = c.files;
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const auto result = run_knotpeg(dir.path(), arguments, c.address_space_mb);
        EXPECT_EQ(result.status, c.status) << c.label;
        EXPECT_LE(result.peak_rss_kb, c.max_rss_mb * 1024) << c.label;
        SCOPED_TRACE(c.label);
        c.check(dir, result);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".knotpeg-"), std::string::npos)
                << "left behind: " << entry.path();
        }
    }
}

}  // namespace
}  // namespace knotpeg
