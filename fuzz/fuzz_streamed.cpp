// The streamed path of the row layout: the counts are the same wherever the file is split in two,
// and the outputs written from the counted readings read again are the bytes the readings kept in
// memory give.
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "knotpeg/output.hpp"
#include "knotpeg/readings.hpp"

namespace {

using namespace knotpeg;

bool same_counts(const MeasuringPointTable& a, const MeasuringPointTable& b) {
    if (a.points.size() != b.points.size() || a.skipped_values != b.skipped_values) return false;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        if (a.points[i].name != b.points[i].name ||
            a.points[i].reading_count != b.points[i].reading_count) {
            return false;
        }
    }
    return true;
}

// Every point located on a node of its own, so that each one with readings is written.
void place_every_point(MeasuringPointTable& table) {
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        table.points[i].has_master_data = 1;
        table.points[i].node_index = static_cast<std::int32_t>(i);
        table.points[i].node_number = static_cast<std::int32_t>(i + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool two_threads = (data[0] & 0x80) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    MeasuringPointTable counted;
    TextInput whole = open_text_input_from_memory(text);
    count_readings_row_layout(whole, counted);

    // Split after the line feed nearest the place the first byte picks.
    const std::size_t near = text.size() * (data[0] & 0x7F) / 128;
    if (const std::size_t line_feed = text.find('\n', near); line_feed != std::string_view::npos) {
        MeasuringPointTable parts;
        TextInput first = open_text_input_from_memory(text.substr(0, line_feed + 1));
        TextInput second = open_text_input_from_memory(text.substr(line_feed + 1));
        second.at_file_start = false;
        count_readings_row_layout(first, second, parts, two_threads);
        if (!same_counts(parts, counted)) __builtin_trap();
    }

    MeasuringPointTable kept;
    TextInput once = open_text_input_from_memory(text);
    read_readings_row_layout(once, kept);
    if (!same_counts(kept, counted)) __builtin_trap();
    place_every_point(kept);
    place_every_point(counted);
    fuzzing::MemoryFile kept_series, kept_list, streamed_series, streamed_list;
    const WriteResult from_memory =
        write_outputs(kept, 0, File(kept_series.file), File(kept_list.file));
    TextInput again = open_text_input_from_memory(text);
    const WriteResult streamed = write_outputs_streamed(
        counted, 0, again, File(streamed_series.file), File(streamed_list.file), two_threads);
    if (!from_memory.ok() || !streamed.ok()) __builtin_trap();
    if (kept_series.written() != streamed_series.written() ||
        kept_list.written() != streamed_list.written()) {
        __builtin_trap();
    }
    return 0;
}
