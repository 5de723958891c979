// Daily and monthly means of a point's readings: which group a reading's date belongs to, the
// exact sum of a group, and its mean. Includes nothing of the program but the calendar.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "knotpeg/core/calendar_date.hpp"

namespace knotpeg {

// What -mittel asks for: no means, a mean per calendar day, or per calendar month.
enum class MeanPeriod : std::uint8_t { kNone, kDay, kMonth };

// The key of the group a reading's date text belongs to (the day's key; for a month, its 15th's),
// read in the forms loggers and databases write; 0 when the text is no readable day.
std::int32_t mean_group_key(std::string_view date, MeanPeriod period);
// A date in any other form than TT.MM.JJJJ at its start.
std::int32_t other_mean_group_key(std::string_view date, MeanPeriod period);
// The same, telling in `canonical` whether the text is exactly a day written TT.MM.JJJJ. Nearly
// every date is TT.MM.JJJJ, alone or before a time of day: read in parallel.
inline std::int32_t mean_group_key(std::string_view date, MeanPeriod period, bool& canonical) {
    canonical = false;
    if (date.size() < 10 || (date.size() > 10 && date[10] != ' ' && date[10] != 'T')) {
        return other_mean_group_key(date, period);
    }
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
    std::memcpy(&head, date.data(), sizeof head);
    std::memcpy(&tail, date.data() + sizeof head, sizeof tail);
    DateNumbers common;
    if (!common_date(head, tail, common)) return other_mean_group_key(date, period);
    const std::int32_t key = checked_day(common.year, common.month, common.day);
    canonical = key != 0 && date.size() == 10;
    return key == 0 || period != MeanPeriod::kMonth ? key : (key & ~0x1F) | 15;
}

inline constexpr std::size_t kGroupDateLength = 10;
// A group's date, TT.MM.JJJJ.
void write_group_date(std::int32_t key, std::span<char, kGroupDateLength> out);

// Every double's exact sum, with room for 2^31 of the largest: units of 2^-1074, the smallest
// double, in 35 words of two's complement. NaN and the infinities are noted beside it.
struct WideSum {
    std::array<std::uint64_t, 35> words{};
    bool nan = false;
    bool plus_infinity = false;
    bool minus_infinity = false;
};
// The sums of groups whose values do not all fit the narrow sum: one per such group, kept by
// whoever keeps the groups.
using WideSums = std::vector<WideSum>;

// A group of a point's readings: its key, how many readings it holds and their exact sum, in 32
// bytes. The sum is a fixed-point number of 192 bits, in units of 2^-96: every double from about
// 1e-13 to 9e18 adds to it exactly. A group that gets any other value (far smaller or larger, an
// infinity) keeps its sum in a WideSum, which holds every double exactly.
struct MeanGroup {
    std::int32_t key = 0;
    std::int32_t count = 0;
    // Two's complement, lowest word first; for a wide group, words[0] is its WideSum's index.
    std::array<std::uint64_t, 3> words{};

    bool wide() const { return (key & kWide) != 0; }
    // A group of one reading holds its value as it is (words[0] its bits): most days of a daily
    // series are such groups, and need no sum.
    bool single() const { return (key & kSingle) != 0; }
    std::int32_t group_key() const { return key & ~(kWide | kSingle); }

