// The command line and the console: on Windows the arguments arrive as wide strings and are
// passed on as UTF-8, which every file call turns back into a wide name. A console shows file
// names as given and point names (bytes from the files) as Windows-1252; redirected output stays
// bytes. Elsewhere all of this is bytes as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace knotpeg {

struct ProgramArguments {
    std::vector<std::string> words;
    std::vector<const char*> pointers;  // into `words`, as argv
    int count() const { return static_cast<int>(pointers.size()); }
};

// The program's arguments; on Windows taken from the wide command line, as UTF-8.
ProgramArguments program_arguments(int argc, char** argv);

// A file name as given on the command line. On a Windows console it shows as given; written to a
// file or a pipe there, it is in the ANSI code page, with '?' for a character it lacks.
void print_file_name(std::FILE* out, std::string_view name);
// A measuring point's name, bytes as read. On a Windows console they show as Windows-1252.
void print_point_name(std::FILE* out, std::string_view name);

}  // namespace knotpeg
