// The writing pass hands every sink the same readings, however it runs: whole or in two halves,
// on one thread or two, in table order or in file order.
#include "knotpeg/pass/writing_pass.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/platform/files.hpp"
#include "test_support.hpp"

namespace knotpeg {
namespace {

using testing::TempDir;

// Every reading a point is handed, in the order it came: its index within the point, its stored
// date, its value; each point's list is its own, so both halves may write at once.
class PointRecorder final : public ReadingsConsumer {
  public:
    explicit PointRecorder(std::size_t points) : seen(points) {}
    void take(const ReadingBatch& batch) override {
        std::vector<std::string>& list = seen[static_cast<std::size_t>(batch.point)];
        for (std::size_t i = 0; i < batch.readings.size(); ++i) {
            const PointReading& reading = batch.readings[i];
            const std::int64_t index = batch.first_reading + static_cast<std::int64_t>(i);
            list.push_back(std::to_string(index) + " " + std::string(reading.date) + " " +
                           std::to_string(value_of(reading)));
        }
    }
    void all_points_done() override {}
    std::vector<std::vector<std::string>> seen;
};

// What all points share, as a summary gathers it: the readings in all, the first point met and
// how often the pass said it was done; the later half's are joined at the end.
class SharedTally final : public ReadingsConsumer {
  public:
    explicit SharedTally(std::size_t points) : per_point(points) {}
    void take(const ReadingBatch& batch) override {
        if (first_point < 0) first_point = batch.point;
        readings += static_cast<std::int64_t>(batch.readings.size());
        per_point[static_cast<std::size_t>(batch.point)] +=
            static_cast<std::int64_t>(batch.readings.size());
    }
    void all_points_done() override { ++done; }
    void join_later_points(SharedTally&& later, std::size_t first) {
        for (std::size_t i = first; i < per_point.size(); ++i)
            per_point[i] = later.per_point[i];
        readings += later.readings;
        done += later.done;
        if (first_point < 0) first_point = later.first_point;
    }
    std::vector<std::int64_t> per_point;
    std::int64_t readings = 0;
    std::int32_t first_point = -1;
    int done = 0;
};

// A sink that keeps the plan the pass told it.
class PlanWitness final : public ReadingsSink {
  public:
    void begin(const PassPlan& given) override { plan = given; }
    ReadingsConsumer& whole(bool) override { return nothing_; }
    HalfConsumers halves() override { return {nothing_, nothing_}; }
    PassPlan plan;

  private:
    class Nothing final : public ReadingsConsumer {
        void take(const ReadingBatch&) override {}
        void all_points_done() override {}
    } nothing_;
};

// Points P0 ... P(n-1) with `per_point` readings each, their lines together or taking turns.
std::string readings_text(int points, int per_point, bool interleaved) {
    std::string text = "Name;Datum;Wert\n";
    const auto line = [](int k, int i) {
        return "P" + std::to_string(k) + ";" + std::to_string(1 + i % 28) + ".01." +
               std::to_string(2000 + i / 28) + ";" + std::to_string(k) + "," +
               std::to_string(10 + i % 90) + "\n";
    };
    for (int outer = 0; outer < (interleaved ? per_point : points); ++outer) {
        for (int inner = 0; inner < (interleaved ? points : per_point); ++inner)
            text += interleaved ? line(inner, outer) : line(outer, inner);
    }
    return text;
}

// Each point's readings as the file has them, in the recorder's form.
std::vector<std::vector<std::string>> expected_readings(int points, int per_point) {
    std::vector<std::vector<std::string>> expected(static_cast<std::size_t>(points));
    for (int k = 0; k < points; ++k) {
        for (int i = 0; i < per_point; ++i) {
            char date[16];
            std::snprintf(date, sizeof date, "%d.01.%d", 1 + i % 28, 2000 + i / 28);
            expected[static_cast<std::size_t>(k)].push_back(
                std::to_string(i) + " " + std::string(date).substr(0, 10) + " " +
                std::to_string(k + (10 + i % 90) / 100.0));
        }
    }
    return expected;
}

TEST(WritingPass, HandsEverySinkTheSameReadingsOnOneThreadAndTwo) {
    const struct {
        const char* label;
        bool interleaved;
        int threads;
        bool in_table_order;
        bool in_halves;
        bool sinks_apart;
    } cases[] = {
        {"grouped, one thread: whole in table order", false, 1, true, false, false},
        {"grouped, two threads: two halves", false, 2, true, true, false},
        {"interleaved, one thread: whole in file order", true, 1, false, false, false},
        {"interleaved, two threads: the first sink apart, in file order", true, 2, false, false,
         true},
    };
    constexpr int kPoints = 9;
    constexpr int kPerPoint = 700;
    const std::vector<std::vector<std::string>> expected = expected_readings(kPoints, kPerPoint);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path =
            dir.write("gang.csv", readings_text(kPoints, kPerPoint, c.interleaved)).string();
        ReadingsSource source;
        source.layout = ReadingsLayout::kRows;
        source.concurrency.threads = c.threads;
        source.concurrency.readings_bytes_for_two_halves = 1;
        source.concurrency.readings_bytes_for_two_parts = 1;
        MeasuringPointTable table;
        {
            source.file = open_input_file(path.c_str());
            TextInput input = open_text_input(source.file.get());
            read_readings(input, source, table);
        }
        ASSERT_EQ(table.points.size(), std::size_t{kPoints});
        ASSERT_TRUE(open_for_writing_pass(source));
        const std::vector<char> wanted(kPoints, 1);
        PlanWitness witness;
        PerPointSink<PointRecorder> recorded(true, std::size_t{kPoints});
        JoinedHalvesSink<SharedTally> tally(true, [] { return SharedTally(kPoints); });
        ReadingsSink* const sinks[] = {&witness, &recorded, &tally};
        EXPECT_TRUE(run_writing_pass(source, table, wanted, sinks));
        EXPECT_EQ(witness.plan.in_table_order, c.in_table_order);
        EXPECT_EQ(witness.plan.in_halves(), c.in_halves);
        EXPECT_EQ(witness.plan.sinks_apart, c.sinks_apart);
        EXPECT_EQ(recorded.gathered().seen, expected);
        // Joined, the halves give what one pass gives.
        const SharedTally& shared = tally.gathered();
        EXPECT_EQ(shared.readings, kPoints * kPerPoint);
        EXPECT_EQ(shared.per_point, std::vector<std::int64_t>(kPoints, kPerPoint));
        EXPECT_EQ(shared.first_point, 0);
        EXPECT_EQ(shared.done, c.in_halves ? 2 : 1);
    }
}

}  // namespace
}  // namespace knotpeg
