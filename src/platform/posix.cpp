// The system calls on Linux and other POSIX systems: every call into the system that knotpeg
// makes is here or in windows.cpp, behind the functions of the platform headers and of
// system.hpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "knotpeg/platform/console.hpp"
#include "knotpeg/platform/files.hpp"
#include "knotpeg/platform/large_memory.hpp"
#include "knotpeg/platform/output_files.hpp"
#include "knotpeg/platform/system.hpp"

namespace knotpeg {

using namespace system_detail;

namespace system_detail {

#if defined(__GLIBC__)
// The C library keeps large freed blocks for reuse once it has seen a few; a run frees its large
// arrays (those outgrown while reading, the index's scratch space) for good, and their memory
// should go back at once, so that the peak stays the size of what is in use.
[[maybe_unused]] const bool kLargeBlocksReturned = mallopt(M_MMAP_THRESHOLD, kHugePageSize) == 1;
#endif

std::FILE* open_stream(const char* path, bool for_writing) {
    return std::fopen(path, for_writing ? "wb" : "rb");
}

bool is_folder(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::string_view path_separators() {
    return "/";
}

void* allocate_aligned(std::size_t alignment, std::size_t bytes) {
    return std::aligned_alloc(alignment, bytes);
}

void release_aligned(void* block) noexcept {
    std::free(block);
}

void advise_huge_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    madvise(block, bytes, MADV_HUGEPAGE);  // advice only
#endif
}

void release_pages([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(MADV_DONTNEED)
    madvise(begin, bytes, MADV_DONTNEED);  // advice only
#endif
}

}  // namespace system_detail

// Files.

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

// Measured on ext4: with the room of its 800 MB time series set aside first, the deep run took
// 0.80-0.85 times the wall time, its lines grouped by point or sorted by date.
void reserve_file_room(std::FILE* file, std::uint64_t size) noexcept {
#if defined(__linux__)
    (void)::fallocate(fileno(file), 0, 0, static_cast<off_t>(size));
#else
    (void)file;
    (void)size;
#endif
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

// Outputs put in place.

namespace system_detail {

void remove_now(const char* path) {
    ::unlink(path);
}

extern "C" void on_interrupt(int signal_number) {
    remove_every_temporary_file();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Ctrl-C and SIGTERM; also a closed terminal (SIGHUP) and a file-size limit (SIGXFSZ), which end
// the program as well and would otherwise leave the temporary files behind.
void install_interrupt_cleanup() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        if (std::signal(signal_number, on_interrupt) == SIG_IGN) {
            std::signal(signal_number, SIG_IGN);  // ignored by whoever started us: stays so
        }
    }
}

bool rename_over(const char* from, const char* to) {
    return ::rename(from, to) == 0;
}

// A file of a new name beside `target` (its name with `suffix`), set in `name`, opened with
// `access`; -1 when none can be made there.
int create_new_beside(const std::string& target, std::string_view suffix, int access, mode_t mode,
                      std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = temporary_name_for(target, static_cast<unsigned long>(::getpid()), attempt);
        name += suffix;
        const int descriptor = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

// A descriptor as a stream in `mode`; closed when no stream can be made of it.
File stream_of(int descriptor, const char* mode) {
    std::FILE* file = ::fdopen(descriptor, mode);
    if (file == nullptr) ::close(descriptor);
    return unbuffered(file);
}

// The mode of an existing file carries over to its replacement; a new file gets 0666 less the
// umask, as from fopen (never the 0600 of mkstemp).
std::optional<OpenedOutput> opened_under_temporary_name(const std::string& target,
                                                        const struct stat* existing) {
    std::string name;
    const int descriptor = create_new_beside(target, "", O_WRONLY, 0666, name);
    if (descriptor < 0) return std::nullopt;
    TemporaryName temporary(std::move(name), target);
    if (existing != nullptr) (void)::fchmod(descriptor, existing->st_mode & 07777);
    File file = stream_of(descriptor, "wb");
    if (file == nullptr) return std::nullopt;
    return OpenedOutput{std::move(temporary), std::move(file)};
}

}  // namespace system_detail

std::optional<OpenedOutput> open_output_for_replacing(const char* path) {
    struct stat status {};
    const bool exists = ::stat(path, &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) return std::nullopt;
    if (exists && !S_ISREG(status.st_mode)) return opened_in_place(path);  // a device or a pipe
    struct stat link {};
    const bool is_link = ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    std::string target = path;
    if (exists) {
        // May it be written? Opened without truncating it, so that a refusal changes nothing.
        const int probe = ::open(path, O_WRONLY | O_CLOEXEC);
        if (probe < 0) return std::nullopt;
        ::close(probe);
        if (is_link) {
            // The link stays: the file it points to is replaced.
            char resolved[PATH_MAX];
            if (::realpath(path, resolved) == nullptr) return opened_in_place(path);
            target = resolved;
        }
    } else if (is_link) {
        return opened_in_place(path);  // a link to nothing yet: fopen creates the file it names
    }
    if (auto opened = opened_under_temporary_name(target, exists ? &status : nullptr)) {
        return opened;
    }
    return opened_in_place(path);  // a folder where no file can be made: in place, as ever
}

namespace {

// A file of a new name beside `target` (its name with `suffix`), deleted already: gone when it is
// closed, also after a crash.
File unnamed_file_beside(const std::string& target, std::string_view suffix) {
    std::string name;
    const int descriptor = create_new_beside(target, suffix, O_RDWR, 0600, name);
    if (descriptor < 0) return nullptr;
    ::unlink(name.c_str());
    return stream_of(descriptor, "w+b");
}

}  // namespace

File open_unnamed_file_beside(const char* beside) {
    if (beside == nullptr) return nullptr;
    struct stat status {};
    if (::stat(beside, &status) == 0 && !S_ISREG(status.st_mode)) return nullptr;
    return unnamed_file_beside(beside, "-kopie");
}

File open_unnamed_temporary_file() {
    const char* const variable = std::getenv("TMPDIR");
    std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
    if (folder.back() != '/') folder += '/';
    return unnamed_file_beside(folder + "knotpeg", "-ganglinien");
}

std::optional<std::string> new_output_key(const char* path) {
    struct stat status {};
    if (::stat(path, &status) == 0) return std::nullopt;
    const std::string_view folder = folder_of(path);
    char resolved[PATH_MAX];
    const std::string folder_path = folder.empty() ? std::string(".") : std::string(folder);
    if (::realpath(folder_path.c_str(), resolved) == nullptr) return path;
    return std::string(resolved) + "/" + std::string(std::string_view(path).substr(folder.size()));
}

// The console.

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

}  // namespace knotpeg
