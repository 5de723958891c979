// Files of a run: ownership, opening, and telling whether two paths name the same file. The
// system calls behind them are in posix.cpp and windows.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace knotpeg {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
// An open file, closed when it goes.
using File = std::unique_ptr<std::FILE, FileCloser>;

// The folder part of a path, with its separator ("" for a bare name).
std::string_view folder_of(std::string_view path);

// Closes the file now; false when the close failed (a write error may show only here).
bool close_file(File& file);

// For reading, unbuffered: the text input reads in its own large blocks. Null for a folder.
File open_input_file(const char* path);
// For writing, created or truncated, unbuffered: the writers buffer themselves.
File open_output_file(const char* path);

// Moves an open file to a byte position, also beyond 4 GB; false when it cannot.
bool seek_to(std::FILE* file, std::uint64_t position);

// Writes `bytes` at byte position `position` of a regular file, wherever its stream stands; false
// when they could not be written whole.
bool write_at(std::FILE* file, std::uint64_t position, std::string_view bytes);
// Advice only, for a file about to be written at its places: its size set and its room on disk
// set aside at once, where the system can (Linux), rather than found for each write as it comes.
// A file that cannot take it, or a disk too full, is written as before.
void reserve_file_room(std::FILE* file, std::uint64_t size) noexcept;

// Reads up to `size` bytes at byte position `position` of a regular file, wherever its stream
// stands, so that two threads may read one file at once; fewer only at the file's end. How many;
// `failed` is set when the system reports an error. The stream's position is left undefined
// (Windows moves it): a reader through the stream seeks first.
std::size_t read_at(std::FILE* file, std::uint64_t position, char* destination, std::size_t size,
                    bool& failed);

// Whether the file is a terminal, where a line may be rewritten in place.
bool is_terminal(std::FILE* file);

// What tells that a regular file has not changed between two readings.
struct FileState {
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileState&) const = default;
};

// The state of an open regular file; none for a pipe, a device or anything else that cannot be
// read twice.
std::optional<FileState> regular_file_state(std::FILE* file);

// Lets a pipe that `file` reads hold more before its writer waits, where the system allows it, so
// that the writer goes on filling it while its reader works on what it read. Every input opened
// by open_input_file gets this; nothing for other files.
void widen_pipe(std::FILE* file);

// What makes a file the same file, however its path is spelled.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of an existing file of any kind but a character device, which many outputs may
// share (/dev/null); none for such a device and for a path that names nothing.
std::optional<FileIdentity> file_identity(const char* path);

// Why a file could not be opened or written, as a note names it.
enum class FileProblem : std::uint8_t {
    kUnknown,
    kFileNotFound,
    kFolderNotFound,
    kNoPermission,
    kIsFolder,
    kIsAnInput,
    kNamedTwice,
    kInUse,  // Windows: another program holds it open
    kDiskFull,
    kFileSizeLimit,
};
// The reason in the words of a note ("Ordner nicht gefunden"); empty for an unknown one.
std::string_view problem_text(FileProblem problem);
// Why the file at `path` cannot be opened for reading, or for writing, as the file system
// tells it now.
FileProblem why_not_readable(const char* path);
FileProblem why_not_writable(const char* path);
// Why writing the file at `path` (an output, or the temporary file it is written under) failed:
// its disk is full, or a limit on the size of files was reached.
FileProblem why_write_failed(const char* path);

// Whether the two streams are one terminal: a note then begins on a line of its own.
bool same_terminal(std::FILE* first, std::FILE* second);
// A file that reaches the size limit of the process (ulimit -f) is then a failed write, which the
// run reports and survives, and not a signal that ends it.
void ignore_file_size_signal();

}  // namespace knotpeg
