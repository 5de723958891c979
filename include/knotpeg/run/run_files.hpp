// The files of a run: its inputs and outputs as the command line names them.
#pragma once

#include <cstdio>
#include <string_view>

#include "knotpeg/platform/files.hpp"
#include "knotpeg/platform/output_files.hpp"

namespace knotpeg {

// An input of a run: a path opened at its turn, or a text already in memory.
struct RunInput {
    const char* label = "";      // names the input in messages: its command-line text
    const char* path = nullptr;  // opened at its turn when given
    std::string_view text;       // read when there is no path
};

// An output of a run: a path opened at its turn, or a file opened already. With neither, it is
// not written (the report and the map are written only when asked for). A path is written under
// a temporary name, put in place when the whole run has succeeded.
struct RunOutput {
    const char* label = "";
    const char* path = nullptr;
    TemporaryName name;  // before the file: the file is closed before its name is removed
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
    RunOutput view;
    std::FILE* progress = nullptr;  // a terminal for the progress line over large readings, or none
    std::FILE* notes = nullptr;     // standard error for the notes ("Hinweis: "), or none
};

}  // namespace knotpeg
