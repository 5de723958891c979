// The command line and the fixed sequence of one run.
#pragma once

#include <cstdio>
#include <string_view>

#include "knotpeg/files.hpp"
#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/settings.hpp"

namespace knotpeg {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// An input of a run: a path opened at its turn, or a text already in memory.
struct RunInput {
    const char* label = "";      // names the input in messages: its command-line text
    const char* path = nullptr;  // opened at its turn when given
    std::string_view text;       // read when there is no path
};

// An output of a run: a path opened at its turn, or a file opened already. With neither, it is
// not written (the report and the map are written only when asked for).
struct RunOutput {
    const char* label = "";
    const char* path = nullptr;
    File file;

    bool wanted() const { return path != nullptr || file != nullptr; }
};

struct RunFiles {
    RunInput readings;
    RunInput master_data;
    RunInput network;
    RunOutput time_series;
    RunOutput batch_list;
    RunOutput report;
    RunOutput map;
    std::FILE* progress = nullptr;  // a terminal for the progress line over large readings, or none
};

void print_usage(std::FILE* out);
// Scans the words after the five file names; the last occurrence of an option wins.
RunSettings parse_options(int argc, const char* const* argv);
// One message per point without master data or without a proper node.
void report_unmatched(const MeasuringPointTable& table, std::FILE* out);

// The fixed sequence of one run: each input read at its turn, then the messages, then the
// outputs. Messages go to `console`; returns the exit status.
int run_on_files(RunFiles files, const RunSettings& settings, std::FILE* console);

// The program: the command line, then run_on_files; returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace knotpeg
