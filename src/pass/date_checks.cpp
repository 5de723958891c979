#include "knotpeg/pass/date_checks.hpp"

#include <algorithm>
#include <cstring>

namespace knotpeg {

namespace {

// Two digits as a number that orders them as their values: "07" as 0x3037.
constexpr std::uint16_t ordered_digits(std::int32_t value) {
    return static_cast<std::uint16_t>((('0' + value / 10) << 8) | ('0' + value % 10));
}
constexpr std::uint16_t ordered_day_digits(std::uint64_t head) {
    return static_cast<std::uint16_t>(((head & 0xFF) << 8) | ((head >> 8) & 0xFF));
}
constexpr std::int32_t value_of_digits(std::uint16_t digits) {
    return ((digits >> 8) - '0') * 10 + ((digits & 0xFF) - '0');
}

}  // namespace

DateChecks::DateChecks(const MeasuringPointTable& table, const std::vector<char>& wanted)
    : before_(table.points.size()), means_(table.mean_period != MeanPeriod::kNone) {
    findings_.per_point.resize(table.points.size());
    findings_.spans.resize(table.points.size());
    findings_.other_forms.resize(table.points.size());
    for (std::size_t i = 0; i < table.points.size() && !means_; ++i) {
        const MeasuringPoint& point = table.points[i];
        if (!wanted[i] || point.dates_cut == 0) continue;
        findings_.per_point[i][static_cast<std::size_t>(DateFinding::kCut)] = point.dates_cut;
        note_example(DateFinding::kCut, static_cast<std::int32_t>(i), point.first_cut_date);
    }
}

void DateChecks::note_example(DateFinding finding, std::int32_t point, std::string_view date) {
    DateExample& example = findings_.examples[static_cast<std::size_t>(finding)];
    if (example.point >= 0) return;
    example.point = point;
    example.date.assign(date);
}

std::int32_t DateChecks::last_readable_day(const Before& before) {
    return before.day_range != 0 ? before.month | value_of_digits(ordered_day_digits(before.head))
                                 : before.day;
}

namespace {

// A stored date of at most 10 characters as two words, zero-padded.
struct DateWords {
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
};

[[gnu::noinline]] DateWords short_date_words(std::string_view date) {
    DateWords words;
    std::memcpy(&words.head, date.data(), std::min(date.size(), sizeof words.head));
    if (date.size() > sizeof words.head) {
        std::memcpy(&words.tail, date.data() + sizeof words.head, date.size() - sizeof words.head);
    }
    return words;
}

inline DateWords date_words(std::string_view date) {
    if (date.size() != 10) [[unlikely]]
        return short_date_words(date);
    DateWords words;
    std::memcpy(&words.head, date.data(), sizeof words.head);
    std::memcpy(&words.tail, date.data() + sizeof words.head, sizeof words.tail);
    return words;
}

}  // namespace

namespace {

// The head of the day after the common date of `head` in its month, or 0 after its last day
// (`last`, the head of that day), which then matches no date.
inline std::uint64_t next_day_head(std::uint64_t head, std::uint64_t last) {
    constexpr std::uint64_t kSecondDigit = 0xFF00;
    constexpr std::uint64_t kNine = std::uint64_t{'9'} << 8;
    // "09" to "10": the first digit up and the second from '9' to '0'.
    const std::uint64_t step =
        (head & kSecondDigit) == kNine ? 1 - (std::uint64_t{9} << 8) : std::uint64_t{1} << 8;
    return head == last ? 0 : head + step;
}

}  // namespace

void DateChecks::take(const ReadingBatch& batch) {
    const auto point = static_cast<std::size_t>(batch.point);
    // Worked on in place, as the statistics are: a copy stored back whole stalls on the stores
    // of its fields.
    Before& before = before_[point];
    Tally tally;
    const PointReading* reading = batch.readings.data();
    const PointReading* const end = reading + batch.readings.size();
    if (reading == end) return;
    DateSpan& span = findings_.spans[point];
    // Whole batches of a grouped file, single readings of one sorted by date: copied in fixed
    // moves either way.
    if (batch.first_reading == 0) {
        span.first_length =
            static_cast<std::uint8_t>(copy_stored_date(reading->date, span.first.data()));
    }
    span.last_length = static_cast<std::uint8_t>(copy_stored_date(end[-1].date, span.last.data()));
    while (reading != end) {
        // The days after the reading before, as a daily series has them: one comparison each,
        // in registers. A date of fewer than 10 characters has a NUL in its tail, which a common
        // date's tail lacks.
        std::uint64_t head = before.head;
        std::uint64_t next = before.next_head;
        const std::uint64_t last = before.last_head;
        const std::uint16_t tail = before.tail;
        const PointReading* const run = reading;
        for (; reading != end; ++reading) {
            if (reading->date.size() != 10) break;
            const auto [date_head, date_tail] = date_words(reading->date);
            if (date_head != next || date_tail != tail) break;
            head = date_head;
            next = next_day_head(head, last);
        }
        before.head = head;
        before.next_head = next;
        if (reading != run && before.largest_gap == 0) before.largest_gap = 1;
        if (reading == end) break;
        take_other(batch.point, reading->date, before, tally);
        ++reading;
    }
    // The last reading may end a run of days that take_other did not see.
    if (before.unreadable == 0 && before.length != 0xFF) fold(before, last_readable_day(before));
    DateCounts& counts = findings_.per_point[point];
    counts[static_cast<std::size_t>(DateFinding::kRepeated)] += tally.repeated;
    counts[static_cast<std::size_t>(DateFinding::kUnreadable)] += tally.unreadable;
    counts[static_cast<std::size_t>(DateFinding::kBackwards)] += tally.backwards;
    findings_.other_forms[point] += tally.other_forms;
}

void DateChecks::take_other(std::int32_t point, std::string_view date, Before& before,
                            Tally& tally) {
    const auto [head, tail] = date_words(date);
    const auto length = static_cast<std::uint8_t>(date.size());
    // The reading before's day, when it could be read: it may have ended a run of days.
    const std::int32_t day_before = before.unreadable == 0 ? last_readable_day(before) : 0;
    if (day_before != 0) fold(before, day_before);
    const std::uint64_t other_month = ((head ^ before.head) >> 16) |
                                      static_cast<std::uint16_t>(tail ^ before.tail) |
                                      static_cast<std::uint8_t>(length ^ before.length);
    if (other_month == 0) {
        if (head == before.head) {
            if (tally.repeated++ == 0) note_example(DateFinding::kRepeated, point, date);
            tally.unreadable += before.unreadable;
            tally.other_forms += before.other_form;
            return;
        }
        // Another day of the month of the reading before, when that was a common date.
        const std::uint16_t digits = ordered_day_digits(head);
        if (static_cast<std::uint16_t>(digits - ordered_digits(1)) < before.day_range &&
            static_cast<std::uint8_t>((head >> 8) - '0') < 10) {
            const std::int32_t day_of_month = value_of_digits(digits);
            const std::int32_t gap =
                day_of_month - value_of_digits(ordered_day_digits(before.head));
            if (gap < 0) {
                if (tally.backwards++ == 0) note_example(DateFinding::kBackwards, point, date);
            }
            before.largest_gap = std::max(before.largest_gap, gap);
            fold(before, before.month | day_of_month);
            before.next_head = next_day_head(head, before.last_head);
            before.head = head;
            return;
        }
    }
    before.day = last_readable_day(before);
    before.head = head;
    before.tail = tail;
    before.length = length;
    before.day_range = 0;
    before.next_head = 0;
    before.unreadable = 0;
    before.other_form = 0;
    std::int32_t day = 0;
    if (DateNumbers common; length == 10 && common_date(head, tail, common)) {
        day = checked_day(common.year, common.month, common.day);
        if (day != 0) {
            const std::uint16_t last = ordered_digits(days_in_month(common.year, common.month));
            before.day_range = static_cast<std::uint16_t>(last - ordered_digits(1) + 1);
            before.month = day_key(common.year, common.month, 0);
            before.last_head =
                (head & ~std::uint64_t{0xFFFF}) | (last >> 8) | (std::uint64_t{last & 0xFFu} << 8);
            before.next_head = next_day_head(head, before.last_head);
        }
    } else {
        const CalendarDate read = parse_calendar_date(date);
        day = read.key;
        before.other_form = day != 0 && !read.canonical ? 1 : 0;
    }
    if (day == 0) {
        if (tally.unreadable++ == 0) note_example(DateFinding::kUnreadable, point, date);
        before.unreadable = 1;
    }
    if (day == 0 || before.other_form != 0) {
        tally.other_forms += before.other_form;
        if (findings_.not_canonical.point < 0) findings_.not_canonical = {point, std::string(date)};
    }
    if (day == 0) return;
    if (day < before.day) {
        if (tally.backwards++ == 0) note_example(DateFinding::kBackwards, point, date);
    }
    if (day_before != 0 && day > day_before) {
        before.largest_gap = std::max(before.largest_gap, days_between(day_before, day));
    }
    fold(before, day);
    before.day = day;
}

void DateChecks::join_later_points(DateChecks&& later, std::size_t first_point) {
    for (std::size_t point = first_point; point < before_.size(); ++point) {
        before_[point] = later.before_[point];
        findings_.per_point[point] = later.findings_.per_point[point];
        findings_.spans[point] = later.findings_.spans[point];
        findings_.other_forms[point] = later.findings_.other_forms[point];
    }
    if (findings_.not_canonical.point < 0) {
        findings_.not_canonical = std::move(later.findings_.not_canonical);
    }
    // The first example in file order: the later part's only where this part met none.
    for (std::size_t finding = 0; finding < kDateFindingCount; ++finding) {
        DateExample& example = findings_.examples[finding];
        if (example.point < 0) example = std::move(later.findings_.examples[finding]);
    }
}

DateFindings DateChecks::findings() && {
    for (std::size_t point = 0; point < before_.size(); ++point) {
        DateSpan& span = findings_.spans[point];
        span.earliest = before_[point].earliest;
        span.latest = before_[point].latest;
        span.largest_gap = before_[point].largest_gap;
        if (means_)
            findings_.per_point[point][static_cast<std::size_t>(DateFinding::kRepeated)] = 0;
    }
    if (means_) findings_.examples[static_cast<std::size_t>(DateFinding::kRepeated)] = {};
    return std::move(findings_);
}

}  // namespace knotpeg
