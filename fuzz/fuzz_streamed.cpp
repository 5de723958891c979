// The streamed path of the row layout: the counts are the same wherever the file is split in two,
// and the outputs written from the counted readings read again are the bytes the readings kept in
// memory give, also where the points interleave (an odd first byte takes the input's runs of
// lines of one name in turns), into a regular file or anything else.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "knotpeg/input/mean_count.hpp"
#include "knotpeg/input/readings.hpp"
#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/run/run.hpp"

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

// The means laid out the same: their lines, their characters, the readings left out.
bool same_means(const MeasuringPointTable& a, const MeasuringPointTable& b) {
    for (std::size_t i = 0; i < a.points.size() && a.mean_period != MeanPeriod::kNone; ++i) {
        const MeasuringPoint& p = a.points[i];
        const MeasuringPoint& q = b.points[i];
        if (p.means.groups != q.means.groups || p.text_bytes != q.text_bytes ||
            p.means.unreadable != q.means.unreadable) {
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

// The text with its runs of lines of one name taken in turns: the first line of every run, then
// the second of every run, and so on; the header stays first.
std::string interleaved(std::string_view text) {
    std::vector<std::vector<std::string_view>> runs;
    std::string_view previous_name;
    const std::size_t header_end = text.find('\n');
    if (header_end == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, header_end + 1));
    for (std::size_t at = header_end + 1; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line = text.substr(at, end - at);
        const std::string_view name = line.substr(0, line.find(';'));
        if (runs.empty() || name != previous_name) runs.emplace_back();
        runs.back().push_back(line);
        previous_name = name;
        at = end;
    }
    for (std::size_t k = 0, taken = 1; taken > 0; ++k) {
        taken = 0;
        for (const auto& run : runs) {
            if (k >= run.size()) continue;
            out.append(run[k]);
            if (out.back() != '\n') out.push_back('\n');
            ++taken;
        }
    }
    return out;
}

// The bytes of a regular file from its start.
std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    return text;
}

// Whether `text` counted from a regular file and written in two halves where the split allows it
// (into a regular file, every point on a node of its own) gives the time series `expected`; true
// too when no temporary file can be had.
bool same_in_halves(std::string_view text, MeanPeriod means, std::string_view expected) {
    std::FILE* const readings = std::tmpfile();
    std::FILE* const series = std::tmpfile();
    const File owned_readings(readings);
    const File owned_series(series);
    if (readings == nullptr || series == nullptr ||
        std::fwrite(text.data(), 1, text.size(), readings) != text.size() ||
        std::fflush(readings) != 0) {
        return true;
    }
    std::rewind(readings);
    ReadingsSource source;
    source.layout = ReadingsLayout::kRows;
    source.concurrency.readings_bytes_for_two_halves = 1;
    MeasuringPointTable table;
    table.reading_room = time_series_room();
    table.mean_period = means;
    // As the run opens the file: once, for both passes.
    source.file = File(fdopen(dup(fileno(readings)), "rb"));
    if (source.file == nullptr) return true;
    TextInput input = open_text_input(source.file.get());
    read_readings(input, source, table);
    place_every_point(table);
    if (!open_for_writing_pass(source)) __builtin_trap();
    fuzzing::MemoryFile list;
    const WriteResult written = write_outputs_from(
        source, table, 0, File(fdopen(dup(fileno(series)), "wb")), File(list.file));
    return written.ok() && contents(series) == expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool two_threads = (data[0] & 0x80) != 0;
    // The second byte picks -mittel: none, tag or monat.
    const auto means = static_cast<MeanPeriod>(data[1] % 3);
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string taken_in_turns = (data[0] & 1) != 0 ? interleaved(input) : std::string();
    const std::string_view text = (data[0] & 1) != 0 ? std::string_view(taken_in_turns) : input;

    MeasuringPointTable counted;
    counted.reading_room = time_series_room();
    counted.mean_period = means;
    TextInput whole = open_text_input_from_memory(text);
    count_readings_row_layout(whole, counted);
    if (means != MeanPeriod::kNone && close_mean_counts(counted)) {
        TextInput going_back = open_text_input_from_memory(text);
        lay_out_means_going_back(going_back, counted);
    }

    // Split after the line feed nearest the place the first byte picks.
    const std::size_t near = text.size() * (data[0] & 0x7F) / 128;
    if (const std::size_t line_feed = text.find('\n', near); line_feed != std::string_view::npos) {
        MeasuringPointTable parts;
        parts.reading_room = time_series_room();
        parts.mean_period = means;
        TextInput first = open_text_input_from_memory(text.substr(0, line_feed + 1));
        TextInput second = open_second_part_from_memory(text.substr(line_feed + 1));
        count_readings_row_layout(first, second, parts, two_threads);
        if (means != MeanPeriod::kNone && close_mean_counts(parts)) {
            TextInput going_back = open_text_input_from_memory(text);
            lay_out_means_going_back(going_back, parts);
        }
        if (!same_counts(parts, counted) || !same_means(parts, counted)) __builtin_trap();
    }

    MeasuringPointTable kept;
    kept.reading_room = time_series_room();
    kept.mean_period = means;
    TextInput once = open_text_input_from_memory(text);
    read_readings_row_layout(once, kept);
    if (means != MeanPeriod::kNone) count_means_of_kept_readings(kept);
    // The means laid out from the readings kept are those the count laid out.
    if (!same_counts(kept, counted) || !same_means(kept, counted)) __builtin_trap();
    place_every_point(kept);
    place_every_point(counted);
    fuzzing::MemoryFile kept_series, kept_list, streamed_series, streamed_list;
    const WriteResult from_memory =
        write_outputs_from(kept, 0, nullptr, File(kept_series.file), File(kept_list.file));
    TextInput again = open_text_input_from_memory(text);
    const WriteResult streamed = write_outputs_from(counted, 0, &again, File(streamed_series.file),
                                                    File(streamed_list.file), two_threads);
    if (!from_memory.ok() || !streamed.ok()) __builtin_trap();
    if (kept_series.written() != streamed_series.written() ||
        kept_list.written() != streamed_list.written()) {
        __builtin_trap();
    }
    // Into a regular file, which a file whose points interleave gets at their places. The writer
    // closes its own copy of the file.
    std::FILE* const regular = std::tmpfile();
    if (regular == nullptr) return 0;
    TextInput third = open_text_input_from_memory(text);
    fuzzing::MemoryFile regular_list;
    const WriteResult placed =
        write_outputs_from(counted, 0, &third, File(fdopen(dup(fileno(regular)), "wb")),
                           File(regular_list.file), two_threads);
    const std::string placed_series = contents(regular);
    std::fclose(regular);
    if (!placed.ok() || placed_series != kept_series.written()) __builtin_trap();
    // Counted from a regular file and written in two halves where the points allow it.
    if (!same_in_halves(text, means, kept_series.written())) __builtin_trap();
    return 0;
}
