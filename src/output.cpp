// The time-series file and the batch list, both with CR LF line ends.
#include "knotpeg/output.hpp"

#include <string>

#include "knotpeg/number_format.hpp"
#include "knotpeg/point_status.hpp"

namespace knotpeg {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 20;
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kTrailerLineFeeds = 7;

void append_node_line(std::string& out, std::int32_t number, const std::string& name) {
    append_chars(out, number);
    out.append("     # ");
    out.append(name);
    out.append(kLineEnd);
}

// Buffered output that remembers whether any write failed.
struct BlockWriter {
    File file;
    std::string buffer;
    bool failed = false;

    void flush() {
        if (!write_all(file.get(), buffer)) failed = true;
        buffer.clear();
    }
    void flush_if_full() {
        if (buffer.size() >= kFlushSize) flush();
    }
    bool close() {
        flush();
        if (!close_file(file)) failed = true;
        return !failed;
    }
};

}  // namespace

bool write_all(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file) {
    BlockWriter time_series{std::move(time_series_file), {}};
    BlockWriter batch_list{std::move(batch_list_file), {}};
    time_series.buffer.append("DATUM 24.10.1648\r\n");
    for (const MeasuringPoint& point : table.points) {
        if (!point_state(point).usable()) continue;
        const std::int32_t number = written_node_number(point, node_offset);
        append_node_line(batch_list.buffer, number, point.name);
        batch_list.flush_if_full();
        time_series.buffer.append(kLineEnd);
        append_node_line(time_series.buffer, number, point.name);
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count; ++k) {
                time_series.buffer.append(date_text(span.dates[k]));
                append_value_field(time_series.buffer, span.values[k]);
                time_series.buffer.append(kLineEnd);
            }
            time_series.flush_if_full();
        }
    }
    for (int i = 0; i < kTrailerLineFeeds; ++i)
        time_series.buffer.append(kLineEnd);
    const bool batch_list_written = batch_list.close();
    const bool time_series_written = time_series.close();
    if (!time_series_written) return WriteResult::kTimeSeriesFailed;
    if (!batch_list_written) return WriteResult::kBatchListFailed;
    return WriteResult::kOk;
}

}  // namespace knotpeg
