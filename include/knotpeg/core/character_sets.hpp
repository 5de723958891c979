// The two character sets measuring-point names arrive in: UTF-8 (from newer spreadsheet programs)
// and Windows-1252 (from older ones and from German Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace knotpeg {

// The name in Windows-1252; none when it is not UTF-8 with a character beyond ASCII, or holds a
// character Windows-1252 lacks.
std::optional<std::string> utf8_to_windows_1252(std::string_view text);
// Whether the text is valid UTF-8.
bool is_utf8(std::string_view text);
// Whether the text has a byte beyond ASCII.
bool beyond_ascii(std::string_view text);

// The name in UTF-8; none when it has no byte beyond ASCII, or a byte Windows-1252 leaves unused.
std::optional<std::string> windows_1252_to_utf8(std::string_view text);

// A name for a page in UTF-8: as read when it is valid UTF-8, else read as Windows-1252, a byte
// that Windows-1252 leaves unused shown as U+FFFD.
std::string shown_in_utf8(std::string_view text);

}  // namespace knotpeg
