// The count of -mittel.
#include "knotpeg/input/mean_count.hpp"

#include <algorithm>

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

void note_unreadable(MeasuringPointTable& table, MeasuringPoint& point,
                     std::string_view written_date) {
    ++point.means.unreadable;
    if (!table.first_unreadable_date) {
        table.first_unreadable_date = MeasuringPointTable::UnreadableDate{
            std::string(written_name(point)), std::string(written_date)};
    }
}

}  // namespace

void begin_mean_count(MeasuringPoint& point) {
    point.means = PointMeans{};
    point.means.averaged = true;
}

void count_reading_mean(MeasuringPointTable& table, MeasuringPoint& point,
                        std::string_view written_date, double value, std::size_t field) {
    PointMeans& means = point.means;
    const std::int32_t key = mean_group_key(written_date, table.mean_period);
    if (key == 0) {
        note_unreadable(table, point, written_date);
        return;
    }
    if (means.dates_go_back) return;  // laid out again later
    MeanGroup& open = means.open;
    if (open.count > 0 && key != open.group_key()) {
        if (key < open.group_key()) {
            means.dates_go_back = true;
            return;
        }
        ++means.groups;
        point.text_bytes += group_text_bytes(table, open, table.wide_sums, means.open_field);
        open = empty_group(key);
    }
    if (open.count == 0) {
        open = empty_group(key);
        means.open_field = static_cast<std::uint16_t>(field);
    }
    add_to_group(open, value, table.wide_sums);
}

bool close_mean_counts(MeasuringPointTable& table) {
    bool any_going_back = false;
    for (MeasuringPoint& point : table.points) {
        PointMeans& means = point.means;
        if (means.dates_go_back) {
            any_going_back = true;
        } else if (means.open.count > 0) {
            ++means.groups;
            point.text_bytes +=
                group_text_bytes(table, means.open, table.wide_sums, means.open_field);
        }
        means.open = MeanGroup{};
    }
    table.wide_sums.clear();
    return any_going_back;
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
        point.text_bytes = 0;
        HeldGroups held;
        WideSums wide;
        std::int32_t reading = 0;
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count; ++k, ++reading) {
                const std::string_view date = date_text(span.dates[k]);
                const std::int32_t key = kept_group_key(table, point, reading, date);
                if (key == 0) {
                    note_unreadable(table, point, date);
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
