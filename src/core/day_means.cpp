// Daily and monthly means: groups, exact sums and their rounding.
#include "knotpeg/core/day_means.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace knotpeg {

std::int32_t mean_group_key(std::string_view date, MeanPeriod period) {
    bool canonical = false;
    return mean_group_key(date, period, canonical);
}

// Gives 0 for text without a readable date, and 0 is passed on as it is, so it can't turn into a
// day 15 of no month.
std::int32_t other_mean_group_key(std::string_view date, MeanPeriod period) {
    const std::int32_t key = parse_calendar_date(date, DateForms::kWithTimeOfDay).key;
    // The low five bits are the day. A monthly key replaces them with 15, so all dates of a month
    // meet in one group: 07.03.2024 is 2024 * 512 + 3 * 32 + 7 = 1036391 and becomes 1036399,
    // which write_group_date prints as 15.03.2024.
    return key == 0 || period != MeanPeriod::kMonth ? key : (key & ~0x1F) | 15;
}

void write_group_date(std::int32_t key, std::span<char, kGroupDateLength> out) {
    const std::int32_t year = key >> 9;
    const std::int32_t month = (key >> 5) & 0xF;
    const std::int32_t day = key & 0x1F;
    // Keeps just the last decimal digit, so each place is divided down first; a year above 9999
    // would lose its leading digits.
    const auto digit = [](std::int32_t value) { return static_cast<char>('0' + value % 10); };
    out[0] = digit(day / 10);
    out[1] = digit(day);
    out[2] = '.';
    out[3] = digit(month / 10);
    out[4] = digit(month);
    out[5] = '.';
    out[6] = digit(year / 1000);
    out[7] = digit(year / 100);
    out[8] = digit(year / 10);
    out[9] = digit(year);
}

