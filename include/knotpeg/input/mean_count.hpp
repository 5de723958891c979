// The count of -mittel: each point's groups, and the characters their lines take in the time
// series, so that the writing pass can place the blocks before it computes a mean. The count adds
// a point's readings to its group of the latest day while the days go on; a point whose days go
// back is laid out again by a pass that holds its groups (lay_out_held_means).
#pragma once

#include <string_view>

#include "knotpeg/core/day_means.hpp"
#include "knotpeg/core/measuring_point_table.hpp"

namespace knotpeg {

// Marks every point of the table as averaged, before its readings are counted.
void begin_mean_count(MeasuringPoint& point);
// Counts a reading of `point` with its date as written, its value and the field it takes in
// the time series.
void count_reading_mean(MeasuringPointTable& table, MeasuringPoint& point,
                        std::string_view written_date, double value, std::size_t field);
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
