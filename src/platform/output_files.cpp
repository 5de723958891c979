#include "knotpeg/platform/output_files.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#endif

namespace knotpeg {

namespace {

constexpr int kNameAttempts = 100;

std::string temporary_name_for(std::string_view target, unsigned long process, int attempt) {
    const std::string_view folder = folder_of(target);
    std::string name(folder);
    name += '.';
    name += target.substr(folder.size());
    name += ".knotpeg-" + std::to_string(process) + "-" + std::to_string(attempt);
    return name;
}

File unbuffered(std::FILE* file) {
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return File(file);
}

std::optional<OpenedOutput> opened_in_place(const char* path) {
    File file = open_output_file(path);
    if (file == nullptr) return std::nullopt;
    return OpenedOutput{TemporaryName(), std::move(file)};
}

// The temporary files of this process, for the interrupt handler: it may read no object that a
// move changes or a free releases, only these slots.
constexpr std::size_t kCleanupSlots = 16;
std::atomic<const char*> temporary_files[kCleanupSlots];

void remove_now(const char* path);  // safe in a signal handler

void remove_every_temporary_file() {
    for (std::atomic<const char*>& slot : temporary_files) {
        if (const char* path = slot.exchange(nullptr)) remove_now(path);
    }
}

void install_interrupt_cleanup();

void watch(const char* path) {
    static const bool installed = (install_interrupt_cleanup(), true);
    (void)installed;
    for (std::atomic<const char*>& slot : temporary_files) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, path)) return;
    }
}

// False when the handler has taken the path already.
bool unwatch(const char* path) {
    for (std::atomic<const char*>& slot : temporary_files) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr)) return true;
    }
    return false;
}

#if defined(_WIN32)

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

}  // namespace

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

#else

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

}  // namespace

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

#endif

TemporaryName::TemporaryName(std::string temporary, std::string target)
    : temporary_(std::make_unique<char[]>(temporary.size() + 1)), target_(std::move(target)) {
    std::memcpy(temporary_.get(), temporary.c_str(), temporary.size() + 1);
    watch(temporary_.get());
}

TemporaryName::~TemporaryName() {
    discard();
}

TemporaryName::TemporaryName(TemporaryName&& other) noexcept
    : temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {}

TemporaryName& TemporaryName::operator=(TemporaryName&& other) noexcept {
    if (this != &other) {
        discard();
        temporary_ = std::move(other.temporary_);
        target_ = std::move(other.target_);
    }
    return *this;
}

bool TemporaryName::put_in_place() {
    if (temporary_ == nullptr) return true;
    // Renamed first: an interrupt in between then finds nothing left to remove.
    const bool moved = rename_over(temporary_.get(), target_.c_str());
    const bool still_ours = unwatch(temporary_.get());
    if (!moved && still_ours) remove_now(temporary_.get());
    temporary_.reset();
    return moved && still_ours;
}

void TemporaryName::discard() {
    if (temporary_ == nullptr) return;
    if (unwatch(temporary_.get())) remove_now(temporary_.get());
    temporary_.reset();
}

}  // namespace knotpeg
