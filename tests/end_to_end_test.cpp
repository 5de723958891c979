// Runs of the real binary on files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::read_file;
using testing::run_knotpeg;
using testing::TempDir;

const std::string kUsage =
    "\nUse:\n  knotpeg <gang.csv> <stamm.csv> <netz.net> <knotpeg.txt> <knotpeg.bzl> [-offset "
    "offset] "
    "[-typ typ] [-dist dist]\n"
    "\nMit:\n  <gang.csv>     - Datei mit Messwerten\n  <stamm.csv>    - Datei mit Stammdaten\n"
    "  <netz.csv>     - Modellnetz\n  <knotpeg.txt>  - Datei mit Ganglinien fuer QUERNA-TAFELO\n"
    "  <knotpeg.bzl>  - Batch-Datei fuer QUERNA-TAFELO\n  optional:\n"
    "     -offset offset - zu addierendes Knoten-Offset (default=0)\n"
    "     -typ typ       - Typ <gang.csv> (default=1)\n"
    "     -dist dist     - Max. zulaessiger Abstand zwischen Knoten und Messpunkt\n"
    "Mehr: _readme.pdf\n\n";

TEST(CommandLine, PrintsTheUsageTextWhenFileNamesAreMissing) {
    TempDir dir;
    const std::vector<std::vector<std::string>> calls = {
        {}, {"a"}, {"a", "b", "c"}, {"a", "b", "c", "d"}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto result = run_knotpeg(dir.path(), calls[i]);
        EXPECT_EQ(result.out, kUsage) << "call " << i;
        EXPECT_EQ(result.status, 0) << "call " << i;
    }
}

// A minimal readable set: one point with master data on one node.
struct InputSet {
    TempDir dir;
    InputSet() {
        dir.write("gang.csv", "Datum;P1\n01.01.2000;1,5\n");
        dir.write("stamm.csv", "x;y;a;name\n1;2;G;P1\n");
        dir.write("netz.net", "KOOR\n     7       1.0       2.0\n");
        std::filesystem::create_directory(dir / "ordner");
    }
};

TEST(CommandLine, StopsAtTheFirstFileThatCannotBeOpened) {
    const struct {
        const char* label;
        std::vector<std::string> files;
        std::string named;
        bool time_series_created;
    } cases[] = {
        {"readings missing",
         {"fehlt.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"},
         "fehlt.csv",
         false},
        {"master data missing",
         {"gang.csv", "fehlt.csv", "netz.net", "o.txt", "o.bzl"},
         "fehlt.csv",
         false},
        {"network is a folder",
         {"gang.csv", "stamm.csv", "ordner", "o.txt", "o.bzl"},
         "ordner",
         false},
        {"time series in no folder",
         {"gang.csv", "stamm.csv", "netz.net", "nix/o.txt", "o.bzl"},
         "nix/o.txt",
         false},
        {"batch list in no folder",
         {"gang.csv", "stamm.csv", "netz.net", "o.txt", "nix/o.bzl"},
         "nix/o.bzl",
         true},
        {"time series is the readings",
         {"gang.csv", "stamm.csv", "netz.net", "./gang.csv", "o.bzl"},
         "./gang.csv",
         false},
        {"batch list is the network",
         {"gang.csv", "stamm.csv", "netz.net", "o.txt", "ordner/../netz.net"},
         "ordner/../netz.net",
         true},
    };
    for (const auto& c : cases) {
        InputSet set;
        const auto result = run_knotpeg(set.dir.path(), c.files);
        EXPECT_EQ(result.out, "\nKonnte nicht oeffnen: <" + c.named + ">.\n") << c.label;
        EXPECT_EQ(result.status, 1) << c.label;
        EXPECT_EQ(std::filesystem::exists(set.dir / "o.txt"), c.time_series_created) << c.label;
        if (c.time_series_created) {
            EXPECT_EQ(read_file(set.dir / "o.txt"), "") << c.label;
        }
        EXPECT_FALSE(std::filesystem::exists(set.dir / "o.bzl")) << c.label;
        EXPECT_EQ(read_file(set.dir / "gang.csv"), "Datum;P1\n01.01.2000;1,5\n") << c.label;
        EXPECT_EQ(read_file(set.dir / "netz.net"), "KOOR\n     7       1.0       2.0\n") << c.label;
    }
}

TEST(CommandLine, ReportsWriteErrors) {
    InputSet set;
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

}  // namespace
}  // namespace knotpeg