namespace {

// 2^-1074 is the smallest subnormal double, so the lowest bit of any finite double has a position
// of 0 or more in the wide words.
constexpr int kWideUnit = 1074;  // the wide one, of 2^-1074

// A finite double as mantissa * 2^exponent, the mantissa odd (or 0).
struct Binary {
    std::uint64_t mantissa = 0;
    int exponent = 0;
    bool negative = false;
};

Binary binary_of(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Binary binary;
    binary.negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    binary.mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    // The leading 1 of a normal double isn't stored; subnormals have none.
    if (biased != 0) binary.mantissa |= std::uint64_t{1} << 52;
    // Subnormals share the exponent of biased value 1. 1075 is the bias 1023 plus the 52 fraction
    // bits: 1.0 has biased 1023, so 2^52 * 2^-52, which the shift below turns into 1 * 2^0.
    binary.exponent = (biased == 0 ? 1 : biased) - 1075;
    // A zero has 64 trailing zeros, and shifting by 64 is undefined. For other values the shift
    // gives the true lowest set bit, which fits_narrow relies on.
    if (binary.mantissa != 0) {
        const int zeros = std::countr_zero(binary.mantissa);
        binary.mantissa >>= zeros;
        binary.exponent += zeros;
    }
    return binary;
}

// Adds (or takes away) mantissa * 2^position to the number the words hold.
template <std::size_t N>
void add_at(std::array<std::uint64_t, N>& words, std::uint64_t mantissa, int position,
            bool negative) {
    const auto word = static_cast<std::size_t>(position / 64);
    const int shift = position % 64;
    const std::uint64_t low = mantissa << shift;
    // The bits pushed out of the low word. A shift of 0 is handled apart because a shift by 64 is
    // undefined.
    const std::uint64_t high = shift == 0 ? 0 : mantissa >> (64 - shift);
    std::uint64_t carry = 0;
    for (std::size_t i = word; i < N; ++i) {
        const std::uint64_t part = i == word ? low : i == word + 1 ? high : 0;
        // Past the two words the mantissa can touch, only a carry or borrow is left to pass on.
        // One that leaves the last word is dropped, which is what makes a negative sum two's
        // complement.
        if (part == 0 && carry == 0 && i > word + 1) break;
        const std::uint64_t before = words[i];
        if (!negative) {
            const std::uint64_t sum = before + part;
            const std::uint64_t total = sum + carry;
            // At most one of the two wraps can happen: a sum that wrapped is at most 2^64 - 2, so
            // adding the carry can't wrap it again.
            carry = (sum < before ? 1 : 0) + (total < sum ? 1 : 0);
            words[i] = total;
        } else {
            const std::uint64_t difference = before - part;
            const std::uint64_t total = difference - carry;
            carry = (difference > before ? 1 : 0) + (total > difference ? 1 : 0);
            words[i] = total;
        }
    }
}

// The number the words hold, in units of 2^-unit, rounded once to the nearest double (ties to
// even); beyond the largest double, an infinity.
template <std::size_t N>
double rounded(std::array<std::uint64_t, N> words, int unit) {
    const bool negative = (words[N - 1] >> 63) != 0;
    if (negative) {  // the magnitude: the complement plus one
        std::uint64_t carry = 1;
        for (std::uint64_t& word : words) {
            word = ~word + carry;
            // The plus one travels on only while words turn to 0, that is, while they were 0
            // before the complement.
            carry = carry != 0 && word == 0 ? 1 : 0;
        }
    }
    int top = -1;
    for (std::size_t i = N; i-- > 0;) {
        if (words[i] != 0) {
            top = static_cast<int>(i) * 64 + 63 - std::countl_zero(words[i]);
            break;
        }
    }
    if (top < 0) return 0.0;  // an exact zero is +0
    // The lowest bit kept: 53 bits in all, or the smallest double's where the sum is below the
    // normal range.
    int lowest = top - 52;
    // The position of 2^-1074 in these words. Without this bound ldexp would have to round a
    // subnormal result a second time.
    if (lowest < unit - kWideUnit) lowest = unit - kWideUnit;
    // No bits exist below position 0, so a small sum keeps fewer than 53 bits and is exact.
    if (lowest < 0) lowest = 0;
    // Up to 64 bits from `from` on.
    const auto bits_from = [&](int from) {
        const auto word = static_cast<std::size_t>(from / 64);
        const int shift = from % 64;
        std::uint64_t bits = words[word] >> shift;
        if (shift != 0 && word + 1 < N) bits |= words[word + 1] << (64 - shift);
        return bits;
    };
    const int kept = top - lowest + 1;  // at most 53
    // With 1 to 53 bits kept, the shift in the mask is always defined.
    std::uint64_t mantissa = bits_from(lowest) & ((std::uint64_t{1} << kept) - 1);
    // The bit just under the kept ones decides. If it is 1 with nothing below, the sum is a tie: a
    // mantissa ending in 10 stays, one ending in 11 goes up. If lowest is 0, nothing was cut off.
    if (lowest > 0 && (bits_from(lowest - 1) & 1) != 0) {
        // Past the half way: any bit under the rounding bit, or an odd mantissa, rounds up.
        const int below = lowest - 1;  // the bits [0, below)
        const auto full_words = static_cast<std::size_t>(below / 64);
        bool any_below = false;
        for (std::size_t i = 0; i < full_words && !any_below; ++i)
            any_below = words[i] != 0;
        if (!any_below && below % 64 != 0) {
            any_below = (words[full_words] & ((std::uint64_t{1} << (below % 64)) - 1)) != 0;
        }
        // This may carry up to 2^53, which a double still holds exactly.
        if (any_below || (mantissa & 1) != 0) ++mantissa;
    }
    const double magnitude = std::ldexp(static_cast<double>(mantissa), lowest - unit);
    return negative ? -magnitude : magnitude;
}

// Adds one number of N words to another, both two's complement.
template <std::size_t N>
void add_words(std::array<std::uint64_t, N>& into, const std::array<std::uint64_t, N>& added) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t part = into[i] + added[i];
        const std::uint64_t total = part + carry;
        // Must come before into[i] is overwritten, since the old word is what shows whether the
        // addition wrapped.
        carry = (part < into[i] ? 1 : 0) + (total < part ? 1 : 0);
        into[i] = total;
    }
}

