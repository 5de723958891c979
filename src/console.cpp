/*
 * Collects the command line as words and prints names in the encoding their reader expects. On
 * Windows the words are taken from the UTF-16 command line and kept as UTF-8, and names go to a
 * console as UTF-16. When the stream is redirected, a name is written as bytes instead. On other
 * platforms arguments and names pass through unchanged.
 */
#include "knotpeg/console.hpp"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace knotpeg {

namespace {

void print_bytes(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

#if defined(_WIN32)

namespace {

std::wstring wide_in(UINT code_page, std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures. With an explicit size no terminator is counted, and a size of
    // 0 is an error to the API, hence the early return above.
    const int length =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow_in(UINT code_page, std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    // For UTF-8 the API refuses a default character, so null is passed; in other code pages an
    // unmappable character becomes '?'.
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                        length, code_page == CP_UTF8 ? nullptr : "?", nullptr);
    return text;
}

// The console behind `out`, or none when it is redirected.
HANDLE console_of(std::FILE* out) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is how redirection is recognised.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool print_on_console(std::FILE* out, const std::wstring& text) {
    const HANDLE console = console_of(out);
    if (console == nullptr) return false;
    // WriteConsoleW bypasses the stream's buffer, so text still waiting there would otherwise
    // appear after this one.
    std::fflush(out);
    DWORD written = 0;
    WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return true;
}

}  // namespace

ProgramArguments program_arguments(int argc, char** argv) {
    ProgramArguments arguments;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments.words.push_back(narrow_in(CP_UTF8, wide[i]));
        LocalFree(wide);
    } else {
        arguments.words.assign(argv, argv + argc);
    }
    // The pointers refer into the words, so they are taken only once the list is complete; growing
    // it later could leave them dangling.
    for (const std::string& word : arguments.words)
        arguments.pointers.push_back(word.c_str());
    return arguments;
}

void print_file_name(std::FILE* out, std::string_view name) {
    const std::wstring wide = wide_in(CP_UTF8, name);
    if (!print_on_console(out, wide)) print_bytes(out, narrow_in(CP_ACP, wide));
}

void print_point_name(std::FILE* out, std::string_view name) {
    // Point names are Windows-1252 bytes: decoded for a console, written untouched to a file or
    // pipe.
    if (!print_on_console(out, wide_in(1252, name))) print_bytes(out, name);
}

#else

ProgramArguments program_arguments(int argc, char** argv) {
    ProgramArguments arguments;
    arguments.words.assign(argv, argv + argc);
    for (const std::string& word : arguments.words)
        arguments.pointers.push_back(word.c_str());
    return arguments;
}

void print_file_name(std::FILE* out, std::string_view name) {
    print_bytes(out, name);
}

void print_point_name(std::FILE* out, std::string_view name) {
    print_bytes(out, name);
}

#endif

}  // namespace knotpeg
