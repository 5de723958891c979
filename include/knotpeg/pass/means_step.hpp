// With -mittel: a step between the writing pass and the time series that turns each point's
// readings into its daily or monthly means, one line per group in ascending date order. A point
// whose dates only go on hands out each group once the next day begins; one whose dates go back
// holds its groups until its last reading.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "knotpeg/core/day_means.hpp"
#include "knotpeg/core/measuring_point_table.hpp"
#include "knotpeg/pass/readings_sink.hpp"

namespace knotpeg {

class MeansStep final : public ReadingsSink {
  public:
    // Each of `written` gets the means in place of the readings, in the order of the list; the
    // step runs as they do.
    MeansStep(const MeasuringPointTable& table, std::vector<ReadingsSink*> written);
    ~MeansStep() override;
    bool reads_values() const override { return true; }
    bool takes_halves() const override;
    void begin(const PassPlan& plan) override;
    SinkWorker* worker() override;
    ReadingsConsumer& whole(bool worker_alongside) override;
    HalfConsumers halves() override;
    void end(bool readings_matched) override;

    // A point's groups as the pass meets its readings; a point is met by one part of the pass.
    struct PointGroups {
        MeanGroup open;                    // the latest day's, while the days go on
        std::unique_ptr<HeldGroups> held;  // every group, where the dates go back
        std::int64_t readings_met = 0;
        std::int64_t lines_written = 0;
    };
    class Averaging;

  private:
    const MeasuringPointTable& table_;
    std::vector<ReadingsSink*> written_;
    SinkWorker* worker_ = nullptr;  // the one the pass runs, of the first sink that has one
    std::vector<PointGroups> points_;
    std::unique_ptr<Averaging> whole_;
    std::unique_ptr<Averaging> earlier_;
    std::unique_ptr<Averaging> later_;
};

}  // namespace knotpeg
