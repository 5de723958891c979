// The command line and the fixed sequence of one run.
#include "knotpeg/run.hpp"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "knotpeg/network.hpp"
#include "knotpeg/output.hpp"
#include "knotpeg/readers.hpp"
#include "knotpeg/report.hpp"

namespace knotpeg {

namespace {

constexpr int kFileArguments = 5;
constexpr int kReadingsArgument = 1;
constexpr int kMasterDataArgument = 2;
constexpr int kNetworkArgument = 3;
constexpr int kTimeSeriesArgument = 4;
constexpr int kBatchListArgument = 5;

constexpr std::string_view kUsageText =
    "\nUse:\n  knotpeg <gang.csv> <stamm.csv> <netz.net> <knotpeg.txt> <knotpeg.bzl> [-offset "
    "offset] [-typ typ] [-dist dist]\n"
    "\nMit:"
    "\n  <gang.csv>     - Datei mit Messwerten"
    "\n  <stamm.csv>    - Datei mit Stammdaten"
    "\n  <netz.csv>     - Modellnetz"
    "\n  <knotpeg.txt>  - Datei mit Ganglinien fuer QUERNA-TAFELO"
    "\n  <knotpeg.bzl>  - Batch-Datei fuer QUERNA-TAFELO"
    "\n  optional:"
    "\n     -offset offset - zu addierendes Knoten-Offset (default=0)"
    "\n     -typ typ       - Typ <gang.csv> (default=1)"
    "\n     -dist dist     - Max. zulaessiger Abstand zwischen Knoten und Messpunkt"
    "\nMehr: _readme.pdf\n\n";

void print_text(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

void print_message(std::FILE* out, std::string_view before, std::string_view name,
                   std::string_view after) {
    print_text(out, before);
    print_text(out, name);
    print_text(out, after);
}

int fail_to_open(const char* path) {
    print_message(stdout, "\nKonnte nicht oeffnen: <", path, ">.\n");
    return kExitFailure;
}

int fail_to_write(const char* path) {
    print_message(stdout, "\nFehler beim Schreiben: <", path, ">.\n");
    return kExitFailure;
}

// A directory counts as a file that cannot be opened.
std::FILE* open_input(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);  // read in our own large blocks
    return file;
}

// Opens an input, hands it to `stage` and closes it again; false when it cannot be opened.
template <typename Stage>
bool read_input(const char* path, Stage&& stage) {
    std::FILE* const file = open_input(path);
    if (file == nullptr) return false;
    {
        TextInput input = open_text_input(file);
        stage(input);
    }
    std::fclose(file);
    return true;
}

// Refuses to truncate a file that is one of the inputs, however its path is spelled.
std::FILE* open_output(const char* path, const char* const* argv) {
    for (const int input : {kReadingsArgument, kMasterDataArgument, kNetworkArgument}) {
        std::error_code error;
        if (std::filesystem::equivalent(path, argv[input], error)) return nullptr;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);  // the writer buffers itself
    return file;
}

bool option_word_is(const char* word, const char* option) {
    return std::strncmp(word, option, std::strlen(option)) == 0;
}

}  // namespace

void print_usage(std::FILE* out) {
    print_text(out, kUsageText);
}

RunSettings parse_options(int argc, const char* const* argv) {
    RunSettings settings;
    for (int k = kFileArguments + 1; k + 1 < argc; ++k) {
        const char* const word = argv[k];
        const std::string_view value = argv[k + 1];
        if (option_word_is(word, "-offset")) {
            if (const auto offset = scan_int32(value)) settings.node_offset = *offset;
        } else if (option_word_is(word, "-typ")) {
            if (const auto layout = scan_int16(value)) settings.readings_layout = *layout;
        } else if (option_word_is(word, "-dist")) {
            if (const auto distance = scan_double(value)) settings.max_distance = *distance;
        } else if (option_word_is(word, "-prot")) {
            settings.report_path = argv[k + 1];
        } else if (option_word_is(word, "-karte")) {
            settings.map_path = argv[k + 1];
        }
    }
    return settings;
}

void report_unmatched(const MeasuringPointTable& table, std::FILE* out) {
    for (const MeasuringPoint& point : table.points) {
        if (point.has_master_data == 0) {
            print_message(out, "\nKeine Stammdaten fuer <", point.name, "> gefunden.");
        } else if (point.node_number == 0 || point.node_index < 0) {
            print_message(out, "\nKeine Nachbarknoten fuer <", point.name, "> gefunden?");
        }
    }
}

int run_program(int argc, const char* const* argv) {
    if (argc < kFileArguments + 1) {
        print_usage(stdout);
        return kExitSuccess;
    }
    const RunSettings settings = parse_options(argc, argv);
    MeasuringPointTable table;

    const char* const readings_path = argv[kReadingsArgument];
    const bool readings_read = read_input(readings_path, [&](TextInput& input) {
        if (settings.readings_layout == 1) {
            read_readings_column_layout(input, table);
        } else {
            read_readings_row_layout(input, table);
        }
    });
    if (!readings_read) return fail_to_open(readings_path);

    const char* const master_data_path = argv[kMasterDataArgument];
    if (!read_input(master_data_path, [&](TextInput& input) { read_master_data(input, table); })) {
        return fail_to_open(master_data_path);
    }

    const char* const network_path = argv[kNetworkArgument];
    NodeList nodes;  // kept for the map
    const bool network_read = read_input(network_path, [&](TextInput& input) {
        nodes = read_network_nodes(input);
        assign_nearest_nodes(table, nodes, settings);
    });
    if (!network_read) return fail_to_open(network_path);

    report_unmatched(table, stdout);

    // The outputs, in this order; the report and the map only when asked for.
    const char* const output_paths[] = {argv[kTimeSeriesArgument], argv[kBatchListArgument],
                                        settings.report_path, settings.map_path};
    std::FILE* outputs[std::size(output_paths)] = {};
    const auto close_opened = [&] {
        for (std::FILE* output : outputs) {
            if (output != nullptr) std::fclose(output);
        }
    };
    for (std::size_t i = 0; i < std::size(output_paths); ++i) {
        if (output_paths[i] == nullptr) continue;
        outputs[i] = open_output(output_paths[i], argv);
        if (outputs[i] == nullptr) {
            close_opened();
            return fail_to_open(output_paths[i]);
        }
    }
    const WriteResult written = write_outputs(table, settings, outputs[0], outputs[1]);
    outputs[0] = outputs[1] = nullptr;  // closed by the writer
    if (written != WriteResult::kOk) {
        close_opened();
        return fail_to_write(written == WriteResult::kTimeSeriesFailed ? argv[kTimeSeriesArgument]
                                                                       : argv[kBatchListArgument]);
    }
    if (outputs[2] != nullptr) {
        const bool ok = write_report(table, nodes, settings, outputs[2]);
        outputs[2] = nullptr;
        if (!ok) {
            close_opened();
            return fail_to_write(settings.report_path);
        }
    }
    if (outputs[3] != nullptr) {
        const bool ok = write_map(table, nodes, settings, outputs[3]);
        outputs[3] = nullptr;
        if (!ok) return fail_to_write(settings.map_path);
    }
    release_table(table);
    return kExitSuccess;
}

}  // namespace knotpeg
