/*
 * Opens and closes files and asks the system about them through POSIX calls. Opened files are
 * unbuffered, so each read or write goes straight to the system and callers should use large
 * blocks.
 */
#include "knotpeg/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace knotpeg {

bool close_file(File& file) {
    // Released first, so that the owner doesn't close the file a second time.
    return std::fclose(file.release()) == 0;
}

File open_input_file(const char* path) {
    struct stat status {};
    // On Linux, fopen opens a directory for reading and only the reads fail, so directories are
    // turned away here.
    if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) return nullptr;
    File file(std::fopen(path, "rb"));
    if (file != nullptr) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

File open_output_file(const char* path) {
    File file(std::fopen(path, "wb"));
    if (file != nullptr) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

bool is_terminal(std::FILE* file) {
    return file != nullptr && ::isatty(fileno(file)) == 1;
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
    // Character devices such as /dev/null get no identity, so using one twice doesn't count as the
    // same file.
    if (::stat(path, &status) != 0 || S_ISCHR(status.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace knotpeg
