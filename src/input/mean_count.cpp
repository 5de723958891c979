// The count of -mittel.
#include "knotpeg/input/mean_count.hpp"

#include <algorithm>
#include <cmath>

namespace knotpeg {

namespace {

// The characters a group's line takes before its line end: its date and its mean's field,
// which for a group of one reading is that reading's (`single_field`, when known).
std::int64_t group_text_bytes(const MeasuringPointTable& table, const MeanGroup& group,
                              const WideSums& wide, std::size_t single_field = 0) {
    // A `single_field` of 0 means the width is not known; it is then measured from the mean, as it
    // is for a group of several readings.
    const std::size_t field = group.count == 1 && single_field != 0
                                  ? single_field
                                  : table.reading_room.mean_field_length(group_mean(group, wide));
    return static_cast<std::int64_t>(kGroupDateLength + field);
}

}  // namespace

// The group itself is left as it was, so the caller must clear or replace it afterwards, or it
// would be counted a second time.
void close_group(const MeasuringPointTable& table, MeasuringPoint& point, const MeanGroup& group,
                 std::size_t single_field) {
    ++point.means.groups;
    point.text_bytes += group_text_bytes(table, group, table.wide_sums, single_field);
}

// Each call counts for the point, but the table keeps one example for all points: the first noted
// stays.
void note_unreadable_date(MeasuringPointTable& table, MeasuringPoint& point,
                          std::string_view written_date) {
    ++point.means.unreadable;
    if (!table.first_unreadable_date) {
        table.first_unreadable_date = MeasuringPointTable::UnreadableDate{
            std::string(written_name(point)), std::string(written_date)};
    }
}

void begin_mean_count(MeasuringPoint& point) {
    point.means = PointMeans{};
    point.means.averaged = true;
    point.means.readings_as_lines = true;  // until a reading says otherwise
}

// The test for `held_laid_out` has to come first: laying out sets `held` to -1, which is no index
// into `held_means`. Such a point is left to the second reading.
void hold_reading(MeasuringPointTable& table, MeasuringPoint& point, std::int32_t key,
                  double value) {
    PointMeans& means = point.means;
    if (means.held_laid_out) {  // it came back after another point
        means.lay_out_again = true;
        return;
    }
    table.held_means[static_cast<std::size_t>(means.held)]->add(key, value, table.wide_sums);
}

// Turns a point from counting group by group to holding all its groups, when a reading's date goes
// back. That works only while the open group is the sole one so far; it moves into the new held
// groups, and the reading is added after it.
void start_holding(MeasuringPointTable& table, MeasuringPoint& point, std::int32_t key,
                   double value) {
    PointMeans& means = point.means;
    means.dates_go_back = true;
    means.readings_as_lines = false;
    if (means.groups > 0 || means.first.count > 0) {  // a group done with may be met again
        means.lay_out_again = true;
        return;
    }
    // The size before the entry is added is the new entry's index.
    means.held = static_cast<std::int32_t>(table.held_means.size());
    auto& held = table.held_means.emplace_back(std::make_unique<HeldGroups>());
    held->take(means.open, table.wide_sums);
    means.open = MeanGroup{};
    held->add(key, value, table.wide_sums);
}

// Does nothing for a point that holds no groups, so it can be called for any point and more than
// once. The groups are freed but their emptied slot stays in `held_means`, since other points
// refer to their own slots by index.
void lay_out_held_point(MeasuringPointTable& table, MeasuringPoint& point) {
    PointMeans& means = point.means;
    if (means.held < 0) return;
    auto& held = table.held_means[static_cast<std::size_t>(means.held)];
    lay_out_held_means(table, point, *held, table.wide_sums);
    held.reset();
    means.held = -1;
    means.held_laid_out = true;
}

// Finishes the count once the last line is read, and returns whether some point needs the second
// reading. A point ends in one of three ways: its held groups are laid out, it is left for that
// reading, or its first and open groups, still uncounted, are closed here.
bool close_mean_counts(MeasuringPointTable& table) {
    bool any_going_back = false;
    for (MeasuringPoint& point : table.points) {
        PointMeans& means = point.means;
        lay_out_held_point(table, point);
        if (means.lay_out_again) {
            any_going_back = true;
        } else if (!means.dates_go_back) {
            if (means.first.count > 0) close_group(table, point, means.first, means.first_field);
            if (means.open.count > 0) close_group(table, point, means.open, means.open_field);
        }
        means.open = MeanGroup{};
        means.first = MeanGroup{};
    }
    // Cleared only after the loop, because measuring a group's mean may need its wide sum.
    table.wide_sums.clear();
    table.held_means.clear();
    return any_going_back;
}

namespace {

// The groups a part of the count kept of a point whose groups are all still open: its first and
// its open one, or those it holds. False where one was done with, or laid out.
bool open_groups_of(const MeasuringPointTable& table, const PointMeans& means,
                    std::vector<MeanGroup>& groups) {
    if (means.held >= 0) {
        const HeldGroups& held = *table.held_means[static_cast<std::size_t>(means.held)];
        groups.assign(held.groups().begin(), held.groups().end());
        return true;
    }
    // Of a group already closed or laid out only the count and the characters remain, not its sum,
    // so it could not take further readings.
    if (means.held_laid_out || means.groups > 0) return false;
    for (const MeanGroup* group : {&means.first, &means.open}) {
        if (group->count > 0) groups.push_back(*group);
    }
    return true;
}

// Joins where either part holds the point's groups: into one set of held groups, or, where a
// part was done with a group, for the second reading to lay out.
void join_held_means(MeasuringPointTable& table, MeasuringPoint& joined,
                     const MeasuringPointTable& later, const PointMeans& from) {
    PointMeans& into = joined.means;
    into.dates_go_back = true;
    into.readings_as_lines = false;
    std::vector<MeanGroup> earlier_groups;
    std::vector<MeanGroup> later_groups;
    if (!open_groups_of(table, into, earlier_groups) ||
        !open_groups_of(later, from, later_groups)) {
        // What was held is of no more use: the second reading collects the point's groups anew,
        // and laying them out restarts its group count and characters from 0.
        if (into.held >= 0) table.held_means[static_cast<std::size_t>(into.held)].reset();
        into.held = -1;
        into.lay_out_again = true;
        return;
    }
    if (into.held < 0) {
        into.held = static_cast<std::int32_t>(table.held_means.size());
        auto& held = table.held_means.emplace_back(std::make_unique<HeldGroups>());
        for (const MeanGroup& group : earlier_groups)
            held->take(group, table.wide_sums);
        into.first = MeanGroup{};
        into.open = MeanGroup{};
    }
    HeldGroups& held = *table.held_means[static_cast<std::size_t>(into.held)];
    // Copied because `later` is const. The group's wide sum must be in this table's sums before
    // `take` looks for it there.
    for (MeanGroup group : later_groups) {
        move_wide_sum(group, later.wide_sums, table.wide_sums);
        held.take(group, table.wide_sums);
    }
}

}  // namespace

void join_later_means(MeasuringPointTable& table, MeasuringPoint& joined,
                      const MeasuringPointTable& later, const MeasuringPoint& point) {
    PointMeans& into = joined.means;
    // Read before `averaged` is set: a point the earlier part did not count has no say in whether
    // the readings can stand as lines, so the later part alone decides.
    const bool earlier_counted = into.averaged;
    into.averaged = true;
    into.unreadable += point.means.unreadable;
    const bool both_as_lines =
        (into.readings_as_lines || !earlier_counted) && point.means.readings_as_lines;
    into.readings_as_lines = both_as_lines;
    if (into.lay_out_again || point.means.lay_out_again) {
        into.lay_out_again = true;
        into.dates_go_back = true;
        into.readings_as_lines = false;
        return;
    }
    const bool earlier_has_any = into.open.count > 0 || into.first.count > 0 || into.groups > 0 ||
                                 into.held >= 0 || into.held_laid_out;
    if (!earlier_has_any) {  // the later part's groups as they stand
        // This is already the sum of both parts, which the assignment would overwrite: with 2
        // unreadable dates before and 3 later, 5 has to survive, not 3.
        const std::int32_t unreadable = into.unreadable;
        into = point.means;
        into.unreadable = unreadable;
        into.readings_as_lines = both_as_lines;
        move_wide_sum(into.first, later.wide_sums, table.wide_sums);
        move_wide_sum(into.open, later.wide_sums, table.wide_sums);
        if (into.held >= 0) {
            HeldGroups held;
            for (MeanGroup group :
                 later.held_means[static_cast<std::size_t>(into.held)]->groups()) {
                move_wide_sum(group, later.wide_sums, table.wide_sums);
                held.take(group, table.wide_sums);
            }
            // Until here `held` is an index into the later table's `held_means`; from here on it
            // is one into this table's.
            into.held = static_cast<std::int32_t>(table.held_means.size());
            table.held_means.push_back(std::make_unique<HeldGroups>(std::move(held)));
        }
        joined.text_bytes += point.text_bytes;
        return;
    }
    if (into.dates_go_back || point.means.dates_go_back) {
        join_held_means(table, joined, later, point.means);
        return;
    }
    PointMeans from = point.means;
    move_wide_sum(from.first, later.wide_sums, table.wide_sums);
    move_wide_sum(from.open, later.wide_sums, table.wide_sums);
    if (from.open.count == 0) return;  // the later part has no group of it
    // The later part's earliest group meets the earlier part's latest.
    const bool later_first_held = from.first.count > 0;
    MeanGroup& later_first = later_first_held ? from.first : from.open;
    const std::uint16_t later_first_field = later_first_held ? from.first_field : from.open_field;
    // A later part that begins before the earlier part's open group means dates going back. The
    // untouched `point.means` is passed on, not `from`, whose wide sums were already moved to this
    // table while `join_held_means` moves them itself.
    if (later_first.group_key() < into.open.group_key()) {
        join_held_means(table, joined, later, point.means);
        return;
    }
    if (into.first.count > 0) {
        close_group(table, joined, into.first, into.first_field);
        into.first = MeanGroup{};
    }
    // A group split between the parts becomes one, as when a month's readings lie on both sides of
    // the cut. It stays open if the later part has no other group; otherwise it is closed, with
    // field 0 because it holds readings of both parts.
    if (later_first.group_key() == into.open.group_key()) {
        into.readings_as_lines = false;
        merge_groups(into.open, later_first, table.wide_sums);
        if (later_first_held) {
            close_group(table, joined, into.open, 0);
            into.open = from.open;
            into.open_field = from.open_field;
        }
    } else {
        close_group(table, joined, into.open, into.open_field);
        if (later_first_held) close_group(table, joined, later_first, later_first_field);
        into.open = from.open;
        into.open_field = from.open_field;
    }
    // Adds the groups the later part closed itself. Say the earlier part closed 3 and the later 2,
    // and both have a first and an open group: 3 + 2 + 1 + 2 gives 8, and the group still open
    // makes 9 at the end. Had the two parts shared a group, it would be 8.
    into.groups += from.groups;
    joined.text_bytes += point.text_bytes;
}

// Starts from 0, so the result replaces whatever an earlier count left in the point.
void lay_out_held_means(const MeasuringPointTable& table, MeasuringPoint& point,
                        const HeldGroups& held, const WideSums& wide) {
    point.means.groups = 0;
    point.text_bytes = 0;
    for (const MeanGroup& group : held.groups()) {
        ++point.means.groups;
        point.text_bytes += group_text_bytes(table, group, wide);
    }
}

// Must follow the storing of the reading, as `reading_count - 1` is taken for its index. An entry
// is made only where cutting the date changes its group. Entries come in rising order of index,
// which the binary search in `kept_group_key` relies on.
void note_kept_date_as_written(MeasuringPointTable& table, MeasuringPoint& point,
                               std::string_view written_date) {
    const std::int32_t as_written = mean_group_key(written_date, table.mean_period);
    // Noted here, in file order, with the date as written.
    if (as_written == 0 && !table.first_unreadable_date) {
        table.first_unreadable_date = MeasuringPointTable::UnreadableDate{
            std::string(written_name(point)), std::string(written_date)};
    }
    if (written_date.size() <= kMaxDateLength) return;
    const std::int32_t as_stored = mean_group_key(stored_date(written_date), table.mean_period);
    if (as_written != as_stored) {
        point.mean_keys_as_written.emplace_back(point.reading_count - 1, as_written);
    }
}

std::int32_t kept_group_key(const MeasuringPointTable& table, const MeasuringPoint& point,
                            std::int32_t k, std::string_view date) {
    const auto& written = point.mean_keys_as_written;
    if (!written.empty()) {
        // Finds the first entry not below `k`, which need not be `k` itself: with entries for 4
        // and 9, asking for 5 lands on 9, and the key then comes from the kept date.
        const auto at = std::lower_bound(written.begin(), written.end(), k,
                                         [](const std::pair<std::int32_t, std::int32_t>& entry,
                                            std::int32_t wanted) { return entry.first < wanted; });
        if (at != written.end() && at->first == k) return at->second;
    }
    return mean_group_key(date, table.mean_period);
}

void count_means_of_kept_readings(MeasuringPointTable& table) {
    for (MeasuringPoint& point : table.points) {
        begin_mean_count(point);
        point.means.readings_as_lines = false;  // the lines are written from the means' doubles
        point.text_bytes = 0;
        HeldGroups held;
        WideSums wide;
        // Runs on across the spans and past unreadable dates, because the keys noted as written
        // are found by the reading's index within the point, not within a span.
        std::int32_t reading = 0;
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count; ++k, ++reading) {
                const std::string_view date = date_text(span.dates[k]);
                const std::int32_t key = kept_group_key(table, point, reading, date);
                if (key == 0) {
                    note_unreadable_date(table, point, date);
                    continue;
                }
                // Compared before the reading is added, while the last group is still that of the
                // readings before it.
                if (!held.empty() && key < held.groups().back().group_key()) {
                    point.means.dates_go_back = true;
                }
                held.add(key, span.values[k], wide);
            }
        }
        // Also done when no date was readable, which leaves the point with 0 groups and 0
        // characters. `wide` belongs to this point alone and must last until here.
        lay_out_held_means(table, point, held, wide);
    }
}

}  // namespace knotpeg
