// The command line: the five file names, then the options, read from one table of options.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "knotpeg/core/settings.hpp"

namespace knotpeg {

inline constexpr int kFileArguments = 5;

void print_usage(std::FILE* out);
// Scans the words after the five file names; the last occurrence of an option wins.
RunSettings parse_options(int argc, const char* const* argv);
// A note for each word after the five file names that the scan passes over: neither an option
// nor the value after one, an option without a value, a value that is not a number or is read
// only in part; and an option among the five file names.
std::string option_notes(int argc, const char* const* argv);
// The message that refuses the run for an option value it would read as another number than the
// one written (-offset 100.000), naming the last such option; nothing when there is none.
std::optional<std::string> option_refusal(int argc, const char* const* argv);

}  // namespace knotpeg
