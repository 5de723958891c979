// The count of -mittel: each point's groups, and the characters their lines take in the time
// series, so that the writing pass can place the blocks before it computes a mean. The count adds
// a point's readings to its group of the latest day while the days go on; a point whose days go
// back is laid out again by a pass that holds its groups (lay_out_held_means).
#pragma once

#include <cmath>
#include <string_view>

#include "knotpeg/core/day_means.hpp"
#include "knotpeg/core/measuring_point_table.hpp"

namespace knotpeg {

// Marks every point of the table as averaged, before its readings are counted.
void begin_mean_count(MeasuringPoint& point);
// Counts a group of `point` the count is done with: a line, and its characters (of one reading,
// `single_field` where known).
void close_group(const MeasuringPointTable& table, MeasuringPoint& point, const MeanGroup& group,
                 std::size_t single_field);
// A reading of a point whose groups are held, or were laid out from held groups.
void hold_reading(MeasuringPointTable& table, MeasuringPoint& point, std::int32_t key,
                  double value);
// A reading whose day comes before the open group's: the point's groups are held from now on
// where none was done with yet; otherwise a second reading lays it out.
void start_holding(MeasuringPointTable& table, MeasuringPoint& point, std::int32_t key,
                   double value);
// Lays out the held groups of `point`, if it has any, and lets them go.
void lay_out_held_point(MeasuringPointTable& table, MeasuringPoint& point);
// Counts a reading of `point` whose date reads as no day, noting the first of the table.
void note_unreadable_date(MeasuringPointTable& table, MeasuringPoint& point,
                          std::string_view written_date);

// Counts a reading of `point` with its date as written, its value and the field it takes in
// the time series. Runs for every reading counted: a day of one reading is counted without a
// call.
inline void count_reading_mean(MeasuringPointTable& table, MeasuringPoint& point,
                               std::string_view written_date, double value, std::size_t field) {
    PointMeans& means = point.means;
    bool canonical = false;
    const std::int32_t key = mean_group_key(written_date, table.mean_period, canonical);
    means.readings_as_lines = means.readings_as_lines && canonical &&
                              table.mean_period == MeanPeriod::kDay &&
                              !(value == 0.0 && std::signbit(value));
    if (key == 0) [[unlikely]] {
        note_unreadable_date(table, point, written_date);
        return;
    }
    if (means.lay_out_again) return;  // a second reading lays it out
    if (means.held >= 0 || means.held_laid_out) [[unlikely]] {
        hold_reading(table, point, key, value);
        return;
    }
    MeanGroup& open = means.open;
    if (open.count > 0 && key != open.group_key()) {
        if (key < open.group_key()) [[unlikely]] {
            start_holding(table, point, key, value);
            return;
        }
        if (means.groups == 0 && means.first.count == 0) [[unlikely]] {
            means.first = open;  // held open for a part counted before this one
            means.first_field = means.open_field;
        } else if (open.count == 1 && means.open_field != 0) {
            ++means.groups;
            point.text_bytes += static_cast<std::int64_t>(kGroupDateLength + means.open_field);
        } else {
            close_group(table, point, open, means.open_field);
        }
        open = MeanGroup{};
    } else if (open.count > 0) {
        means.readings_as_lines = false;  // a second reading of the day
    }
    if (open.count == 0) {
        open = empty_group(key);
        means.open_field = static_cast<std::uint16_t>(field);
    }
    add_to_group(open, value, table.wide_sums);
}
// Closes the groups the count left open; whether some point's dates go back, whose groups must
// be laid out again.
bool close_mean_counts(MeasuringPointTable& table);

// Takes into `joined`, a point of `table`, the means that a later part of the file, counted
// apart into `later`, found for `point`: its first group may continue the latest one of
// `joined`.
void join_later_means(MeasuringPointTable& table, MeasuringPoint& joined,
                      const MeasuringPointTable& later, const MeasuringPoint& point);

// The groups of one point, held in key order, laid out: its group count and the characters
// they take.
void lay_out_held_means(const MeasuringPointTable& table, MeasuringPoint& point,
                        const HeldGroups& held, const WideSums& wide);

// Notes, as a reading of the row layout is kept in the table, where its date as written reads
// as another group than its stored date: the keep loses what follows the 10 characters.
void note_kept_date_as_written(MeasuringPointTable& table, MeasuringPoint& point,
                               std::string_view written_date);
// The group key of kept reading `k` of `point`, whose stored date is `date`.
std::int32_t kept_group_key(const MeasuringPointTable& table, const MeasuringPoint& point,
                            std::int32_t k, std::string_view date);

// The means of readings kept in the table, laid out point by point.
void count_means_of_kept_readings(MeasuringPointTable& table);

}  // namespace knotpeg