// Whether the value adds to a narrow sum exactly, with room for the count.
bool fits_narrow(const Binary& value) {
    if (value.mantissa == 0) return true;
    const int position = value.exponent + kNarrowUnit;
    // The lowest set bit must not lie under the narrow unit, and the highest must stay clear of
    // the headroom kept for adding many values and for the sign.
    return position >= 0 && position + std::bit_width(value.mantissa) <= 192 - kNarrowHeadroom;
}

// NaN and the infinities have no bits to add, so they are kept as flags that stay set; group_mean
// settles what they come to. The words hold the finite values alone.
void add_to_wide(WideSum& sum, double value) {
    if (std::isnan(value)) {
        sum.nan = true;
        return;
    }
    if (std::isinf(value)) {
        (value > 0 ? sum.plus_infinity : sum.minus_infinity) = true;
        return;
    }
    const Binary binary = binary_of(value);
    if (binary.mantissa == 0) return;
    add_at(sum.words, binary.mantissa, binary.exponent + kWideUnit, binary.negative);
}

// Moves a narrow sum into a wide one: its value as four doubles of 48 bits each, all exact.
void widen(MeanGroup& group, WideSums& wide) {
    WideSum sum;
    std::array<std::uint64_t, 3> magnitude = group.words;
    const bool negative = (magnitude[2] >> 63) != 0;
    if (negative) {
        std::uint64_t carry = 1;
        for (std::uint64_t& word : magnitude) {
            word = ~word + carry;
            carry = carry != 0 && word == 0 ? 1 : 0;
        }
    }
    // 48 bits fit the 53 of a double, so no piece is rounded, and four pieces cover all 192 bits.
    for (int piece = 0; piece < 4; ++piece) {
        const int position = piece * 48;
        const auto word = static_cast<std::size_t>(position / 64);
        const int shift = position % 64;
        std::uint64_t bits = magnitude[word] >> shift;
        // A piece crosses into the next word only if shift + 48 > 64. Piece 1, the bits 48 to 95,
        // takes 16 bits from word 0 and 32 from word 1.
        if (shift > 16 && word + 1 < magnitude.size()) bits |= magnitude[word + 1] << (64 - shift);
        bits &= (std::uint64_t{1} << 48) - 1;
        if (bits == 0) continue;
        const double part = std::ldexp(static_cast<double>(bits), position - kNarrowUnit);
        add_to_wide(sum, negative ? -part : part);
    }
    // From here on words[0] is an index into `wide`, no longer part of a sum. It is read before
    // push_back, when the size is still the index of the new entry.
    group.words = {static_cast<std::uint64_t>(wide.size()), 0, 0};
    group.key |= MeanGroup::kWide;
    wide.push_back(sum);
}

}  // namespace

namespace {

// Tries the cheap narrow addition, then the general narrow one, and widens the group only when the
// value fits neither. A group never goes back to narrow. The count rises once whichever way is
// taken.
void add_exactly(MeanGroup& group, double value, WideSums& wide) {
    ++group.count;
    if (!group.wide() && add_to_narrow(group.words, value)) return;
    if (!group.wide()) {
        // A value that isn't finite gets an exponent far too large for fits_narrow, which sends it
        // to the wide sum and its flags.
        const Binary binary = std::isfinite(value) ? binary_of(value) : Binary{1, 1 << 20, false};
        if (fits_narrow(binary)) {
            if (binary.mantissa != 0) {
                add_at(group.words, binary.mantissa, binary.exponent + kNarrowUnit,
                       binary.negative);
            }
            return;
        }
        widen(group, wide);
    }
    add_to_wide(wide[static_cast<std::size_t>(group.words[0])], value);
}

// A group of one reading turned into one with a sum.
void give_sum(MeanGroup& group, WideSums& wide) {
    if (!group.single()) return;
    // A single group keeps the bits of its one reading in words[0], so they must be read before
    // the words are cleared.
    const double first = std::bit_cast<double>(group.words[0]);
    group.key &= ~MeanGroup::kSingle;
    group.words = {};
    // add_exactly counts the reading again, which brings this back to 1.
    group.count = 0;
    add_exactly(group, first, wide);
}

}  // namespace

