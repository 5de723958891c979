// The sinks of the writing pass: what an output, or a gatherer of facts, says of itself to the
// pass that feeds it, and how it takes a pass in two halves. Includes nothing of the program but
// the batches, so that a sink knows neither the readings file nor where its readings are kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "knotpeg/pass/reading_batches.hpp"

namespace knotpeg {

// How a pass runs, as the pass decided it before the first batch.
struct PassPlan {
    // The points in table order, each one's readings together; otherwise in file order, the
    // batches of different points interleaved as the file has them.
    bool in_table_order = true;
    // A pass in two halves at once, a thread each: the earlier half hands out the points before
    // this one, the later half the rest. -1: the pass runs whole, on one thread.
    std::int32_t later_half_start = -1;
    // In file order on two threads, each reading the whole file: the first sink is fed on one,
    // the others on the other. Each sink is still called from one thread only.
    bool sinks_apart = false;

    bool in_halves() const { return later_half_start >= 0; }
};

// The consumers of a pass in two halves. They are called at once, each from its own thread, so
// they must not change anything they share; the earlier one gets the points before the later
// half's first point, the later one the rest.
struct HalfConsumers {
    ReadingsConsumer& earlier;
    ReadingsConsumer& later;
};

// Work a sink wants done on a second thread beside a pass that runs whole, such as writing full
// blocks while the next one is made. Where there is no second thread, work() runs after the
// pass, once finish() was called.
class SinkWorker {
  public:
    virtual void work() = 0;
    // The pass has ended, also by an exception: work() returns once it has done what it got.
    virtual void finish() noexcept = 0;

  protected:
    ~SinkWorker() = default;
};

// An output, or a gatherer of facts, fed by the writing pass. The pass calls begin() once, then
// takes the consumer of whole() or the two of halves(), and calls end() once every batch is
// handed out.
class ReadingsSink {
  public:
    virtual ~ReadingsSink() = default;
    // Whether it reads the readings' values: where more than one sink does, the pass reads short
    // decimals as hundredths once for all of them (ReadingBatch::hundredths).
    virtual bool reads_values() const { return false; }
    // Whether it can take a pass in two halves; the pass runs whole unless every sink can.
    virtual bool takes_halves() const { return true; }
    virtual void begin(const PassPlan& plan) { (void)plan; }
    // For a pass that runs whole: work to run beside it, or none. The pass runs one sink's
    // worker at most, the first one offered.
    virtual SinkWorker* worker() { return nullptr; }
    // For a pass that runs whole: its consumer, called on the pass's thread; `worker_alongside`
    // tells whether this sink's worker runs on a second thread beside it.
    virtual ReadingsConsumer& whole(bool worker_alongside) = 0;
    // For a pass in two halves.
    virtual HalfConsumers halves() = 0;
    // After the last batch, `readings_matched` whether the readings met the count: a sink that
    // gathered the halves apart joins them here.
    virtual void end(bool readings_matched) { (void)readings_matched; }
};

// The consumers of halves() of each of `sinks`, in their order: the earlier ones and the later.
struct HalfConsumerLists {
    std::vector<ReadingsConsumer*> earlier;
    std::vector<ReadingsConsumer*> later;
};
inline HalfConsumerLists halves_of(std::span<ReadingsSink* const> sinks) {
    HalfConsumerLists lists;
    for (ReadingsSink* sink : sinks) {
        const HalfConsumers halves = sink->halves();
        lists.earlier.push_back(&halves.earlier);
        lists.later.push_back(&halves.later);
    }
    return lists;
}

// A sink whose gatherer keeps a state per point that no other point touches: both halves of a
// pass hand their batches to the same gatherer, from their two threads.
template <typename Gatherer>
class PerPointSink final : public ReadingsSink {
  public:
    template <typename... Arguments>
    explicit PerPointSink(bool reads_values, Arguments&&... arguments)
        : reads_values_(reads_values), gathered_(std::forward<Arguments>(arguments)...) {}
    bool reads_values() const override { return reads_values_; }
    ReadingsConsumer& whole(bool) override { return gathered_; }
    HalfConsumers halves() override { return {gathered_, gathered_}; }
    Gatherer& gathered() { return gathered_; }

  private:
    bool reads_values_;
    Gatherer gathered_;
};

// A sink whose gatherer keeps what all points share (counts, first examples): in a pass in two
// halves, the later half has a gatherer of its own, which the earlier one's takes over at the
// end (Gatherer::join_later_points).
template <typename Gatherer>
class JoinedHalvesSink final : public ReadingsSink {
  public:
    // `make` makes a gatherer for all points, once for the whole and once for a later half.
    JoinedHalvesSink(bool reads_values, std::function<Gatherer()> make)
        : reads_values_(reads_values), gathered_(make()), make_later_(std::move(make)) {}
    bool reads_values() const override { return reads_values_; }
    void begin(const PassPlan& plan) override {
        later_start_ = plan.later_half_start;
        if (plan.in_halves()) later_.emplace(make_later_());
    }
    ReadingsConsumer& whole(bool) override { return gathered_; }
    HalfConsumers halves() override { return {gathered_, *later_}; }
    void end(bool) override {
        if (!later_) return;
        gathered_.join_later_points(std::move(*later_), static_cast<std::size_t>(later_start_));
        later_.reset();
    }
    Gatherer& gathered() { return gathered_; }

  private:
    bool reads_values_;
    Gatherer gathered_;
    std::function<Gatherer()> make_later_;
    std::optional<Gatherer> later_;
    std::int32_t later_start_ = -1;
};

}  // namespace knotpeg
