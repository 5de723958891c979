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
    const std::size_t field = group.count == 1 && single_field != 0
                                  ? single_field
                                  : table.reading_room.mean_field_length(group_mean(group, wide));
    return static_cast<std::int64_t>(kGroupDateLength + field);
}

}  // namespace

void close_group(const MeasuringPointTable& table, MeasuringPoint& point, const MeanGroup& group,
                 std::size_t single_field) {
    ++point.means.groups;
    point.text_bytes += group_text_bytes(table, group, table.wide_sums, single_field);
}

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

bool close_mean_counts(MeasuringPointTable& table) {
    bool any_going_back = false;
    for (MeasuringPoint& point : table.points) {
        PointMeans& means = point.means;
        if (means.dates_go_back) {
            any_going_back = true;
        } else {
            if (means.first.count > 0) close_group(table, point, means.first, means.first_field);
            if (means.open.count > 0) close_group(table, point, means.open, means.open_field);
        }
        means.open = MeanGroup{};
        means.first = MeanGroup{};
    }
    table.wide_sums.clear();
    return any_going_back;
}

void join_later_means(MeasuringPointTable& table, MeasuringPoint& joined,
                      const MeasuringPointTable& later, const MeasuringPoint& point) {
    PointMeans& into = joined.means;
    PointMeans from = point.means;
    const bool both_as_lines = (into.readings_as_lines || !into.averaged) && from.readings_as_lines;
    move_wide_sum(from.first, later.wide_sums, table.wide_sums);
    move_wide_sum(from.open, later.wide_sums, table.wide_sums);
    into.averaged = into.averaged || from.averaged;
    into.unreadable += from.unreadable;
    into.readings_as_lines = both_as_lines;
    const bool later_has_groups = from.open.count > 0;
    const bool earlier_has_groups = into.open.count > 0;
    if (into.dates_go_back || from.dates_go_back || !later_has_groups) {
        into.dates_go_back = into.dates_go_back || from.dates_go_back;
        into.readings_as_lines = into.readings_as_lines && !into.dates_go_back;
        return;
    }
    if (!earlier_has_groups) {  // the later part's groups as they stand
        const std::int32_t unreadable = into.unreadable;
        into = from;
        into.unreadable = unreadable;
        into.readings_as_lines = both_as_lines;
        joined.text_bytes += point.text_bytes;
        return;
    }
    // The later part's earliest group meets the earlier part's latest.
    const bool later_first_held = from.first.count > 0;
    MeanGroup& later_first = later_first_held ? from.first : from.open;
    const std::uint16_t later_first_field = later_first_held ? from.first_field : from.open_field;
    if (later_first.group_key() < into.open.group_key()) {
        into.dates_go_back = true;
        into.readings_as_lines = false;
        return;
    }
    if (into.first.count > 0) {
        close_group(table, joined, into.first, into.first_field);
        into.first = MeanGroup{};
    }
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
    into.groups += from.groups;
    joined.text_bytes += point.text_bytes;
}

void lay_out_held_means(const MeasuringPointTable& table, MeasuringPoint& point,
                        const HeldGroups& held, const WideSums& wide) {
    point.means.groups = 0;
    point.text_bytes = 0;
    for (const MeanGroup& group : held.groups()) {
        ++point.means.groups;
        point.text_bytes += group_text_bytes(table, group, wide);
    }
}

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
        std::int32_t reading = 0;
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count; ++k, ++reading) {
                const std::string_view date = date_text(span.dates[k]);
                const std::int32_t key = kept_group_key(table, point, reading, date);
                if (key == 0) {
                    note_unreadable_date(table, point, date);
                    continue;
                }
                if (!held.empty() && key < held.groups().back().group_key()) {
                    point.means.dates_go_back = true;
                }
                held.add(key, span.values[k], wide);
            }
        }
        lay_out_held_means(table, point, held, wide);
    }
}

}  // namespace knotpeg
