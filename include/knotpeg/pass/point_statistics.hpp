// What the readings of each written point show, gathered once in the writing pass: the checks of
// its dates, the range of its values, and the flags that the report, the summary and the check
// view draw from them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/pass/date_checks.hpp"
#include "knotpeg/pass/reading_batches.hpp"

namespace knotpeg {

// The values of one point, in file order.
struct ValueRange {
    double lowest = 0.0;
    double highest = 0.0;
    double largest_jump = 0.0;  // the largest difference between two values in a row
    double jump_sum = 0.0;      // the sum of those differences
};

struct PointStatistics {
    std::vector<char> written;  // in table order: whether the point's readings were taken
    DateFindings dates;
    std::vector<ValueRange> values;  // in table order
};

// Gathers the statistics of the readings handed to it, for the points `wanted`.
class StatisticsOfReadings final : public ReadingsConsumer {
  public:
    StatisticsOfReadings(const MeasuringPointTable& table, const std::vector<char>& wanted);
    void take(const ReadingBatch& batch) override;
    void all_points_done() override {}
    // Takes over what `later`, which was handed the points from `first_point` on of a later part
    // of the file, gathered for them; this one was handed the points before.
    void join_later_points(StatisticsOfReadings&& later, std::size_t first_point);
    PointStatistics statistics() &&;

  private:
    // While every value of a point is a whole number of hundredths below 10,000 in size, as
    // nearly all are, its range is kept exactly in hundredths; from its first other value on, in
    // doubles. Which of the two depends on the values alone, so that readings kept as doubles
    // and readings handed over as their text give the same range.
    struct Hundredths {
        std::int32_t lowest = 0;
        std::int32_t highest = 0;
        std::int32_t last = 0;
        std::int32_t largest_jump = 0;
        std::int64_t jump_sum = 0;

        void take(std::int32_t value) {
            const std::int32_t jump = std::abs(value - last);
            jump_sum += jump;
            largest_jump = std::max(largest_jump, jump);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
            last = value;
        }
        // The same for each value in turn; after the first, the jumps come from neighbours in
        // the span, so that the compiler runs the loop on several values at once.
        void take_all(std::span<const std::int32_t> values);
    };
    struct Values {
        bool in_hundredths = true;
        Hundredths exact;
        ValueRange range;  // in doubles, once not in hundredths
        double last_value = 0.0;
    };
    static void start(Values& values, const PointReading& reading);
    [[gnu::noinline]] static void take_other(Values& values, const PointReading& reading);
    static ValueRange range_of(const Values& values);

    DateChecks dates_;
    std::vector<char> wanted_;
    std::vector<Values> values_;
};

// Statistics with nothing taken: for a run that writes no point.
PointStatistics no_statistics(const MeasuringPointTable& table);

// Whether the statistics hold the point: it was written.
bool has_statistics(const PointStatistics& statistics, std::size_t point);

// The kinds of what may look wrong in a point's readings, in the order they are written.
enum class FlagKind : std::uint8_t {
    kDateCut,
    kDateUnreadable,
    kDateRepeated,
    kDateBackwards,
    kGap,
    kJump,
    kSameValue,
    kCount
};
inline constexpr std::size_t kFlagKindCount = static_cast<std::size_t>(FlagKind::kCount);
// The date flags are the date findings, in their order.
static_assert(static_cast<std::size_t>(FlagKind::kDateCut) ==
                  static_cast<std::size_t>(DateFinding::kCut) &&
              static_cast<std::size_t>(FlagKind::kDateBackwards) ==
                  static_cast<std::size_t>(DateFinding::kBackwards) &&
              static_cast<std::size_t>(FlagKind::kGap) == kDateFindingCount);
// The word each kind's flag begins with, in the order of FlagKind.
inline constexpr std::array<std::string_view, kFlagKindCount> kFlagWords = {
    "Datum abgeschnitten", "Datum unlesbar", "Datum doppelt",
    "Datum rueckwaerts",   "Luecke",         "Sprung",
    "gleichbleibend"};

struct PointFlag {
    FlagKind kind;
    std::string text;  // its word, and its count or size: "Luecke 45 Tage"
};

// What looks wrong in a written point's readings: its date findings with their counts, a gap far
// longer than its usual interval, a jump far larger than its usual one, and one value throughout.
// None when nothing does, and for a point not written. The one place that decides them.
std::vector<PointFlag> point_flag_list(const PointStatistics& statistics,
                                       const MeasuringPointTable& table, std::size_t point);
// Flags joined by ", ", as the report and the view show them.
std::string joined_flags(const std::vector<PointFlag>& flags);
// The point's flags so joined.
std::string point_flags(const PointStatistics& statistics, const MeasuringPointTable& table,
                        std::size_t point);

// The written points with any flag.
std::int32_t points_with_flags(const PointStatistics& statistics, const MeasuringPointTable& table);

}  // namespace knotpeg
