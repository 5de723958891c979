// The means of -mittel between the writing pass and the time series.
#include "knotpeg/pass/means_step.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace knotpeg {

// Takes a part of the pass's batches and hands on the means of their points.
class MeansStep::Averaging final : public ReadingsConsumer {
  public:
    Averaging(const MeasuringPointTable& table, std::vector<PointGroups>& points,
              std::vector<ReadingsConsumer*> out)
        : table_(table), points_(points), out_(std::move(out)) {}

    // Adds readings to the group of their written date and hands a group on once it is complete. A
    // group may span batches, so it lives in points_, not here.
    void take(const ReadingBatch& batch) override {
        const auto index = static_cast<std::size_t>(batch.point);
        const MeasuringPoint& point = table_.points[index];
        if (point.means.readings_as_lines) {  // a day with one reading: its line as it is
            for (ReadingsConsumer* out : out_)
                out->take(batch);
            return;
        }
        PointGroups& groups = points_[index];
        const bool holds = point.means.dates_go_back;
        for (std::size_t i = 0; i < batch.readings.size(); ++i) {
            const PointReading& reading = batch.readings[i];
            const std::int32_t key = mean_group_key(reading.written_date, table_.mean_period);
            // A reading whose date gives no group is left out of the means but still counts in
            // readings_met below, or the point's end would not be recognised.
            if (key == 0) continue;
            std::int32_t hundredths = 0;
            bool short_decimal = !batch.hundredths.empty();
            if (short_decimal) {
                hundredths = batch.hundredths[i];
            } else if (reading.number && short_decimal_hundredths(*reading.number, hundredths)) {
                short_decimal = true;
                if (reading.number->negative) hundredths = -hundredths;
            }
            // The double value_of gives.
            const double value =
                short_decimal ? static_cast<double>(hundredths) / 100.0 : value_of(reading);
            // Where dates go back, a group can return after another one: for days 1, 2, 1 the open
            // group would hand on day 1 twice. So such a point's groups are all held until its
            // last reading.
            if (holds) {
                if (!groups.held) groups.held = std::make_unique<HeldGroups>();
                MeanGroup& group = groups.held->add(key, value, wide_);
                if (short_decimal) keep_single_hundredths(group, hundredths);
                continue;
            }
            MeanGroup& open = groups.open;
            // Here a key does not return once left, so a new key means the open group is complete.
            // Emptying it sets its count to 0, which makes the next step start the new group.
            if (open.count > 0 && key != open.group_key()) {
                hand_on(batch.point, groups, open);
                open = MeanGroup{};
            }
            if (open.count == 0) open = empty_group(key);
            add_to_group(open, value, wide_);
            if (short_decimal) keep_single_hundredths(open, hundredths);
        }
        groups.readings_met += static_cast<std::int64_t>(batch.readings.size());
        // No later key closes the last group, so the count from the table does. A point whose
        // count is not reached hands on neither its held groups nor its open one.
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
        // The buffered lines do not name their point, and the next batch may belong to another, so
        // none stay behind: used_ is 0 between calls.
        flush(batch.point, groups);
    }
    void all_points_done() override {
        for (ReadingsConsumer* out : out_)
            out->all_points_done();
    }

