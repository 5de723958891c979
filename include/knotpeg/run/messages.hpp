// The console of a run: its messages on standard output, its notes on standard error, and the
// one place where a failure is printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/platform/files.hpp"

namespace knotpeg {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The messages on standard output and the notes on standard error. A note begins on a line of
// its own where the two share a terminal and the last message ended within its line.
struct Console {
    std::FILE* out = nullptr;
    std::FILE* notes = nullptr;  // none: the notes are not wanted
    bool line_end_owed = false;
    std::string notes_printed;  // for the check view
};

void print_text(std::FILE* out, std::string_view text);
void print_text(Console& console, std::string_view text);
// A note on standard error, after what standard output has so far, so that a terminal shows both
// in order.
void print_note(Console& console, std::string_view note);

// What failed, with which file, and why when that is known. Every failure of a run travels up as
// this record to print_failures.
struct RunFailure {
    enum class Kind : std::uint8_t { kCannotOpen, kCannotRead, kCannotWrite };
    Kind kind;
    const char* file;  // as the command line names it
    FileProblem reason = FileProblem::kUnknown;
};
// Empty where nothing failed; a run that failed to write both main outputs has two.
using RunFailures = std::vector<RunFailure>;

// Prints each failure's message, and the note that says why where that is known; the exit
// status of a failed run.
int print_failures(Console& console, const RunFailures& failures);

// A message in parts: text, and names that the console shows in their own way.
struct MessagePart {
    enum class Kind { kText, kFileName, kPointName } kind;
    std::string text;
};

// A message in parts on the console, after a line feed.
void print_refusal(Console& console, const std::vector<MessagePart>& parts);
// The same message as the check view shows it: in UTF-8, a point's name as read when it is that,
// else read as Windows-1252; without its line feeds at the end.
std::string message_text(const std::vector<MessagePart>& parts);

}  // namespace knotpeg