    static constexpr std::int32_t kWide = std::int32_t{1} << 30;
    static constexpr std::int32_t kSingle = std::int32_t{1} << 29;
};
static_assert(sizeof(MeanGroup) == 32);

// Starts a group for `key` with no readings.
inline MeanGroup empty_group(std::int32_t key) {
    MeanGroup group;
    group.key = key;
    return group;
}
inline constexpr int kNarrowUnit = 96;  // the narrow sum counts units of 2^-96
// A narrow sum keeps this many bits clear below its sign: room for 2^31 values.
inline constexpr int kNarrowHeadroom = 33;

// Adds a normal double of a moderate size to a narrow sum, the common case: its mantissa shifted
// to its place spans two words at most, below the top one. False, adding nothing, for any other.
inline bool add_to_narrow(std::array<std::uint64_t, 3>& words, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    // Its lowest bit at 2^(biased - 1075), its highest at 2^(biased - 1023): from place 0 of the
    // sum on, and at least kNarrowHeadroom places clear below the top.
    const int position = biased - 1075 + kNarrowUnit;
    if (position < 0 || position + 53 > 192 - kNarrowHeadroom) return false;
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = position % 64;
    const std::uint64_t low = mantissa << shift;
    const std::uint64_t high = shift == 0 ? 0 : mantissa >> (64 - shift);
    const auto at = static_cast<std::size_t>(position / 64);  // 0 or 1
    std::uint64_t& first = words[at];
    std::uint64_t& second = words[at + 1];
    // What goes on past the second word: into the third where that is another, else out of
    // the number, as two's complement has it.
    const bool third_above = at == 0;
    if ((bits >> 63) == 0) {
        const std::uint64_t before = first;
        first += low;
        const std::uint64_t second_before = second;
        second += high + (first < before ? 1 : 0);  // below 2^54: one carry at most
        if (second < second_before && third_above) ++words[2];
    } else {
        const std::uint64_t before = first;
        first -= low;
        const std::uint64_t second_before = second;
        second -= high + (first > before ? 1 : 0);
        if (second > second_before && third_above) --words[2];
    }
    return true;
}

// Adds a value to a group that holds one or more already.
void add_to_group_with_sum(MeanGroup& group, double value, WideSums& wide);
// Adds a reading's value to the group; `wide` keeps the sum of a group that needs one.
inline void add_to_group(MeanGroup& group, double value, WideSums& wide) {
    if (group.count == 0) {
        group.count = 1;
        group.words = {std::bit_cast<std::uint64_t>(value), 0, 0};
        group.key |= MeanGroup::kSingle;
        return;
    }
    if ((group.key & (MeanGroup::kSingle | MeanGroup::kWide)) == 0 &&
        add_to_narrow(group.words, value)) {
        ++group.count;
        return;
    }
    add_to_group_with_sum(group, value, wide);
}
// Adds the readings of `from` to `into`; the wide sums of both are in `wide`.
void merge_groups(MeanGroup& into, const MeanGroup& from, WideSums& wide);
// Moves the wide sum of `group`, if it has one, from `from` to the end of `to`.
void move_wide_sum(MeanGroup& group, const WideSums& from, WideSums& to);
// The group's sum, rounded once to the nearest double, divided by its count.
double group_mean(const MeanGroup& group, const WideSums& wide);

// A group of one reading may keep beside its value that reading's hundredths, where it is a short
// decimal: its line is then written from their digits, as the time series writes a reading.
inline void keep_single_hundredths(MeanGroup& group, std::int32_t hundredths) {
    if (group.single()) {
        group.words[1] = (std::uint64_t{1} << 63) | static_cast<std::uint32_t>(hundredths);
    }
}
inline bool single_hundredths(const MeanGroup& group, std::int32_t& hundredths) {
    if (!group.single() || (group.words[1] >> 63) == 0) return false;
    hundredths = static_cast<std::int32_t>(static_cast<std::uint32_t>(group.words[1]));
    return true;
}

// A point's groups held until its readings are all met, where its dates go back: in key order.
class HeldGroups {
  public:
    // The group the value went to.
    MeanGroup& add(std::int32_t key, double value, WideSums& wide);
    // Takes in a whole group, merged with the one of its key if there is one.
    void take(const MeanGroup& group, WideSums& wide);
    const std::deque<MeanGroup>& groups() const { return groups_; }
    bool empty() const { return groups_.empty(); }

  private:
    MeanGroup& group_of(std::int32_t key);
    // A deque: dates that go back, one after the other, put each new group at the front.
    std::deque<MeanGroup> groups_;
};

}  // namespace knotpeg
