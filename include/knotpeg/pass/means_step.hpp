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
    // `written` gets the means in place of the readings; the step runs as it does.
    MeansStep(const MeasuringPointTable& table, ReadingsSink& written);
    ~MeansStep() override;
    bool reads_values() const override { return true; }
    bool takes_halves() const override { return written_.takes_halves(); }
    void begin(const PassPlan& plan) override { written_.begin(plan); }
    SinkWorker* worker() override { return written_.worker(); }
    ReadingsConsumer& whole(bool worker_alongside) override;
    HalfConsumers halves() override;
    void end(bool readings_matched) override { written_.end(readings_matched); }

    // A point's groups as the pass meets its readings; a point is met by one part of the pass.
    struct PointGroups {
        MeanGroup open;                    // the latest day's, while the days go on
        std::unique_ptr<HeldGroups> held;  // every group, where the dates go back
        std::int64_t readings_met = 0;
        std::int64_t lines_written = 0;
        // The open group's first reading as hundredths, when it is a short decimal: a group of
        // one such reading writes its line from the digits, as the time series writes a reading.
        std::int32_t first_hundredths = 0;
        bool first_short = false;
    };
    class Averaging;

  private:
    const MeasuringPointTable& table_;
    ReadingsSink& written_;
    std::vector<PointGroups> points_;
    std::unique_ptr<Averaging> whole_;
    std::unique_ptr<Averaging> earlier_;
    std::unique_ptr<Averaging> later_;
};

}  // namespace knotpeg
