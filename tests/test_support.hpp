// Helpers for tests: temporary folders, files, and runs of the real binary.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "knotpeg/input/text_input.hpp"
#include "knotpeg/run/run.hpp"

namespace knotpeg::testing {

inline std::string read_file(const std::filesystem::path& path) {
    // A file that can't be opened reads as an empty string, so in run_knotpeg a missing .rss file
    // becomes a peak memory of 0.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X's in this very buffer, so the pattern has to be a writable
        // string, not a literal.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "knotpeg-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error_code, remove_all reports a file system failure there instead of throwing,
        // which in a destructor would end the test program.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::filesystem::path write(const std::string& name, std::string_view bytes) const {
        write_file(path_ / name, bytes);
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

struct RunResult {
    std::string out;
    std::string err;
    // Exit codes run from 0 to 255, so -1 stands apart: the program did not start or did not exit
    // normally.
    int status = -1;
    long peak_rss_kb = 0;
};

// Runs the knotpeg binary with `arguments` in `folder`, capturing standard output and standard
// error, through run_measured, which reports the peak memory of knotpeg alone; with its address
// space limited to `address_space_mb` and the files it writes to `file_size_limit` bytes when
// those are not 0.
inline RunResult run_knotpeg(const std::filesystem::path& folder,
                             const std::vector<std::string>& arguments, long address_space_mb = 0,
                             long file_size_limit = 0) {
    const std::filesystem::path capture = folder / ".stdout";
    const std::filesystem::path capture_err = folder / ".stderr";
    const std::filesystem::path rss = folder / ".rss";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order added, so the capture files are opened
    // after the change of folder. `folder` must therefore be absolute: a relative one would be
    // looked up inside itself.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, capture_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    // argv holds bare pointers, so these strings need names that live until the spawn; temporaries
    // would leave the pointers dangling.
    const std::string rss_path = rss.string();
    const std::string limit = std::to_string(address_space_mb);
    const std::string size_limit = std::to_string(file_size_limit);
    // The helper is the program started and its own argv[0]; then come its three settings, the
    // knotpeg binary and, last, knotpeg's arguments.
    argv.push_back(const_cast<char*>(KNOTPEG_RUN_MEASURED));
    argv.push_back(const_cast<char*>(rss_path.c_str()));
    argv.push_back(const_cast<char*>(limit.c_str()));
    argv.push_back(const_cast<char*>(size_limit.c_str()));
    argv.push_back(const_cast<char*>(KNOTPEG_BINARY));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    RunResult result;
    if (posix_spawn(&child, KNOTPEG_RUN_MEASURED, &actions, nullptr, argv.data(), environ) != 0) {
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The capture files are complete only once the child has ended, so they are read after this
    // wait. They are then removed, so a test that lists the folder finds only what the run left.
    waitpid(child, &status, 0);
    result.peak_rss_kb = std::atol(read_file(rss).c_str());
    result.out = read_file(capture);
    result.err = read_file(capture_err);
    std::filesystem::remove(capture);
    std::filesystem::remove(capture_err);
    std::filesystem::remove(rss);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The same run inside the test's process, in `folder`, with the threads of `concurrency`.
inline RunResult run_in_process(const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments,
                                const Concurrency& concurrency) {
    // The current folder belongs to the whole process, so no other thread may use relative paths
    // during the run; it is set back at the end.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::vector<const char*> argv = {"knotpeg"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    char* out = nullptr;
    char* err = nullptr;
    std::size_t out_size = 0;
    std::size_t err_size = 0;
    std::FILE* console = open_memstream(&out, &out_size);
    std::FILE* notes = open_memstream(&err, &err_size);
    RunResult result;
    result.status =
        run_program(static_cast<int>(argv.size()), argv.data(), concurrency, console, notes);
    // open_memstream settles the buffer pointers and sizes only on a flush or close, so both
    // streams are closed before the bytes are copied. The buffers outlive the streams and must be
    // freed here.
    std::fclose(console);
    std::fclose(notes);
    result.out.assign(out, out_size);
    result.err.assign(err, err_size);
    std::free(out);
    std::free(err);
    std::filesystem::current_path(before);
    return result;
}

// A run in `folder` while a child fills the named pipe `pipe_name` (created here) with `text`. The
// child first waits until the run opens the pipe, then calls `when_opened`, then writes.
template <typename WhenOpened>
RunResult run_with_pipe(const std::filesystem::path& folder, const std::string& pipe_name,
                        const std::string& text, const std::vector<std::string>& arguments,
                        WhenOpened&& when_opened) {
    const std::filesystem::path pipe = folder / pipe_name;
    std::filesystem::remove(pipe);
    if (mkfifo(pipe.c_str(), 0600) != 0) return {};
    const pid_t writer = fork();
    if (writer == 0) {
        // Opening a pipe for writing blocks until a reader opens it. What `when_opened` does to
        // variables stays in this child; only effects outside, such as on files, reach the test.
        const int out = open(pipe.c_str(), O_WRONLY);
        when_opened();
        for (std::size_t at = 0; out >= 0 && at < text.size();) {
            // One call may take only part of the text, so the loop goes on from the first byte not
            // yet written.
            const ssize_t written = ::write(out, text.data() + at, text.size() - at);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        // _exit skips the exit handlers and stdio buffers inherited from the test process, whose
        // pending output would otherwise appear twice. It also closes the pipe, which gives the
        // reader its end of file.
        _exit(0);
    }
    RunResult result = run_knotpeg(folder, arguments);
    // The run must open the pipe: if it never does, the writer stays blocked in open and this wait
    // does not return.
    waitpid(writer, nullptr, 0);
    return result;
}

inline RunResult run_with_pipe(const std::filesystem::path& folder, const std::string& pipe_name,
                               const std::string& text, const std::vector<std::string>& arguments) {
    return run_with_pipe(folder, pipe_name, text, arguments, [] {});
}

// All line pieces of `bytes` as the readers see them.
inline std::vector<std::string> lines_of(std::string_view bytes,
                                         std::size_t block_size = kDefaultBlockSize) {
    TextInput input = open_text_input_from_memory(bytes, block_size);
    std::vector<std::string> lines;
    Line line;
    while (read_line(input, line))
        lines.emplace_back(line.text());
    return lines;
}

}  // namespace knotpeg::testing
