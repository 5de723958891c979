// The time-series file and the batch list, both with CR LF line ends.
#include "knotpeg/output.hpp"

#include <string>

#include "knotpeg/number_format.hpp"
#include "knotpeg/point_status.hpp"
#include "knotpeg/readings.hpp"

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

// Both files as they are written: the header first, then a block per usable point, the trailer
// last.
struct Outputs {
    BlockWriter time_series;
    BlockWriter batch_list;

    Outputs(File time_series_file, File batch_list_file)
        : time_series{std::move(time_series_file), {}}, batch_list{std::move(batch_list_file), {}} {
        time_series.buffer.append("DATUM 24.10.1648\r\n");
    }
    void begin_block(const MeasuringPoint& point, std::int32_t node_offset) {
        const std::int32_t number = written_node_number(point, node_offset);
        append_node_line(batch_list.buffer, number, point.name);
        batch_list.flush_if_full();
        time_series.buffer.append(kLineEnd);
        append_node_line(time_series.buffer, number, point.name);
    }
    // A date is written up to its first NUL, as a date slot holds it.
    void add_reading(std::string_view date, double value) {
        time_series.buffer.append(date.substr(0, date.find('\0')));
        append_value_field(time_series.buffer, value);
        time_series.buffer.append(kLineEnd);
    }
    // The same from the value's text, which holds a number: most values are short decimals,
    // written from their digits.
    void add_reading(std::string_view date, std::string_view value) {
        const char* const end = value.data() + value.size();
        const auto decimal = scan_short_decimal(value.data(), end);
        if (!decimal) {
            add_reading(date, *scan_double(value.data(), end).value);
            return;
        }
        time_series.buffer.append(date.substr(0, date.find('\0')));
        if (!append_value_field_of_decimal(time_series.buffer, *decimal)) {
            append_value_field(time_series.buffer, *scan_double(value.data(), end).value);
        }
        time_series.buffer.append(kLineEnd);
    }
    WriteResult finish() {
        for (int i = 0; i < kTrailerLineFeeds; ++i)
            time_series.buffer.append(kLineEnd);
        const bool batch_list_written = batch_list.close();
        const bool time_series_written = time_series.close();
        if (!time_series_written) return WriteResult::kTimeSeriesFailed;
        if (!batch_list_written) return WriteResult::kBatchListFailed;
        return WriteResult::kOk;
    }
};

// Reads the readings again and writes the blocks of the usable points; false as soon as the
// lines do not meet the table's points and counts in order, or the file cannot be read whole.
bool copy_readings(const MeasuringPointTable& table, std::int32_t node_offset, TextInput& readings,
                   Outputs& out) {
    if (!skip_row_header(readings)) return !readings.read_failed && table.points.empty();
    std::size_t entry = 0;
    bool in_entry = false;
    bool usable = false;
    std::int32_t count = 0;
    RowLine row;
    while (next_row_line(readings, row)) {
        if (!in_entry || row.name != table.points[entry].name) {
            if (in_entry) {
                if (count != table.streamed_counts[entry]) return false;
                ++entry;
            }
            if (entry >= table.points.size() || row.name != table.points[entry].name) return false;
            in_entry = true;
            count = 0;
            usable = point_state(table.points[entry]).usable();
            if (usable) out.begin_block(table.points[entry], node_offset);
        }
        const std::string_view value = row_value_text(row);
        if (!scan_yields_value(value.data(), value.data() + value.size())) continue;
        ++count;
        if (usable) {
            out.add_reading(row.date, value);
            out.time_series.flush_if_full();
        }
    }
    if (readings.read_failed) return false;
    if (in_entry) {
        if (count != table.streamed_counts[entry]) return false;
        ++entry;
    }
    return entry == table.points.size();
}

}  // namespace

bool write_all(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

WriteResult write_outputs(const MeasuringPointTable& table, std::int32_t node_offset,
                          File time_series_file, File batch_list_file) {
    Outputs out(std::move(time_series_file), std::move(batch_list_file));
    for (const MeasuringPoint& point : table.points) {
        if (!point_state(point).usable()) continue;
        out.begin_block(point, node_offset);
        for (const ReadingSpan& span : point.readings) {
            for (std::int32_t k = 0; k < span.count; ++k)
                out.add_reading(date_text(span.dates[k]), span.values[k]);
            out.time_series.flush_if_full();
        }
    }
    return out.finish();
}

WriteResult write_outputs_streamed(const MeasuringPointTable& table, std::int32_t node_offset,
                                   TextInput& readings, File time_series_file,
                                   File batch_list_file) {
    Outputs out(std::move(time_series_file), std::move(batch_list_file));
    const bool readings_matched = copy_readings(table, node_offset, readings, out);
    const WriteResult written = out.finish();
    return readings_matched ? written : WriteResult::kReadingsChanged;
}

}  // namespace knotpeg