  private:
    // Turns a finished group into one buffered line. The line's views point into the entries of
    // dates_ and digits_ with the same index, which must stay untouched until flush has passed the
    // line on.
    void hand_on(std::int32_t point, PointGroups& groups, const MeanGroup& group) {
        if (used_ == lines_.size()) flush(point, groups);
        write_group_date(group.group_key(), dates_[used_]);
        const std::string_view date(dates_[used_].data(), kGroupDateLength);
        PointReading& line = lines_[used_];
        line = {date, date, std::nullopt, 0.0};
        // A day with one reading: its value is the reading's, written from its digits. Zero is
        // written from the mean, whose zero has no sign.
        std::int32_t hundredths = 0;
        if (single_hundredths(group, hundredths) && hundredths != 0) {
            line.number = digits_of(hundredths, digits_[used_]);
        } else {
            line.kept_value = group_mean(group, wide_);
        }
        ++used_;
    }
    // A short decimal's number text from its hundredths, its digits kept in `room`.
    static NumberText digits_of(std::int32_t hundredths, std::array<char, 12>& room) {
        // Places 10 and 11 take the fraction, and the whole part grows backwards from place 9,
        // with at least one digit. For -1205 that gives "12" and "05" with negative set, for 7 "0"
        // and "07".
        NumberText number;
        number.negative = hundredths < 0;
        auto magnitude = static_cast<std::uint32_t>(number.negative ? -hundredths : hundredths);
        room[10] = static_cast<char>('0' + magnitude / 10 % 10);
        room[11] = static_cast<char>('0' + magnitude % 10);
        std::uint32_t whole = magnitude / 100;
        std::size_t first = 10;
        do {
            room[--first] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        number.integer_digits = {room.data() + first, 10 - first};
        number.fraction_digits = {room.data() + 10, 2};
        return number;
    }
    void flush(std::int32_t point, PointGroups& groups) {
        if (used_ == 0) return;
        // lines_written numbers the batch's first line within its point, so it goes up only after
        // the consumers have had the batch.
        const ReadingBatch means{point, groups.lines_written, std::span(lines_).first(used_)};
        for (ReadingsConsumer* out : out_)
            out->take(means);
        groups.lines_written += static_cast<std::int64_t>(used_);
        used_ = 0;
    }

    const MeasuringPointTable& table_;
    std::vector<PointGroups>& points_;
    std::vector<ReadingsConsumer*> out_;
    WideSums wide_;
    std::array<PointReading, 256> lines_;
    std::array<std::array<char, kGroupDateLength>, 256> dates_{};
    std::array<std::array<char, 12>, 256> digits_{};
    std::size_t used_ = 0;
};

MeansStep::MeansStep(const MeasuringPointTable& table, std::vector<ReadingsSink*> written)
    : table_(table), written_(std::move(written)), points_(table.points.size()) {}

MeansStep::~MeansStep() = default;

bool MeansStep::takes_halves() const {
    return std::all_of(written_.begin(), written_.end(),
                       [](const ReadingsSink* sink) { return sink->takes_halves(); });
}

void MeansStep::begin(const PassPlan& plan) {
    for (ReadingsSink* sink : written_)
        sink->begin(plan);
}

SinkWorker* MeansStep::worker() {
    for (ReadingsSink* sink : written_) {
        worker_ = sink->worker();
        if (worker_ != nullptr) return worker_;
    }
    return nullptr;
}

ReadingsConsumer& MeansStep::whole(bool worker_alongside) {
    std::vector<ReadingsConsumer*> out;
    for (ReadingsSink* sink : written_) {
        // Only the sink that gives the worker remembered by worker() hears that it runs alongside,
        // so worker() has to be called before whole().
        const bool its_worker = worker_alongside && worker_ != nullptr && sink->worker() == worker_;
        out.push_back(&sink->whole(its_worker));
    }
    whole_ = std::make_unique<Averaging>(table_, points_, std::move(out));
    return *whole_;
}

// Both consumers write to the same points_ without a lock, each with its own line buffer. That
// holds only while no point has readings in both halves.
HalfConsumers MeansStep::halves() {
    HalfConsumerLists halves = halves_of(written_);
    earlier_ = std::make_unique<Averaging>(table_, points_, std::move(halves.earlier));
    later_ = std::make_unique<Averaging>(table_, points_, std::move(halves.later));
    return {*earlier_, *later_};
}

void MeansStep::end(bool readings_matched) {
    for (ReadingsSink* sink : written_)
        sink->end(readings_matched);
}

}  // namespace knotpeg
