/*
 * Checks when progress is due, how it is worded and where it appears. The first two tests call the
 * deciding and the wording function directly with fixed numbers. The last one runs the real
 * program with a pseudo-terminal as standard error and a file as standard output, while a second
 * child process holds back one input long enough for progress to become due.
 */
#include "knotpeg/core/progress.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test_support.hpp"

namespace knotpeg {
namespace {

// With nothing shown yet, exactly 2.0 seconds is still too early and 2.1 is due. Once something
// has been shown, a quarter of a second since then is enough.
TEST(Progress, ShowsOnATerminalAfterTwoSecondsAtMostFourTimesASecond) {
    const struct {
        bool terminal;
        double since_start, since_shown;
        bool shown_before;
        bool due;
    } cases[] = {
        {false, 60.0, 60.0, false, false},  // not a terminal: never
        {true, 1.9, 1.9, false, false},     // a short run shows nothing
        {true, 2.0, 2.0, false, false},    {true, 2.1, 2.1, false, true},
        {true, 3.0, 0.1, true, false},  // rewritten at most four times a second
        {true, 3.0, 0.25, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_due(c.terminal, c.since_start, c.since_shown, c.shown_before), c.due)
            << c.terminal << " " << c.since_start << " " << c.since_shown;
    }
}

TEST(Progress, SaysHowFarInGermanNumbers) {
    EXPECT_EQ(progress_text("Lese gang.csv", 3'200'000'000, 26'000'000'000),
              "Lese gang.csv: 3,2 von 26,0 GB (12 %)");
    // The percentage is rounded down, so 99.992 stays 99 although the amount already rounds to
    // 500,0. An empty file counts as fully read.
    EXPECT_EQ(progress_text("Schreibe knotpeg.txt", 499'960'000, 500'000'000),
              "Schreibe knotpeg.txt: 500,0 von 500,0 MB (99 %)");
    EXPECT_EQ(progress_text("Lese leer.csv", 0, 0), "Lese leer.csv: 0,0 von 0,0 MB (100 %)");
}

// A run of over two seconds with standard error on a pseudo-terminal: the master data comes through
// a pipe that is filled late, so that the writing pass starts after two seconds.
TEST(Progress, ShowsOnATerminalAndNeverOnStandardOutput) {
    testing::TempDir dir;
    std::string readings = "Name;Datum;Wert\n";
    for (int i = 0; readings.size() < (6u << 20); ++i)
        readings += (i < 100000 ? "A;" : "B;") + std::to_string(10 + i % 18) + ".01.2000;1,5\n";
    dir.write("gang.csv", readings);
    dir.write("netz.net", "KOOR\n     7       1.0       1.0\n");
    mkfifo((dir / "stamm.fifo").c_str(), 0600);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    // The other side of the terminal can be opened only after grantpt and unlockpt.
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string terminal_name = ptsname(terminal);

    const pid_t feeder = fork();
    if (feeder == 0) {
        // Opening the pipe waits until the run opens it for reading, so the three seconds count
        // from there.
        const int out = open((dir / "stamm.fifo").c_str(), O_WRONLY);
        sleep(3);
        const std::string master = "x;y;art;name\n1;1;G;A\n1;1;G;B\n";
        if (write(out, master.data(), master.size()) < 0) _exit(1);
        _exit(0);
    }
    const pid_t run = fork();
    if (run == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const int error_side = open(terminal_name.c_str(), O_RDWR);
        const int output_side = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(error_side, 2);
        dup2(output_side, 1);
        execl(KNOTPEG_BINARY, "knotpeg", "gang.csv", "stamm.fifo", "netz.net", "o.txt", "o.bzl",
              "-typ", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Read the terminal while the run writes to it, until it is closed.
    std::string shown;
    char buffer[4096];
    // Reading has to come before waitpid, or a full terminal buffer could stall the run. The loop
    // ends when read fails or returns 0 after the run has closed its side.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    waitpid(run, &status, 0);
    waitpid(feeder, nullptr, 0);
    close(terminal);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(shown.find("\rSchreibe o.txt: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Hinweis: 2 von 2 Messstellen geschrieben"), std::string::npos);
    EXPECT_EQ(testing::read_file(dir / "stdout.txt"), "");
}

}  // namespace
}  // namespace knotpeg
