#include "knotpeg/platform/console.hpp"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include "knotpeg/platform/files.hpp"

namespace knotpeg {

namespace {

void print_bytes(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

#if defined(_WIN32)

namespace {

// The console behind `out`, or none when it is redirected.
HANDLE console_of(std::FILE* out) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool print_on_console(std::FILE* out, const std::wstring& text) {
    const HANDLE console = console_of(out);
    if (console == nullptr) return false;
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
            arguments.words.push_back(utf8_path(wide[i]));
        LocalFree(wide);
    } else {
        arguments.words.assign(argv, argv + argc);
    }
    for (const std::string& word : arguments.words)
        arguments.pointers.push_back(word.c_str());
    return arguments;
}

void print_file_name(std::FILE* out, std::string_view name) {
    const std::wstring wide = wide_path(name);
    if (!print_on_console(out, wide)) print_bytes(out, narrow_to(CP_ACP, wide));
}

void print_point_name(std::FILE* out, std::string_view name) {
    if (!print_on_console(out, wide_from(1252, name))) print_bytes(out, name);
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
