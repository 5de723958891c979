// The means of -mittel between the writing pass and the time series.
#include "knotpeg/pass/means_step.hpp"

#include <array>
#include <span>

namespace knotpeg {

// Takes a part of the pass's batches and hands on the means of their points.
class MeansStep::Averaging final : public ReadingsConsumer {
  public:
    Averaging(const MeasuringPointTable& table, std::vector<PointGroups>& points,
              ReadingsConsumer& out)
        : table_(table), points_(points), out_(out) {}

    void take(const ReadingBatch& batch) override {
        const auto index = static_cast<std::size_t>(batch.point);
        const MeasuringPoint& point = table_.points[index];
        PointGroups& groups = points_[index];
        const bool holds = point.means.dates_go_back;
        for (std::size_t i = 0; i < batch.readings.size(); ++i) {
            const PointReading& reading = batch.readings[i];
            const std::int32_t key = mean_group_key(reading.written_date, table_.mean_period);
            if (key == 0) continue;
            const double value = batch.hundredths.empty()
                                     ? value_of(reading)
                                     : static_cast<double>(batch.hundredths[i]) / 100.0;
            if (holds) {
                if (!groups.held) groups.held = std::make_unique<HeldGroups>();
                groups.held->add(key, value, wide_);
                continue;
            }
            MeanGroup& open = groups.open;
            if (open.count > 0 && key != open.group_key()) {
                hand_on(batch.point, groups, open);
                open = MeanGroup{};
            }
            if (open.count == 0) open = empty_group(key);
            add_to_group(open, value, wide_);
        }
        groups.readings_met += static_cast<std::int64_t>(batch.readings.size());
        if (groups.readings_met == point.reading_count) {  // the point's last reading
            if (groups.held) {
                for (const MeanGroup& group : groups.held->groups())
                    hand_on(batch.point, groups, group);
                groups.held.reset();
            } else if (groups.open.count > 0) {
                hand_on(batch.point, groups, groups.open);
                groups.open = MeanGroup{};
            }
        }
        flush(batch.point, groups);
    }
    void all_points_done() override { out_.all_points_done(); }

  private:
    void hand_on(std::int32_t point, PointGroups& groups, const MeanGroup& group) {
        if (used_ == lines_.size()) flush(point, groups);
        write_group_date(group.group_key(), dates_[used_]);
        const std::string_view date(dates_[used_].data(), kGroupDateLength);
        lines_[used_] = {date, date, std::nullopt, group_mean(group, wide_)};
        ++used_;
    }
    void flush(std::int32_t point, PointGroups& groups) {
        if (used_ == 0) return;
        out_.take({point, groups.lines_written, std::span(lines_).first(used_)});
        groups.lines_written += static_cast<std::int64_t>(used_);
        used_ = 0;
    }

    const MeasuringPointTable& table_;
    std::vector<PointGroups>& points_;
    ReadingsConsumer& out_;
    WideSums wide_;
    std::array<PointReading, 256> lines_;
    std::array<std::array<char, kGroupDateLength>, 256> dates_{};
    std::size_t used_ = 0;
};

MeansStep::MeansStep(const MeasuringPointTable& table, ReadingsSink& written)
    : table_(table), written_(written), points_(table.points.size()) {}

MeansStep::~MeansStep() = default;

ReadingsConsumer& MeansStep::whole(bool worker_alongside) {
    whole_ = std::make_unique<Averaging>(table_, points_, written_.whole(worker_alongside));
    return *whole_;
}

HalfConsumers MeansStep::halves() {
    const HalfConsumers written = written_.halves();
    earlier_ = std::make_unique<Averaging>(table_, points_, written.earlier);
    later_ = std::make_unique<Averaging>(table_, points_, written.later);
    return {*earlier_, *later_};
}

}  // namespace knotpeg
