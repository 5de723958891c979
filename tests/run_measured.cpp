// run_measured <rss-file> <address-space-mb> <program> [arguments...]: runs the program with its
// address space limited (0: not limited), writes its peak resident memory in KB to <rss-file>,
// and exits with its exit status. Being a small process of its own, it forks a child whose peak
// memory is the program's alone. A program that hangs is ended after a minute.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned kLongestRunSeconds = 60;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 125;
    const rlim_t address_space = static_cast<rlim_t>(std::atol(argv[2])) << 20;
    const pid_t child = fork();
    if (child == 0) {
        if (address_space > 0) {
            const rlimit limit{address_space, address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        alarm(kLongestRunSeconds);
        execv(argv[3], argv + 3);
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
