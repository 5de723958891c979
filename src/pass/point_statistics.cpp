/*
 * Gathers the date findings and the value range of each point while its readings stream past, and
 * turns them into short flag texts afterwards. A point's values are counted in exact whole
 * hundredths until one does not fit, and from then on as doubles. The last value is carried from
 * batch to batch for the jump between them, so a point's batches must come in order, beginning
 * with reading 0, which resets its state. statistics() gives the collected state away, and the
 * flag functions work from that result and the table alone.
 */
#include "knotpeg/pass/point_statistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "knotpeg/outputs/number_format.hpp"

namespace knotpeg {

StatisticsOfReadings::StatisticsOfReadings(const MeasuringPointTable& table,
                                           const std::vector<char>& wanted)
    : dates_(table, wanted), wanted_(wanted), values_(table.points.size()) {}

namespace {

// The value in hundredths, when it is a whole number of them below 10,000 in size: as a short
// decimal gives it.
bool whole_hundredths(double value, std::int32_t& hundredths) {
    // Written as a negation so that NaN is refused too. The limit also keeps the rounded
    // hundredths within 1,000,000 in size, which fits 32 bits.
    if (!(std::fabs(value) < 10000.0)) return false;
    // Rounded, not cut off: 0.29 * 100.0 lies just below 29. Dividing back then tells the values
    // apart: 29 gives 0.29 again, while 0.125 becomes 13 and 0.13, and is refused.
    hundredths = static_cast<std::int32_t>(std::lround(value * 100.0));
    return static_cast<double>(hundredths) / 100.0 == value;
}

double in_units(std::int64_t hundredths) {
    return static_cast<double>(hundredths) / 100.0;
}

}  // namespace

// Sets both forms from the first reading, with no jumps yet. Only the one that in_hundredths names
// is read later, so a rounded or zero exact value does no harm beside it.
void StatisticsOfReadings::start(Values& values, const PointReading& reading) {
    const double value = value_of(reading);
    std::int32_t hundredths = 0;
    values = Values{};
    values.in_hundredths = whole_hundredths(value, hundredths);
    values.exact.lowest = values.exact.highest = values.exact.last = hundredths;
    values.range.lowest = values.range.highest = values.last_value = value;
}

void StatisticsOfReadings::take_other(Values& values, const PointReading& reading) {
    const double value = value_of(reading);
    std::int32_t hundredths = 0;
    if (values.in_hundredths && whole_hundredths(value, hundredths)) {
        values.exact.take(hundredths);
        return;
    }
    if (values.in_hundredths) {
        // Converted while in_hundredths is still set: once it is cleared, range_of would return
        // values.range, which knows only the first reading. The switch lasts until the point is
        // started again.
        values.range = range_of(values);
        values.last_value = in_units(values.exact.last);
        values.in_hundredths = false;
    }
    ValueRange& range = values.range;
    const double jump = std::fabs(value - values.last_value);
    range.jump_sum += jump;
    range.largest_jump = std::max(range.largest_jump, jump);
    range.lowest = std::min(range.lowest, value);
    range.highest = std::max(range.highest, value);
    values.last_value = value;
}

void StatisticsOfReadings::Hundredths::take_all(std::span<const std::int32_t> values) {
    if (values.empty()) return;
    // The first value's jump is from the last value of the batch before, the others' from their
    // neighbour in the span. With last at 120, the values 150 and 130 add jumps of 30 and 20. The
    // fields are copied only after this call, which changes them.
    take(values.front());
    const std::int32_t* const value = values.data();
    std::int32_t low = lowest;
    std::int32_t high = highest;
    std::int32_t widest = largest_jump;
    std::int64_t sum = jump_sum;
    // Written as selections: std::min and std::max keep the compiler from running it in vectors.
    for (std::size_t i = 1; i < values.size(); ++i) {
        const std::int32_t step = value[i] - value[i - 1];
        const std::int32_t jump = step < 0 ? -step : step;
        sum += jump;
        widest = jump > widest ? jump : widest;
        low = value[i] < low ? value[i] : low;
        high = value[i] > high ? value[i] : high;
    }
    lowest = low;
    highest = high;
    largest_jump = widest;
    jump_sum = sum;
    last = values.back();
}

ValueRange StatisticsOfReadings::range_of(const Values& values) {
    if (!values.in_hundredths) return values.range;
    const Hundredths& exact = values.exact;
    // Divided only here, at the end, so a sum of many jumps gathers no rounding errors on the way.
    return {in_units(exact.lowest), in_units(exact.highest), in_units(exact.largest_jump),
            in_units(exact.jump_sum)};
}

void StatisticsOfReadings::take(const ReadingBatch& batch) {
    dates_.take(batch);
    if (batch.readings.empty()) return;
    // Worked on in place: a copy, changed field by field and then stored back whole, makes the
    // processor wait for those stores on every batch, which costs most where batches are short
    // (a file sorted by date hands each reading on its own).
    Values& values = values_[static_cast<std::size_t>(batch.point)];
    const PointReading* reading = batch.readings.data();
    const PointReading* const end = reading + batch.readings.size();
    std::span<const std::int32_t> hundredths = batch.hundredths;
    if (batch.first_reading == 0) {
        start(values, *reading++);
        // Drops the first reading's entry as well, so that the hundredths still match the readings
        // left.
        if (!hundredths.empty()) hundredths = hundredths.subspan(1);
    }
    while (reading != end) {
        // Short decimals, as the batch has them read or read here from their digits, in
        // registers.
        if (values.in_hundredths) {
            Hundredths exact = values.exact;
            if (!hundredths.empty()) {
                exact.take_all(hundredths);
                reading = end;
            }
            for (; reading != end; ++reading) {
                std::int32_t value = 0;
                // Stops at a reading that is not a short decimal in digits. take_other decides on
                // it: a kept value in whole hundredths leaves the point exact, and the loop comes
                // back here for the rest.
                if (!reading->number || !short_decimal_hundredths(*reading->number, value)) break;
                exact.take(reading->number->negative ? -value : value);
            }
            // Stored back before take_other, which goes on from values.exact.
            values.exact = exact;
            if (reading == end) break;
        }
        take_other(values, *reading++);
    }
}

void StatisticsOfReadings::join_later_points(StatisticsOfReadings&& later,
                                             std::size_t first_point) {
    dates_.join_later_points(std::move(later.dates_), first_point);
    // Replaces the later points' values instead of merging them, so all readings of a point must
    // have gone to one of the two objects.
    std::copy(later.values_.begin() + static_cast<std::ptrdiff_t>(first_point), later.values_.end(),
              values_.begin() + static_cast<std::ptrdiff_t>(first_point));
}

PointStatistics StatisticsOfReadings::statistics() && {
    std::vector<ValueRange> ranges;
    ranges.reserve(values_.size());
    for (const Values& values : values_)
        ranges.push_back(range_of(values));
    return {std::move(wanted_), std::move(dates_).findings(), std::move(ranges)};
}

PointStatistics no_statistics(const MeasuringPointTable& table) {
    const std::vector<char> none(table.points.size(), 0);
    return StatisticsOfReadings(table, none).statistics();
}

bool has_statistics(const PointStatistics& statistics, std::size_t point) {
    return point < statistics.written.size() && statistics.written[point] != 0;
}

namespace {

// A gap is worth a flag beyond a month, and when it is over ten times the mean interval.
constexpr std::int32_t kLongestUsualGap = 31;
constexpr std::int64_t kGapToMeanInterval = 10;
// A jump is worth a flag among enough readings to have a mean, at over 20 times the mean jump.
constexpr std::int32_t kFewestReadingsForJumps = 20;
constexpr double kJumpToMeanJump = 20.0;
// One value throughout is worth a flag from this many readings on.
constexpr std::int32_t kFewestReadingsForSameValue = 10;

}  // namespace

std::vector<PointFlag> point_flag_list(const PointStatistics& statistics,
                                       const MeasuringPointTable& table, std::size_t point) {
    std::vector<PointFlag> flags;
    if (!has_statistics(statistics, point)) return flags;
    // The reference is good only until the next flag is added, which may move the texts.
    const auto flag = [&flags](FlagKind kind) -> std::string& {
        flags.push_back({kind, std::string(kFlagWords[static_cast<std::size_t>(kind)])});
        return flags.back().text;
    };
    const DateCounts& counts = statistics.dates.per_point[point];
    for (std::size_t finding = 0; finding < kDateFindingCount; ++finding) {
        if (counts[finding] == 0) continue;
        // The date flags in the order of DateFinding.
        std::string& text = flag(static_cast<FlagKind>(finding));
        text += " (";
        append_chars(text, counts[finding]);
        text += ')';
    }
    const std::int32_t readings = table.points[point].reading_count;
    const DateSpan& span = statistics.dates.spans[point];
    const std::int64_t readable =
        readings - counts[static_cast<std::size_t>(DateFinding::kUnreadable)];
    if (readable >= 2 && span.latest > span.earliest && span.largest_gap > kLongestUsualGap) {
        const std::int64_t days = days_between(span.earliest, span.latest);
        // Over ten times days / (readable - 1), in whole numbers.
        if (span.largest_gap * (readable - 1) > kGapToMeanInterval * days) {
            std::string& text = flag(FlagKind::kGap);
            text += ' ';
            append_chars(text, span.largest_gap);
            text += " Tage";
        }
    }
    const ValueRange& values = statistics.values[point];
    if (readings >= kFewestReadingsForJumps) {
        const double mean_jump = values.jump_sum / static_cast<double>(readings - 1);
        // With 41 readings, one jump of 5.00 and 39 of 0.10 sum to 8.90: the mean is 0.2225 and
        // the limit 4.45, so 5.00 is flagged. Without any jump this compares 0 with 0 and flags
        // nothing.
        if (values.largest_jump > kJumpToMeanJump * mean_jump) {
            std::string& text = flag(FlagKind::kJump);
            text += ' ';
            append_two_decimals_with_comma(text, values.largest_jump);
        }
    }
    if (readings >= kFewestReadingsForSameValue && values.lowest == values.highest) {
        flag(FlagKind::kSameValue);
    }
    return flags;
}

std::string joined_flags(const std::vector<PointFlag>& flags) {
    std::string joined;
    for (const PointFlag& flag : flags) {
        if (!joined.empty()) joined += ", ";
        joined += flag.text;
    }
    return joined;
}

std::string point_flags(const PointStatistics& statistics, const MeasuringPointTable& table,
                        std::size_t point) {
    return joined_flags(point_flag_list(statistics, table, point));
}

std::int32_t points_with_flags(const PointStatistics& statistics,
                               const MeasuringPointTable& table) {
    std::int32_t count = 0;
    for (std::size_t point = 0; point < table.points.size(); ++point) {
        // A point counts once however many flags it has, and one that was not written has none.
        if (!point_flags(statistics, table, point).empty()) ++count;
    }
    return count;
}

}  // namespace knotpeg
