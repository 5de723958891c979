#include "knotpeg/progress.hpp"

#include <gtest/gtest.h>

namespace knotpeg {
namespace {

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
    EXPECT_EQ(progress_text("Schreibe knotpeg.txt", 499'960'000, 500'000'000),
              "Schreibe knotpeg.txt: 500,0 von 500,0 MB (99 %)");
    EXPECT_EQ(progress_text("Lese leer.csv", 0, 0), "Lese leer.csv: 0,0 von 0,0 MB (100 %)");
}

}  // namespace
}  // namespace knotpeg
