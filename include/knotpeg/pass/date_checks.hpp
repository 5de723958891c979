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

#include "knotpeg/core/calendar_date.hpp"
#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/pass/reading_batches.hpp"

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

// The dates of one point: the first and the last as stored, in file order, and of those that can
// be read, the earliest, the latest and the largest step forward between two readings in a row.
struct DateSpan {
    std::array<char, kMaxDateLength> first{};
    std::array<char, kMaxDateLength> last{};
    std::uint8_t first_length = 0;
    std::uint8_t last_length = 0;
    std::int32_t earliest = 0;  // as calendar_day gives them; 0 when no date can be read
    std::int32_t latest = 0;
    std::int32_t largest_gap = 0;  // in days; 0 without two readable dates in a row, going forward

    std::string_view first_date() const { return {first.data(), first_length}; }
    std::string_view last_date() const { return {last.data(), last_length}; }
};

struct DateFindings {
    std::vector<DateCounts> per_point;  // in table order; zero for a point not written
    std::vector<DateSpan> spans;        // in table order; empty for a point not written
    std::array<DateExample, kDateFindingCount> examples;
    // For the note on dates not written TT.MM.JJJJ, beside the unreadable ones: the readings per
    // point whose date reads as a day in another form (1.3.2024), and the first reading of either.
    std::vector<std::int32_t> other_forms;
    DateExample not_canonical;
};

// Counts the findings of the readings handed to it; the cut dates were counted when the file was
// read, and are taken from the table for the points `wanted`.
class DateChecks final : public ReadingsConsumer {
  public:
    DateChecks(const MeasuringPointTable& table, const std::vector<char>& wanted);
    void take(const ReadingBatch& batch) override;
    void all_points_done() override {}
    // Takes over what `later`, which was handed the points from `first_point` on of a later part
    // of the file, found for them; this one was handed the points before.
    void join_later_points(DateChecks&& later, std::size_t first_point);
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
        std::uint8_t other_form = 0;  // its date is one, but not written TT.MM.JJJJ
        // For a reading before in the common form: how many two-digit texts from "01" on, read
        // as numbers that order them ("07" as 0x3037), are days of its month; 0 otherwise.
        std::uint16_t day_range = 0;
        std::uint64_t next_head = 0;  // the head of the day after it in its month, or 0
        std::uint64_t last_head = 0;  // the head of its month's last day
        std::int32_t month = 0;       // its day without the day of the month
        std::int32_t day = 0;         // the last date that could be read, when not in `month`
        // Of the dates read so far as days (day_key's order): the earliest and the latest, and
        // the largest step forward in days.
        std::int32_t earliest = 0;
        std::int32_t latest = 0;
        std::int32_t largest_gap = 0;
    };
    // Takes a readable day into the earliest and the latest.
    static void fold(Before& before, std::int32_t day) {
        if (before.earliest == 0 || day < before.earliest) before.earliest = day;
        if (day > before.latest) before.latest = day;
    }
    // The day of the last date that could be read.
    static std::int32_t last_readable_day(const Before& before);
    // The findings of one batch.
    struct Tally {
        std::int32_t repeated = 0;
        std::int32_t unreadable = 0;
        std::int32_t backwards = 0;
        std::int32_t other_forms = 0;
    };
    // A reading that is not the day after the one before.
    [[gnu::noinline]] void take_other(std::int32_t point, std::string_view date, Before& before,
                                      Tally& tally);
    void note_example(DateFinding finding, std::int32_t point, std::string_view date);

    std::vector<Before> before_;
    DateFindings findings_;
    // With -mittel, cut times of day and repeated dates are what the means are for: not found.
    bool means_;
};

}  // namespace knotpeg
