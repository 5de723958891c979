#include "knotpeg/platform/files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace knotpeg {

bool close_file(File& file) {
    return std::fclose(file.release()) == 0;
}

namespace {

#if defined(_WIN32)
std::FILE* open_stream(const char* path, const wchar_t* mode) {
    return _wfopen(wide_path(path).c_str(), mode);
}
bool is_folder(const char* path) {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
constexpr const wchar_t* kReading = L"rb";
constexpr const wchar_t* kWriting = L"wb";
#else
std::FILE* open_stream(const char* path, const char* mode) {
    return std::fopen(path, mode);
}
bool is_folder(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}
constexpr const char* kReading = "rb";
constexpr const char* kWriting = "wb";
#endif

// The folder a path names a file in, as a path of its own: "." for a bare name.
std::string folder_of_path(std::string_view path) {
    const std::string_view folder = folder_of(path);
    return folder.empty() ? std::string(".") : std::string(folder);
}

}  // namespace

std::string_view folder_of(std::string_view path) {
#if defined(_WIN32)
    const std::size_t separator = path.find_last_of("\\/:");
#else
    const std::size_t separator = path.find_last_of('/');
#endif
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string_view problem_text(FileProblem problem) {
    switch (problem) {
        case FileProblem::kUnknown:
            return {};
        case FileProblem::kFileNotFound:
            return "Datei nicht gefunden";
        case FileProblem::kFolderNotFound:
            return "Ordner nicht gefunden";
        case FileProblem::kNoPermission:
            return "keine Berechtigung";
        case FileProblem::kIsFolder:
            return "ist ein Ordner";
        case FileProblem::kIsAnInput:
            return "ist zugleich eine Eingabe";
        case FileProblem::kNamedTwice:
            return "ist zweimal als Ausgabe genannt";
        case FileProblem::kInUse:
            return "wird von einem anderen Programm benutzt";
        case FileProblem::kDiskFull:
            return "Datentraeger voll";
        case FileProblem::kFileSizeLimit:
            return "Dateigroessengrenze erreicht";
    }
    return {};
}

File open_input_file(const char* path) {
    if (is_folder(path)) return nullptr;
    File file(open_stream(path, kReading));
    if (file != nullptr) {
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        widen_pipe(file.get());
    }
    return file;
}

File open_output_file(const char* path) {
    File file(open_stream(path, kWriting));
    if (file != nullptr) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

#if defined(_WIN32)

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

#else

void widen_pipe(std::FILE* file) {
#if defined(F_SETPIPE_SZ)
    // As much as an unprivileged process may ask for by default; a smaller limit is kept, and so
    // is a pipe that holds more already. Anything but a pipe has no size (-1).
    constexpr int kPipeSize = 1 << 20;
    const int size = ::fcntl(fileno(file), F_GETPIPE_SZ);
    if (size >= 0 && size < kPipeSize) ::fcntl(fileno(file), F_SETPIPE_SZ, kPipeSize);
#else
    (void)file;
#endif
}

bool is_terminal(std::FILE* file) {
    return file != nullptr && ::isatty(fileno(file)) == 1;
}

bool seek_to(std::FILE* file, std::uint64_t position) {
    return ::fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool write_at(std::FILE* file, std::uint64_t position, std::string_view bytes) {
    const int descriptor = fileno(file);
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(position));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        position += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::size_t read_at(std::FILE* file, std::uint64_t position, char* destination, std::size_t size,
                    bool& failed) {
    const int descriptor = fileno(file);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, destination + done, size - done,
                                    static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::optional<FileState> regular_file_state(std::FILE* file) {
    struct stat status {};
    if (::fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileState{static_cast<std::uint64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::optional<FileIdentity> file_identity(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0 || S_ISCHR(status.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

namespace {

// Why a path cannot be found: its folder is missing too, or only the file.
FileProblem missing(const char* path) {
    return is_folder(folder_of_path(path).c_str()) ? FileProblem::kFileNotFound
                                                   : FileProblem::kFolderNotFound;
}

}  // namespace

FileProblem why_not_readable(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return errno == EACCES ? FileProblem::kNoPermission : missing(path);
    }
    if (S_ISDIR(status.st_mode)) return FileProblem::kIsFolder;
    if (::access(path, R_OK) != 0) return FileProblem::kNoPermission;
    return FileProblem::kUnknown;
}

FileProblem why_not_writable(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        if (errno == EACCES) return FileProblem::kNoPermission;
        if (errno != ENOENT)
            return FileProblem::kFolderNotFound;  // a file where a folder should be
        if (!is_folder(folder_of_path(path).c_str())) return FileProblem::kFolderNotFound;
        return ::access(folder_of_path(path).c_str(), W_OK) != 0 ? FileProblem::kNoPermission
                                                                 : FileProblem::kUnknown;
    }
    if (S_ISDIR(status.st_mode)) return FileProblem::kIsFolder;
    if (::access(path, W_OK) != 0) return FileProblem::kNoPermission;
    return FileProblem::kUnknown;
}

FileProblem why_write_failed(const char* path) {
    struct statvfs volume {};
    if (::statvfs(folder_of_path(path).c_str(), &volume) == 0 && volume.f_bavail == 0) {
        return FileProblem::kDiskFull;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return FileProblem::kFileSizeLimit;
    }
    return FileProblem::kUnknown;
}

bool same_terminal(std::FILE* first, std::FILE* second) {
    if (!is_terminal(first) || !is_terminal(second)) return false;
    struct stat one {};
    struct stat other {};
    return ::fstat(fileno(first), &one) == 0 && ::fstat(fileno(second), &other) == 0 &&
           one.st_rdev == other.st_rdev;
}

void ignore_file_size_signal() {
    ::signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace knotpeg
