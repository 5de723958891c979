// Outputs that are replaced whole or not at all: each is written under a temporary name in the
// folder of the file it replaces and put in place only when the whole run has succeeded, so that a
// failed or interrupted run leaves every earlier file as it was. The system calls behind it are in
// posix.cpp and windows.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "knotpeg/platform/files.hpp"

namespace knotpeg {

// The temporary name an output is written under and the path it replaces. Removes its temporary
// file when it goes without having been put in place; Ctrl-C and SIGTERM remove it as well.
class TemporaryName {
  public:
    TemporaryName() = default;
    TemporaryName(std::string temporary, std::string target);
    ~TemporaryName();
    TemporaryName(TemporaryName&& other) noexcept;
    TemporaryName& operator=(TemporaryName&& other) noexcept;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Whether the output is written under a temporary name (not in place).
    bool pending() const { return temporary_ != nullptr; }
    const char* temporary() const { return temporary_.get(); }
    const std::string& target() const { return target_; }

    // Renames the temporary file over the target; false when that failed (it is then removed).
    bool put_in_place();
    // Removes the temporary file now.
    void discard();

  private:
    // Held apart from the object so that its address survives moves: the interrupt handler
    // reads it.
    std::unique_ptr<char[]> temporary_;
    std::string target_;
};

struct OpenedOutput {
    TemporaryName name;  // not pending for an output written in place; outlives the file
    File file;
};

// Opens an output for writing, unbuffered. A regular file, or a path that names nothing yet, is
// written under a temporary name in the folder of the file it names (through a symbolic link: the
// file the link points to), which a new file gets the mode of a plain fopen and an existing one
// keeps its mode. A device or a pipe, and an existing file in a folder where no temporary file can
// be made, are written in place. None when the output cannot be written: its folder is missing,
// it is a folder, or an existing file may not be written (or, on Windows, replaced).
std::optional<OpenedOutput> open_output_for_replacing(const char* path);

// A file for a copy of the readings from a pipe, made in the folder of the output at `beside`
// (which must hold that output anyway; the system's temporary folder may be memory) and deleted
// already: it goes when it is closed, also after a crash. None when `beside` is not given or names
// a device or a pipe, or no file can be made there.
File open_unnamed_file_beside(const char* beside);

// A file in the system's temporary folder (TMPDIR, or /tmp; GetTempPathW on Windows), deleted
// already: for a time series assembled before it is copied to a device or a pipe. None when no
// file can be made there.
File open_unnamed_temporary_file();

// The path an output that does not exist yet would be created at, spelled one way, so that two
// outputs naming one new file are told apart from two different files; none when the path names
// something already (a file, a device).
std::optional<std::string> new_output_key(const char* path);

}  // namespace knotpeg
