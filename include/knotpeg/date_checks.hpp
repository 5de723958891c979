// What the dates of each written point show: dates cut to 10 characters, dates not of the form
// TT.MM.JJJJ, a date repeated from the reading before, and a date before the one before. Counted
// once, in the writing pass, for the notes and for any output that shows them per point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/measuring_point_table.hpp"
#include "knotpeg/reading_batches.hpp"

namespace knotpeg {

enum class DateFinding : std::uint8_t { kCut, kUnreadable, kRepeated, kBackwards, kCount };
inline constexpr std::size_t kDateFindingCount = static_cast<std::size_t>(DateFinding::kCount);

// The readings of a point with each finding.
using DateCounts = std::array<std::int32_t, kDateFindingCount>;

// The first reading met with a finding: its point and its date (as written where it was cut).
struct DateExample {
    std::int32_t point = -1;
    std::string date;
};

struct DateFindings {
    std::vector<DateCounts> per_point;  // in table order; zero for a point not written
    std::array<DateExample, kDateFindingCount> examples;
};

// A date as a day that can be compared: larger for a later day; 0 when the text is not a
// calendar date TT.MM.JJJJ (day and month of one or two digits, a year of four, a day that the
// month has).
std::int32_t calendar_day(std::string_view date);

// Counts the findings of the readings handed to it; the cut dates were counted when the file was
// read, and are taken from the table for the points `wanted`.
class DateChecks final : public ReadingsConsumer {
  public:
    DateChecks(const MeasuringPointTable& table, const std::vector<char>& wanted);
    void take(const ReadingBatch& batch) override;
    void all_points_done() override {}
    DateFindings findings() &&;

  private:
    // The reading before, per point: its stored date (as two words: it has at most 10
    // characters) and the last date that could be read. Most readings differ from the one before
    // only in the day, and most are the next day: when the reading before was a common
    // TT.MM.JJJJ, the text of the next day and of its month's last day are kept, so that such a
    // reading is one comparison, and another day of that month needs only its two digits read.
    struct Before {
        std::uint64_t head = 0;
        std::uint16_t tail = 0;
        std::uint8_t length = 0xFF;   // no reading yet
        std::uint8_t unreadable = 0;  // its date is not one
        // For a reading before in the common form: how many two-digit texts from "01" on, read
        // as numbers that order them ("07" as 0x3037), are days of its month; 0 otherwise.
        std::uint16_t day_range = 0;
        std::uint64_t next_head = 0;  // the head of the day after it in its month, or 0
        std::uint64_t last_head = 0;  // the head of its month's last day
        std::int32_t month = 0;       // its day without the day of the month
        std::int32_t day = 0;         // the last date that could be read, when not in `month`
    };
    // The day of the last date that could be read.
    static std::int32_t last_readable_day(const Before& before);
    // The findings of one batch.
    struct Tally {
        std::int32_t repeated = 0;
        std::int32_t unreadable = 0;
        std::int32_t backwards = 0;
    };
    // A reading that is not the day after the one before.
    [[gnu::noinline]] void take_other(std::int32_t point, std::string_view date, Before& before,
                                      Tally& tally);
    void note_example(DateFinding finding, std::int32_t point, std::string_view date);

    std::vector<Before> before_;
    DateFindings findings_;
};

}  // namespace knotpeg
