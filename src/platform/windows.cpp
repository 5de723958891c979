// The system calls on Windows: every call into the system that knotpeg makes is here or in
// posix.cpp, behind the functions of the platform headers and of system.hpp.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "knotpeg/platform/console.hpp"
#include "knotpeg/platform/files.hpp"
#include "knotpeg/platform/output_files.hpp"
#include "knotpeg/platform/system.hpp"

namespace knotpeg {

using namespace system_detail;

// Files.

std::wstring wide_from(unsigned code_page, std::string_view text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string narrow_to(unsigned code_page, std::wstring_view text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    // UTF-8 has every character and takes no replacement.
    WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, code_page == CP_UTF8 ? nullptr : "?", nullptr);
    return narrow;
}

std::wstring wide_path(std::string_view path) {
    return wide_from(CP_UTF8, path);
}

std::string utf8_path(std::wstring_view path) {
    return narrow_to(CP_UTF8, path);
}

namespace {

HANDLE handle_of(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Size, last write time and identity of an open handle.
std::optional<BY_HANDLE_FILE_INFORMATION> information_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
        return std::nullopt;
    }
    return information;
}

std::uint64_t joined(DWORD high, DWORD low) {
    return (std::uint64_t{high} << 32) | low;
}

}  // namespace

bool is_terminal(std::FILE* file) {
    return file != nullptr && _isatty(_fileno(file)) != 0;
}

bool seek_to(std::FILE* file, std::uint64_t position) {
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
}

bool write_at(std::FILE* file, std::uint64_t position, std::string_view bytes) {
    const HANDLE handle = handle_of(file);
    while (!bytes.empty()) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(position);
        where.OffsetHigh = static_cast<DWORD>(position >> 32);
        constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(),
                       static_cast<DWORD>(bytes.size() < kMostAtOnce ? bytes.size() : kMostAtOnce),
                       &written, &where) ||
            written == 0) {
            return false;
        }
        position += written;
        bytes.remove_prefix(written);
    }
    return true;
}

// Not set aside on Windows: NTFS would have to be asked for room and a valid data length apart,
// and neither was measured there.
void reserve_file_room(std::FILE*, std::uint64_t) noexcept {}

