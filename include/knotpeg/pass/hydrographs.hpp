// The hydrographs of the check view: each written point's readings as the vertices of its line,
// gathered in the writing pass. A point with more readings than its share is cut into buckets of
// nearly equal size, each of which keeps its lowest and its highest reading, so that no extreme
// is lost, and the curve keeps its first and last reading; the vertices of all points together
// stay bounded.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/pass/reading_batches.hpp"
#include "knotpeg/platform/large_memory.hpp"

namespace knotpeg {

inline constexpr std::int64_t kMostVerticesInAll = 2'000'000;
inline constexpr std::int64_t kMostVerticesPerPoint = 2'000;

struct HydrographVertex {
    double value = 0.0;
    std::int32_t reading = 0;  // its index among the point's readings
    std::int32_t day = 0;      // as calendar_day gives it; 0 for a date that cannot be read
};

struct Hydrographs {
    // Per point in table order, where its vertices start, and after the last point the end.
    std::vector<std::int64_t> starts;
    // Up to 32 MB, all touched while the pass runs: huge pages make that first touch cheap.
    LargeVector<HydrographVertex> vertices;

    std::span<const HydrographVertex> of(std::size_t point) const {
        const auto start = static_cast<std::size_t>(starts[point]);
        return {vertices.data() + start, static_cast<std::size_t>(starts[point + 1]) - start};
    }
};

// Each written point's share of the vertices: an equal part of kMostVerticesInAll, at most
// kMostVerticesPerPoint.
std::int64_t vertex_share(std::int64_t written_points);

// The number of buckets a point of `readings` readings is cut into with `share` vertices; 0
// when it keeps every reading as a vertex.
std::int64_t bucket_count(std::int64_t readings, std::int64_t share);

// Gathers the vertices of the points `wanted` from the readings handed to it. Each point's state
// and vertices are its own: two threads may hand it the batches of different points at once.
class HydrographVertices final : public ReadingsConsumer {
  public:
    // With `of_means`, the vertices of the means a MeansStep hands on, a line each; otherwise of
    // the readings, whose dates are read in the forms -mittel reads where it is given.
    HydrographVertices(const MeasuringPointTable& table, const std::vector<char>& wanted,
                       bool of_means = false);
    void take(const ReadingBatch& batch) override;
    void all_points_done() override {}
    Hydrographs hydrographs() &&;

  private:
    // A reading that may be its bucket's lowest or highest.
    struct Candidate {
        double value = 0.0;
        std::int32_t reading = -1;  // none yet
        std::uint8_t date_length = 0;
        std::array<char, 10> date{};
    };
    struct Point {
        std::int64_t readings = 0;
        std::int64_t buckets = 0;
        std::int64_t bucket = 0;      // the bucket being filled
        std::int64_t bucket_end = 0;  // the reading after it
        std::int64_t filled = 0;      // vertices written so far
        Candidate lowest;
        Candidate highest;
        Candidate opening;  // the first reading
        Candidate closing;  // the last reading
    };
    void take_bucketed(Point& point, std::size_t index, const ReadingBatch& batch);
    void close_bucket(Point& point, std::size_t index);
    void emit(Point& point, std::size_t index, double value, std::int32_t reading,
              std::string_view date);

    std::vector<Point> points_;
    Hydrographs hydrographs_;
    DateForms date_forms_;
};

}  // namespace knotpeg