void add_to_group_with_sum(MeanGroup& group, double value, WideSums& wide) {
    // Has to come first: add_exactly would otherwise take the bits of a single reading for a
    // narrow sum.
    give_sum(group, wide);
    add_exactly(group, value, wide);
}

// A wide `given` must have its index in this same `wide`; a sum held in another list has to go
// through move_wide_sum first.
void merge_groups(MeanGroup& into, const MeanGroup& given, WideSums& wide) {
    give_sum(into, wide);
    // A copy, because turning it into a sum or widening it changes its key and words.
    MeanGroup from = given;
    give_sum(from, wide);
    into.count += from.count;
    if (!into.wide() && !from.wide()) {
        add_words(into.words, from.words);  // each below 2^159: their sum fits
        return;
    }
    // Both groups are widened before any reference into `wide` is taken, since widening appends to
    // it.
    if (!into.wide()) widen(into, wide);
    if (!from.wide()) widen(from, wide);
    WideSum& sum = wide[static_cast<std::size_t>(into.words[0])];
    const WideSum& added = wide[static_cast<std::size_t>(from.words[0])];
    add_words(sum.words, added.words);
    sum.nan = sum.nan || added.nan;
    sum.plus_infinity = sum.plus_infinity || added.plus_infinity;
    sum.minus_infinity = sum.minus_infinity || added.minus_infinity;
}

void move_wide_sum(MeanGroup& group, const WideSums& from, WideSums& to) {
    if (!group.wide()) return;
    to.push_back(from[static_cast<std::size_t>(group.words[0])]);
    // Here the entry is already appended, so its index is the size less one.
    group.words[0] = static_cast<std::uint64_t>(to.size() - 1);
}

double group_mean(const MeanGroup& group, const WideSums& wide) {
    if (group.single()) {  // its value, but for a zero, which has no sign as a sum
        const double value = std::bit_cast<double>(group.words[0]);
        // -0.0 compares equal to 0.0 and comes back as +0, the same zero that `rounded` gives for
        // an exact sum of 0.
        return value == 0.0 ? 0.0 : value;
    }
    double sum = 0.0;
    if (!group.wide()) {
        sum = rounded(group.words, kNarrowUnit);
    } else {
        const WideSum& held = wide[static_cast<std::size_t>(group.words[0])];
        // Infinities of both signs give NaN, as adding them directly would.
        if (held.nan || (held.plus_infinity && held.minus_infinity)) {
            sum = std::numeric_limits<double>::quiet_NaN();
        } else if (held.plus_infinity || held.minus_infinity) {
            sum = held.plus_infinity ? std::numeric_limits<double>::infinity()
                                     : -std::numeric_limits<double>::infinity();
        } else {
            sum = rounded(held.words, kWideUnit);
        }
    }
    // The sum was rounded once as a whole, so the order of the readings can't change the mean; the
    // division rounds once more. The group needs at least one value.
    return sum / static_cast<double>(group.count);
}

// Keeps the groups in ascending order of key, one per key. The two ends are tried first, so dates
// that come in order need no search. Use the reference before the next call, which may insert a
// group.
MeanGroup& HeldGroups::group_of(std::int32_t key) {
    if (groups_.empty() || groups_.back().group_key() < key) {
        groups_.push_back(empty_group(key));
        return groups_.back();
    }
    if (groups_.front().group_key() > key) {
        groups_.push_front(empty_group(key));
        return groups_.front();
    }
    // The key now lies between the first and the last, so the search always stops at an existing
    // group and `at` can be read.
    auto at = std::lower_bound(
        groups_.begin(), groups_.end(), key,
        [](const MeanGroup& group, std::int32_t wanted) { return group.group_key() < wanted; });
    if (at->group_key() != key) at = groups_.insert(at, empty_group(key));
    return *at;
}

MeanGroup& HeldGroups::add(std::int32_t key, double value, WideSums& wide) {
    MeanGroup& group = group_of(key);
    add_to_group(group, value, wide);
    return group;
}

void HeldGroups::take(const MeanGroup& group, WideSums& wide) {
    merge_groups(group_of(group.group_key()), group, wide);
}

}  // namespace knotpeg
