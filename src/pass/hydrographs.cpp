#include "knotpeg/pass/hydrographs.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "knotpeg/pass/date_checks.hpp"

namespace knotpeg {

std::int64_t vertex_share(std::int64_t written_points) {
    if (written_points <= 0) return kMostVerticesPerPoint;
    return std::min(kMostVerticesPerPoint, kMostVerticesInAll / written_points);
}

std::int64_t bucket_count(std::int64_t readings, std::int64_t share) {
    // Two of the share are the first and the last reading, which every curve keeps.
    return readings > share ? std::max<std::int64_t>(1, (share - 2) / 2) : 0;
}

namespace {

// The first reading of bucket `bucket` of `buckets` over `readings` readings: the buckets' sizes
// differ by at most one.
std::int64_t bucket_start(std::int64_t bucket, std::int64_t buckets, std::int64_t readings) {
    return bucket * readings / buckets;
}

// The first lowest and the first highest of value(i) for i in [begin, end), which is not empty:
// compared in registers.
template <typename Value>
std::pair<std::size_t, std::size_t> first_extremes(std::size_t begin, std::size_t end,
                                                   Value&& value) {
    std::size_t low = begin;
    std::size_t high = begin;
    auto low_value = value(begin);
    auto high_value = low_value;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const auto candidate = value(i);
        if (candidate < low_value) {
            low_value = candidate;
            low = i;
        }
        if (candidate > high_value) {
            high_value = candidate;
            high = i;
        }
    }
    return {low, high};
}

// The same for whole hundredths: their lowest and highest first, in a loop without branches that
// the compiler runs on several at once, then where each stands first.
std::pair<std::size_t, std::size_t> first_extremes(std::size_t begin, std::size_t end,
                                                   std::span<const std::int32_t> hundredths) {
    const std::int32_t* const first = hundredths.data() + begin;
    const std::int32_t* const last = hundredths.data() + end;
    std::int32_t low_value = *first;
    std::int32_t high_value = *first;
    // Written as selections: std::min and std::max here keep the compiler from it.
    for (const std::int32_t* at = first; at != last; ++at) {
        const std::int32_t value = *at;
        low_value = value < low_value ? value : low_value;
        high_value = value > high_value ? value : high_value;
    }
    return {begin + static_cast<std::size_t>(std::find(first, last, low_value) - first),
            begin + static_cast<std::size_t>(std::find(first, last, high_value) - first)};
}

}  // namespace

HydrographVertices::HydrographVertices(const MeasuringPointTable& table,
                                       const std::vector<char>& wanted, bool of_means)
    : points_(table.points.size()),
      date_forms_(table.mean_period != MeanPeriod::kNone ? DateForms::kWithTimeOfDay
                                                         : DateForms::kDayMonthYear) {
    const auto written = static_cast<std::int64_t>(std::count(wanted.begin(), wanted.end(), 1));
    const std::int64_t share = vertex_share(written);
    hydrographs_.starts.assign(table.points.size() + 1, 0);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        hydrographs_.starts[i] = total;
        if (!wanted[i]) continue;
        Point& point = points_[i];
        point.readings =
            of_means ? time_series_lines(table.points[i]) : table.points[i].reading_count;
        point.buckets = bucket_count(point.readings, share);
        point.bucket_end =
            point.buckets > 0 ? bucket_start(1, point.buckets, point.readings) : point.readings;
        total += point.buckets > 0 ? 2 * point.buckets + 2 : point.readings;
    }
    hydrographs_.starts.back() = total;
    // A place left unused holds no reading.
    hydrographs_.vertices.resize(static_cast<std::size_t>(total), HydrographVertex{0.0, -1, 0});
}

void HydrographVertices::emit(Point& point, std::size_t index, double value, std::int32_t reading,
                              std::string_view date) {
    const auto at = static_cast<std::size_t>(hydrographs_.starts[index] + point.filled++);
    if (at >= static_cast<std::size_t>(hydrographs_.starts[index + 1])) return;  // never: counted
    hydrographs_.vertices[at] = {value, reading, parse_calendar_date(date, date_forms_).key};
}

