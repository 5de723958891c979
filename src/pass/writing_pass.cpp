// The writing pass: decides how the readings are handed out and hands them to every sink.
#include "knotpeg/pass/writing_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "knotpeg/core/concurrency.hpp"
#include "knotpeg/core/halves.hpp"

namespace knotpeg {

namespace {

// Hands every batch to the consumers of one part of the pass, in turn; with `read_hundredths`
// the values are read as hundredths once for all of them.
class EveryConsumer final : public ReadingsConsumer {
  public:
    EveryConsumer(std::vector<ReadingsConsumer*> consumers, bool read_hundredths)
        : consumers_(std::move(consumers)), read_hundredths_(read_hundredths) {}
    void take(const ReadingBatch& batch) override {
        // Handed on as it came where nothing is added: a copy of the batch would wait for the
        // stores that just built it, once a line in a file sorted by date.
        if (!read_hundredths_) {
            for (ReadingsConsumer* consumer : consumers_)
                consumer->take(batch);
            return;
        }
        const ReadingBatch read = with_hundredths(batch, hundredths_);
        for (ReadingsConsumer* consumer : consumers_)
            consumer->take(read);
    }
    void all_points_done() override {
        for (ReadingsConsumer* consumer : consumers_)
            consumer->all_points_done();
    }

  private:
    std::vector<ReadingsConsumer*> consumers_;
    bool read_hundredths_;
    std::vector<std::int32_t> hundredths_ = std::vector<std::int32_t>(1024);
};

std::ptrdiff_t reading_values(std::span<ReadingsSink* const> sinks) {
    return std::count_if(sinks.begin(), sinks.end(),
                         [](const ReadingsSink* sink) { return sink->reads_values(); });
}

PassPlan plan_pass(ReadingsSource& source, const MeasuringPointTable& table,
                   std::span<ReadingsSink* const> sinks) {
    PassPlan plan;
    plan.in_table_order = feeds_in_table_order(source, table);
    const bool every_sink_takes_halves = std::all_of(
        sinks.begin(), sinks.end(), [](const ReadingsSink* sink) { return sink->takes_halves(); });
    if (plan.in_table_order && every_sink_takes_halves) {
        plan.later_half_start = later_half_start(source, table);
    }
    // Interleaved points leave no half of the file to any point alone, but the sinks can share
    // the work: the time series, which places every line, on one thread, the others on the
    // other.
    plan.sinks_apart = !plan.in_table_order && sinks.size() >= 2 && feeds_side_by_side(source);
    return plan;
}

bool run_in_halves(ReadingsSource& source, const MeasuringPointTable& table,
                   const std::vector<char>& wanted, std::span<ReadingsSink* const> sinks,
                   std::int32_t later_start, bool read_hundredths) {
    HalfConsumerLists halves = halves_of(sinks);
    bool later_matched = false;
    bool matched = false;
    // The later half's readings count where the earlier half's met the count.
    run_halves_then_join(
        true,
        [&] {
            EveryConsumer every(std::move(halves.earlier), read_hundredths);
            return feed_readings_half(source, table, wanted, later_start, false, every);
        },
        [&] {
            EveryConsumer every(std::move(halves.later), read_hundredths);
            later_matched = feed_readings_half(source, table, wanted, later_start, true, every);
        },
        [&] { matched = later_matched; });
    return matched;
}

bool run_whole(ReadingsSource& source, const MeasuringPointTable& table,
               const std::vector<char>& wanted, std::span<ReadingsSink* const> sinks,
               bool read_hundredths) {
    ReadingsSink* with_worker = nullptr;
    SinkWorker* worker = nullptr;
    for (ReadingsSink* sink : sinks) {
        worker = sink->worker();
        if (worker == nullptr) continue;
        with_worker = sink;
        break;
    }
    bool matched = false;
    run_with_worker(
        worker != nullptr && source.concurrency.two_threads(),
        [&](bool worker_alongside) {
            std::vector<ReadingsConsumer*> consumers;
            for (ReadingsSink* sink : sinks)
                consumers.push_back(&sink->whole(worker_alongside && sink == with_worker));
            EveryConsumer every(std::move(consumers), read_hundredths);
            matched = feed_readings(source, table, wanted, every);
        },
        [&] {
            if (worker != nullptr) worker->work();
        },
        [&]() noexcept {
            if (worker != nullptr) worker->finish();
        });
    return matched;
}

// Each thread reads the whole file for its sinks; the first one shows the progress. Both threads
// are taken, so a sink's worker runs after the pass.
bool run_sinks_apart(ReadingsSource& source, const MeasuringPointTable& table,
                     const std::vector<char>& wanted, std::span<ReadingsSink* const> sinks) {
    const std::span<ReadingsSink* const> others = sinks.subspan(1);
    bool first_matched = false;
    bool others_matched = false;
    run_side_by_side(
        true,
        [&] { first_matched = feed_readings(source, table, wanted, sinks.front()->whole(false)); },
        [&] {
            std::vector<ReadingsConsumer*> consumers;
            for (ReadingsSink* sink : others)
                consumers.push_back(&sink->whole(false));
            EveryConsumer every(std::move(consumers), reading_values(others) > 1);
            others_matched = feed_readings(source, table, wanted, every, false);
        });
    for (ReadingsSink* sink : sinks) {
        if (SinkWorker* const worker = sink->worker()) {
            worker->finish();
            worker->work();
        }
    }
    return first_matched && others_matched;
}

}  // namespace

bool run_writing_pass(ReadingsSource& source, const MeasuringPointTable& table,
                      const std::vector<char>& wanted, std::span<ReadingsSink* const> sinks) {
    const PassPlan plan = plan_pass(source, table, sinks);
    const bool read_hundredths = reading_values(sinks) > 1;
    for (ReadingsSink* sink : sinks)
        sink->begin(plan);
    const bool matched =
        plan.in_halves()
            ? run_in_halves(source, table, wanted, sinks, plan.later_half_start, read_hundredths)
        : plan.sinks_apart ? run_sinks_apart(source, table, wanted, sinks)
                           : run_whole(source, table, wanted, sinks, read_hundredths);
    for (ReadingsSink* sink : sinks)
        sink->end(matched);
    return matched;
}

}  // namespace knotpeg
