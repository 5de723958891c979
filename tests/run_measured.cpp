// run_measured <rss-file> <address-space-mb> <file-size-bytes> <program> [arguments...]: runs the
// program with its address space and the size of the files it writes limited (0: not limited; the
// signal of a write beyond the size limit keeps its default, which the program must ignore itself
// to survive it), writes its peak resident
// memory in KB to <rss-file>, and exits with its exit status. Being a small process of its own, it
// forks a child whose peak memory is the program's alone. A program that hangs is ended after a
// minute.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned kLongestRunSeconds = 60;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 125;
    const rlim_t address_space = static_cast<rlim_t>(std::atol(argv[2])) << 20;
    const auto file_size = static_cast<rlim_t>(std::atol(argv[3]));
    const pid_t child = fork();
    if (child == 0) {
        if (address_space > 0) {
            const rlimit limit{address_space, address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (file_size > 0) {
            const rlimit limit{file_size, file_size};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
        }
        alarm(kLongestRunSeconds);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 126;
    if (std::FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