void HydrographVertices::close_bucket(Point& point, std::size_t index) {
    const Candidate& low = point.lowest;
    const Candidate& high = point.highest;
    const Candidate& first = low.reading <= high.reading ? low : high;
    const Candidate& second = low.reading <= high.reading ? high : low;
    // A vertex, or its place left unused where the reading is one already.
    const auto emit_unless = [&](const Candidate& vertex, bool already) {
        if (already) {
            ++point.filled;
        } else {
            emit(point, index, vertex.value, vertex.reading,
                 {vertex.date.data(), vertex.date_length});
        }
    };
    // The curve's first and last reading, so that its ends are where the readings' are.
    if (point.bucket == 0) emit_unless(point.opening, first.reading == 0);
    emit_unless(first, false);
    // A bucket whose lowest reading is its highest has the one vertex.
    emit_unless(second, second.reading == first.reading);
    if (point.bucket + 1 == point.buckets) {
        emit_unless(point.closing, point.closing.reading == second.reading ||
                                       point.closing.reading == first.reading);
    }
    point.lowest.reading = -1;
    point.highest.reading = -1;
    ++point.bucket;
    point.bucket_end = bucket_start(point.bucket + 1, point.buckets, point.readings);
}

void HydrographVertices::take_bucketed(Point& point, std::size_t index, const ReadingBatch& batch) {
    const auto keep = [](Candidate& candidate, double value, std::int64_t reading,
                         std::string_view date) {
        candidate.value = value;
        candidate.reading = static_cast<std::int32_t>(reading);
        candidate.date_length = static_cast<std::uint8_t>(std::min(date.size(), std::size_t{10}));
        std::memcpy(candidate.date.data(), date.data(), candidate.date_length);
    };
    const PointReading* const readings = batch.readings.data();
    const std::size_t count = batch.readings.size();
    if (count == 0) return;
    if (batch.first_reading == 0) {
        keep(point.opening, value_of(readings[0]), 0, readings[0].date);
    }
    if (const std::int64_t last = batch.first_reading + static_cast<std::int64_t>(count) - 1;
        last + 1 == point.readings) {
        keep(point.closing, value_of(readings[count - 1]), last, readings[count - 1].date);
    }
    std::size_t at = 0;
    while (at < count) {
        // The batch's readings in the bucket being filled: compared in registers, and only the
        // last lowest and highest of them kept with their dates.
        const std::int64_t first = batch.first_reading + static_cast<std::int64_t>(at);
        const std::size_t stop =
            at + static_cast<std::size_t>(std::min<std::int64_t>(
                     static_cast<std::int64_t>(count - at), point.bucket_end - first));
        if (point.lowest.reading < 0) {
            const double value = value_of(readings[at]);
            keep(point.lowest, value, first, readings[at].date);
            keep(point.highest, value, first, readings[at].date);
        }
        // The segment's first lowest and first highest: whole hundredths order as their values
        // do, so they are compared as they are where the batch has them; only the two extremes
        // are read as values, against the bucket's so far.
        const auto [low, high] =
            batch.hundredths.empty()
                ? first_extremes(at, stop, [&](std::size_t i) { return value_of(readings[i]); })
                : first_extremes(at, stop, batch.hundredths);
        at = stop;
        const auto reading_of = [&](std::size_t i) {
            return batch.first_reading + static_cast<std::int64_t>(i);
        };
        if (const double value = value_of(readings[low]); value < point.lowest.value) {
            keep(point.lowest, value, reading_of(low), readings[low].date);
        }
        if (const double value = value_of(readings[high]); value > point.highest.value) {
            keep(point.highest, value, reading_of(high), readings[high].date);
        }
        if (reading_of(at) == point.bucket_end) close_bucket(point, index);
    }
}

void HydrographVertices::take(const ReadingBatch& batch) {
    const auto index = static_cast<std::size_t>(batch.point);
    Point& point = points_[index];
    if (point.buckets > 0) {
        take_bucketed(point, index, batch);
        return;
    }
    std::int64_t reading = batch.first_reading;
    for (const PointReading& taken : batch.readings)
        emit(point, index, value_of(taken), static_cast<std::int32_t>(reading++), taken.date);
}

Hydrographs HydrographVertices::hydrographs() && {
    // Buckets whose lowest reading was their highest leave places unused: the rest close up, in
    // place.
    auto& vertices = hydrographs_.vertices;
    std::vector<std::int64_t>& starts = hydrographs_.starts;
    std::size_t kept = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const auto end = static_cast<std::size_t>(starts[i + 1]);
        starts[i] = static_cast<std::int64_t>(kept);
        for (; from < end; ++from) {
            if (vertices[from].reading >= 0) vertices[kept++] = vertices[from];
        }
    }
    starts.back() = static_cast<std::int64_t>(kept);
    vertices.resize(kept);
    return std::move(hydrographs_);
}

}  // namespace knotpeg