std::size_t read_at(std::FILE* file, std::uint64_t position, char* destination, std::size_t size,
                    bool& failed) {
    const HANDLE handle = handle_of(file);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(position + done);
        where.OffsetHigh = static_cast<DWORD>((position + done) >> 32);
        constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
        const std::size_t wanted = size - done < kMostAtOnce ? size - done : kMostAtOnce;
        DWORD got = 0;
        if (!ReadFile(handle, destination + done, static_cast<DWORD>(wanted), &got, &where)) {
            if (GetLastError() != ERROR_HANDLE_EOF) failed = true;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

std::optional<FileState> regular_file_state(std::FILE* file) {
    const HANDLE handle = handle_of(file);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    const auto information = information_of(handle);
    if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    // In units of 100 ns.
    const std::uint64_t written = joined(information->ftLastWriteTime.dwHighDateTime,
                                         information->ftLastWriteTime.dwLowDateTime);
    return FileState{joined(information->nFileSizeHigh, information->nFileSizeLow),
                     static_cast<std::int64_t>(written / 10'000'000),
                     static_cast<std::int64_t>(written % 10'000'000) * 100};
}

// The volume's serial number and the file's index: what stat's device and inode are elsewhere.
std::optional<FileIdentity> file_identity(const char* path) {
    const HANDLE handle = CreateFileW(wide_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const bool device = GetFileType(handle) == FILE_TYPE_CHAR;  // NUL, CON
    const auto information = information_of(handle);
    CloseHandle(handle);
    if (device || !information) return std::nullopt;
    return FileIdentity{information->dwVolumeSerialNumber,
                        joined(information->nFileIndexHigh, information->nFileIndexLow)};
}

namespace {

// Why a file or its folder could not be found, from the error a system call left.
std::optional<FileProblem> problem_of_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return FileProblem::kFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return FileProblem::kFolderNotFound;
        case ERROR_ACCESS_DENIED:
            return FileProblem::kNoPermission;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FileProblem::kInUse;
        default:
            return std::nullopt;
    }
}

// Opens and closes the file with the access a run needs (sharing all of it, as the run does), to
// learn what stands in the way.
FileProblem try_opening(const char* path, DWORD access, DWORD creation) {
    if (is_folder(path)) return FileProblem::kIsFolder;
    const HANDLE handle = CreateFileW(wide_path(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return FileProblem::kUnknown;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && creation == OPEN_ALWAYS) return FileProblem::kUnknown;
    return problem_of_error(error).value_or(FileProblem::kUnknown);
}

}  // namespace

FileProblem why_not_readable(const char* path) {
    return try_opening(path, GENERIC_READ, OPEN_EXISTING);
}

FileProblem why_not_writable(const char* path) {
    if (!is_folder(folder_of_path(path).c_str())) return FileProblem::kFolderNotFound;
    // OPEN_ALWAYS would create a missing file: only an existing one is tried.
    if (GetFileAttributesW(wide_path(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        return problem_of_error(GetLastError()).value_or(FileProblem::kUnknown) ==
                       FileProblem::kNoPermission
                   ? FileProblem::kNoPermission
                   : FileProblem::kUnknown;
    }
    // An output is replaced: another program may hold it without sharing its deletion.
    return try_opening(path, GENERIC_WRITE | DELETE, OPEN_EXISTING);
}

FileProblem why_write_failed(const char* path) {
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(wide_path(folder_of_path(path)).c_str(), &available, nullptr,
                            nullptr) &&
        available.QuadPart < (std::uint64_t{1} << 20)) {
        return FileProblem::kDiskFull;
    }
    return FileProblem::kUnknown;
}

bool same_terminal(std::FILE* first, std::FILE* second) {
    // Two console handles of one process show in one console window.
    DWORD mode = 0;
    return first != nullptr && second != nullptr && GetConsoleMode(handle_of(first), &mode) != 0 &&
           GetConsoleMode(handle_of(second), &mode) != 0;
}

void ignore_file_size_signal() {}

void widen_pipe(std::FILE*) {}

namespace system_detail {

std::FILE* open_stream(const char* path, bool for_writing) {
    return _wfopen(wide_path(path).c_str(), for_writing ? L"wb" : L"rb");
}

bool is_folder(const char* path) {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string_view path_separators() {
    return "\\/:";
}

void* allocate_aligned(std::size_t alignment, std::size_t bytes) {
    return _aligned_malloc(bytes, alignment);
}

void release_aligned(void* block) noexcept {
    _aligned_free(block);
}

void advise_huge_pages(void*, std::size_t) noexcept {}

void release_pages(void*, std::size_t) noexcept {}

}  // namespace system_detail

// Outputs put in place.

namespace system_detail {

void remove_now(const char* path) {
    DeleteFileW(wide_path(path).c_str());
}

BOOL WINAPI on_console_interrupt(DWORD) {
    remove_every_temporary_file();
    return FALSE;  // the default handler ends the process
}

void install_interrupt_cleanup() {
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

bool rename_over(const char* from, const char* to) {
    return MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
           0;
}

unsigned long process_number() {
    return GetCurrentProcessId();
}

// A handle as a stream: `flags` for the descriptor, `mode` for the stream.
File stream_of(HANDLE handle, int flags, const char* mode) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) _close(descriptor);
    return unbuffered(file);
}

// A file of a new name beside `target` (its name with `suffix`), set in `name`; shared for
// deleting, so that Ctrl-C can remove it while it is open. INVALID_HANDLE_VALUE when none can be
// made there.
HANDLE create_new_beside(const std::string& target, std::string_view suffix, DWORD access,
                         DWORD flags, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = temporary_name_for(target, process_number(), attempt);
        name += suffix;
        const HANDLE handle = CreateFileW(wide_path(name).c_str(), access, FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// The type of an existing file (FILE_TYPE_DISK, FILE_TYPE_CHAR for NUL, ...), or none.
std::optional<DWORD> existing_file_type(const char* path) {
    const HANDLE handle = CreateFileW(wide_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type;
}

std::optional<OpenedOutput> opened_under_temporary_name(const std::string& target) {
    std::string name;
    const HANDLE handle = create_new_beside(target, "", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, name);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    TemporaryName temporary(std::move(name), target);
    File file = stream_of(handle, _O_WRONLY, "wb");
    if (file == nullptr) return std::nullopt;
    return OpenedOutput{std::move(temporary), std::move(file)};
}

}  // namespace system_detail

std::optional<OpenedOutput> open_output_for_replacing(const char* path) {
    const std::wstring wide = wide_path(path);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder, a file that may not be written or that another program holds, a missing
        // folder: all refused. Only a file that does not exist yet is created.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
    } else {
        const DWORD type = GetFileType(handle);
        CloseHandle(handle);
        if (type != FILE_TYPE_DISK) return opened_in_place(path);  // NUL, CON, a pipe
        // It must be replaceable too: another program may hold it open without sharing delete.
        const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return std::nullopt;
        CloseHandle(probe);
    }
    if (auto opened = opened_under_temporary_name(path)) return opened;
    return opened_in_place(path);
}

namespace {

// A file of a new name beside `target` (its name with `suffix`), deleted when it is closed.
File unnamed_file_beside(const std::string& target, std::string_view suffix) {
    std::string name;
    const HANDLE handle =
        create_new_beside(target, suffix, GENERIC_READ | GENERIC_WRITE,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, name);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return stream_of(handle, _O_RDWR, "w+b");
}

}  // namespace

File open_unnamed_file_beside(const char* beside) {
    if (beside == nullptr) return nullptr;
    if (const auto type = existing_file_type(beside); type && *type != FILE_TYPE_DISK) {
        return nullptr;
    }
    return unnamed_file_beside(beside, "-kopie");
}

File open_unnamed_temporary_file() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return nullptr;
    return unnamed_file_beside(utf8_path(std::wstring_view(folder, length)) + "knotpeg",
                               "-ganglinien");
}

std::optional<std::string> new_output_key(const char* path) {
    if (existing_file_type(path)) return std::nullopt;
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(wide_path(path).c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) return path;
    return utf8_path(std::wstring_view(full, length));
}

// The console.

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

}  // namespace knotpeg
