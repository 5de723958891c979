// The time-series file and the batch list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/core/reading_room.hpp"
#include "knotpeg/pass/readings_sink.hpp"
#include "knotpeg/platform/files.hpp"

namespace knotpeg {

struct WriteResult {
    bool time_series_written = true;
    bool batch_list_written = true;
    // False when the readings read again did not match what was counted before.
    bool readings_matched = true;
    bool ok() const { return time_series_written && batch_list_written && readings_matched; }
};

// What a reading takes in the time series beside its stored date and line end: its value field.
// The counting pass adds it up for each point, so that the blocks can be placed.
ReadingRoom time_series_room();

// Which points the time series and the batch list hold: the usable ones.
std::vector<char> points_written(const MeasuringPointTable& table);

// Writes the batch list, a node line per usable point, and closes it; false when it could not be
// written whole.
bool write_batch_list(const MeasuringPointTable& table, std::int32_t node_offset, File file);

// The time series, fed by the writing pass: the header, a block per usable point (an empty line,
// its node line, its reading lines), the trailer. Closes its file at the pass's end. A pass in two
// halves it takes only into a regular file, each half writing its blocks at their place; fed in
// file order, points interleaved, it puts each line at its point's place, known from the counted
// readings.
class TimeSeriesSink final : public ReadingsSink {
  public:
    TimeSeriesSink(const MeasuringPointTable& table, std::int32_t node_offset, File file);
    ~TimeSeriesSink() override;
    bool takes_halves() const override;
    void begin(const PassPlan& plan) override;
    SinkWorker* worker() override;
    ReadingsConsumer& whole(bool worker_alongside) override;
    HalfConsumers halves() override;
    void end(bool readings_matched) override;
    // After the pass: whether the file was written and closed without error.
    bool written() const;
    // After the pass: whether every block got exactly the bytes the count laid out for it (it
    // did not, where the readings changed since they were counted).
    bool as_counted() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes `text` to `file`; false when it could not be written whole.
bool write_all(std::FILE* file, std::string_view text);

}  // namespace knotpeg
