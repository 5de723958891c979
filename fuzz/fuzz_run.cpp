// A whole run: three in-memory inputs, diagnostics and two in-memory outputs.
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/output.hpp"
#include "knotpeg/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace knotpeg;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RunSettings settings = fuzzing::take_settings(bytes);
    const auto files = fuzzing::split_files(bytes, 3);
    MeasuringPointTable table;
    TextInput readings = open_text_input_from_memory(files[0]);
    if (settings.readings_layout == 1) {
        read_readings_column_layout(readings, table);
    } else {
        read_readings_row_layout(readings, table);
    }
    TextInput master = open_text_input_from_memory(files[1]);
    read_master_data(master, table);
    TextInput network = open_text_input_from_memory(files[2]);
    const NodeList nodes = read_network_nodes(network);
    assign_nearest_nodes(table, nodes, settings);

    std::size_t usable = 0;
    for (const MeasuringPoint& point : table.points)
        usable += is_usable(point) ? 1 : 0;
    fuzzing::MemoryFile console, time_series, batch_list;
    report_unmatched(table, console.file);
    std::fclose(console.file);
    if (write_outputs(table, settings, time_series.file, batch_list.file) != WriteResult::kOk) {
        __builtin_trap();
    }
    // Header and trailer always; one batch-list line per usable point.
    const std::string_view written(time_series.text, time_series.size);
    const std::string_view listed(batch_list.text, batch_list.size);
    if (written.substr(0, 18) != "DATUM 24.10.1648\r\n") __builtin_trap();
    if (written.size() < 32 ||
        written.substr(written.size() - 14) != "\r\n\r\n\r\n\r\n\r\n\r\n\r\n") {
        __builtin_trap();
    }
    std::size_t lines = 0;
    for (std::size_t at = listed.find("\r\n"); at != std::string_view::npos;
         at = listed.find("\r\n", at + 2)) {
        ++lines;
    }
    if (lines < usable) __builtin_trap();  // a name may hold a CR LF of its own
    release_table(table);
    return 0;
}
