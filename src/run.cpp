// The command line and the fixed sequence of one run.
#include "knotpeg/run.hpp"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knotpeg/assignment.hpp"
#include "knotpeg/map.hpp"
#include "knotpeg/master_data.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/output.hpp"
#include "knotpeg/point_status.hpp"
#include "knotpeg/progress.hpp"
#include "knotpeg/readings.hpp"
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

int fail_to_open(std::FILE* console, const char* label) {
    print_message(console, "\nKonnte nicht oeffnen: <", label, ">.\n");
    return kExitFailure;
}

int fail_to_read(std::FILE* console, const char* label) {
    print_message(console, "\nFehler beim Lesen: <", label, ">.\n");
    return kExitFailure;
}

int fail_to_write(std::FILE* console, const char* label) {
    print_message(console, "\nFehler beim Schreiben: <", label, ">.\n");
    return kExitFailure;
}

enum class InputResult { kRead, kCannotOpen, kReadFailed };

// Opens an input, hands it to `stage` and closes it again.
template <typename Stage>
InputResult read_input(const RunInput& input, Stage&& stage) {
    if (input.path == nullptr) {
        TextInput text = open_text_input_from_memory(input.text);
        stage(text);
        return InputResult::kRead;
    }
    const File file = open_input_file(input.path);
    if (file == nullptr) return InputResult::kCannotOpen;
    TextInput text = open_text_input(file.get());
    stage(text);
    return text.read_failed ? InputResult::kReadFailed : InputResult::kRead;
}

// The message for an input that could not be read whole, or nothing.
std::optional<int> input_failure(InputResult result, const RunInput& input, std::FILE* console) {
    switch (result) {
        case InputResult::kRead:
            return std::nullopt;
        case InputResult::kCannotOpen:
            return fail_to_open(console, input.label);
        case InputResult::kReadFailed:
            return fail_to_read(console, input.label);
    }
    return std::nullopt;
}

// Opens an output given by path, unless it is the same file as an input or an earlier output:
// truncating it would destroy that file or the other output. `taken` holds the identities of
// the earlier outputs and gains this one's.
bool open_output(RunOutput& output, const RunFiles& files, std::vector<FileIdentity>& taken) {
    if (output.path == nullptr) return true;
    if (const auto identity = file_identity(output.path)) {
        for (const RunInput* input : {&files.readings, &files.master_data, &files.network}) {
            if (input->path != nullptr && file_identity(input->path) == identity) return false;
        }
        for (const FileIdentity& earlier : taken) {
            if (earlier == *identity) return false;
        }
    }
    output.file = open_output_file(output.path);
    if (output.file == nullptr) return false;
    if (const auto identity = file_identity(output.path)) taken.push_back(*identity);
    return true;
}

std::string phase_label(std::string_view verb, std::string_view file) {
    std::string label(verb);
    label.append(file);
    return label;
}

bool option_word_is(const char* word, const char* option) {
    return std::strncmp(word, option, std::strlen(option)) == 0;
}

RunFiles files_of_command_line(const char* const* argv, const RunSettings& settings) {
    RunFiles files;
    const auto input = [&](int position) { return RunInput{argv[position], argv[position], {}}; };
    const auto output = [](const char* path) {
        RunOutput result;
        if (path != nullptr) result.label = result.path = path;
        return result;
    };
    files.readings = input(kReadingsArgument);
    files.master_data = input(kMasterDataArgument);
    files.network = input(kNetworkArgument);
    files.time_series = output(argv[kTimeSeriesArgument]);
    files.batch_list = output(argv[kBatchListArgument]);
    files.report = output(settings.report_path);
    files.map = output(settings.map_path);
    return files;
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
            if (const auto offset = scan_int32(value).value) settings.node_offset = *offset;
        } else if (option_word_is(word, "-typ")) {
            if (const auto layout = scan_int16(value).value) settings.readings_layout = *layout;
        } else if (option_word_is(word, "-dist")) {
            // A decimal comma, as the files have it: -dist 0,5 is half a unit, not 0.
            std::string text(value);
            decimal_commas_to_points(text.data(), text.data() + text.size());
            if (const auto distance = scan_double(text).value) settings.max_distance = *distance;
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
        switch (point_state(point).diagnostic) {
            case Diagnostic::kNone:
                break;
            case Diagnostic::kNoMasterData:
                print_message(out, "\nKeine Stammdaten fuer <", point.name, "> gefunden.");
                break;
            case Diagnostic::kNoNeighbour:
                print_message(out, "\nKeine Nachbarknoten fuer <", point.name, "> gefunden?");
                break;
        }
    }
}

namespace {

// The readings stage. A regular file in the row layout is only counted (`counted_file` is then
// set) and read again while the outputs are written, so that memory does not grow with the
// readings. A pipe cannot be read twice, and in the column layout every line holds a reading of
// every point: those are kept in memory.
InputResult read_readings(const RunFiles& files, const RunSettings& settings,
                          MeasuringPointTable& table, ProgressLine& progress,
                          std::optional<FileState>& counted_file) {
    return read_input(files.readings, [&](TextInput& input) {
        const auto state =
            input.file != nullptr ? regular_file_state(input.file) : std::optional<FileState>();
        if (state) {
            begin_progress(progress, phase_label("Lese ", files.readings.label), state->size);
            input.progress = &progress;
        }
        if (settings.readings_layout == 1) {
            read_readings_column_layout(input, table);
        } else if (state) {
            counted_file = state;
            count_readings_row_layout_of_file(input, *state, files.readings.path, table);
        } else {
            read_readings_row_layout(input, table);
        }
        clear_progress(progress);
    });
}

// The time series and the batch list, from the table or from the counted readings file.
WriteResult write_main_outputs(RunFiles& files, const MeasuringPointTable& table,
                               std::int32_t node_offset, File& readings_again,
                               const std::optional<FileState>& counted_file,
                               ProgressLine& progress) {
    if (!counted_file) {
        return write_outputs(table, node_offset, std::move(files.time_series.file),
                             std::move(files.batch_list.file));
    }
    TextInput input = open_text_input(readings_again.get());
    begin_progress(progress, phase_label("Schreibe ", files.time_series.label), counted_file->size);
    input.progress = &progress;
    const WriteResult written =
        write_outputs_streamed(table, node_offset, input, std::move(files.time_series.file),
                               std::move(files.batch_list.file));
    clear_progress(progress);
    return written;
}

std::optional<int> write_failure(WriteResult written, const RunFiles& files, std::FILE* console) {
    switch (written) {
        case WriteResult::kOk:
            return std::nullopt;
        case WriteResult::kReadingsChanged:
            return fail_to_read(console, files.readings.label);
        case WriteResult::kTimeSeriesFailed:
            return fail_to_write(console, files.time_series.label);
        case WriteResult::kBatchListFailed:
            return fail_to_write(console, files.batch_list.label);
    }
    return std::nullopt;
}

// The report and the map, when asked for.
std::optional<int> write_report_and_map(RunFiles& files, const MeasuringPointTable& table,
                                        const NodeList& nodes, std::int32_t node_offset,
                                        std::FILE* console) {
    if (files.report.wanted() &&
        !write_report(table, nodes, node_offset, std::move(files.report.file))) {
        return fail_to_write(console, files.report.label);
    }
    if (files.map.wanted() && !write_map(table, nodes, node_offset, std::move(files.map.file))) {
        return fail_to_write(console, files.map.label);
    }
    return std::nullopt;
}

}  // namespace

int run_on_files(RunFiles files, const RunSettings& settings, std::FILE* console) {
    MeasuringPointTable table;
    ProgressLine progress = progress_line_for(files.progress);
    std::optional<FileState> counted_file;
    const InputResult readings = read_readings(files, settings, table, progress, counted_file);
    if (const auto status = input_failure(readings, files.readings, console)) return *status;

    const InputResult master_data =
        read_input(files.master_data, [&](TextInput& input) { read_master_data(input, table); });
    if (const auto status = input_failure(master_data, files.master_data, console)) return *status;

    NodeList nodes;  // kept for the report and the map
    const InputResult network = read_input(files.network, [&](TextInput& input) {
        nodes = read_network_nodes(input);
        assign_nearest_nodes(table, nodes, settings.max_distance);
    });
    if (const auto status = input_failure(network, files.network, console)) return *status;

    report_unmatched(table, console);

    // The counted readings must be the file as it was: a file that changed is refused before
    // any output is touched.
    File readings_again;
    if (counted_file) {
        readings_again = open_input_file(files.readings.path);
        if (readings_again == nullptr || regular_file_state(readings_again.get()) != counted_file) {
            return fail_to_read(console, files.readings.label);
        }
    }

    std::vector<FileIdentity> taken;
    for (RunOutput* output : {&files.time_series, &files.batch_list, &files.report, &files.map}) {
        if (!open_output(*output, files, taken)) return fail_to_open(console, output->label);
    }
    const WriteResult written = write_main_outputs(files, table, settings.node_offset,
                                                   readings_again, counted_file, progress);
    if (const auto status = write_failure(written, files, console)) return *status;
    if (const auto status =
            write_report_and_map(files, table, nodes, settings.node_offset, console)) {
        return *status;
    }
    release_table(table);
    return kExitSuccess;
}

int run_program(int argc, const char* const* argv) {
    if (argc < kFileArguments + 1) {
        print_usage(stdout);
        return kExitSuccess;
    }
    try {
        const RunSettings settings = parse_options(argc, argv);
        RunFiles files = files_of_command_line(argv, settings);
        files.progress = stderr;
        return run_on_files(std::move(files), settings, stdout);
    } catch (const std::bad_alloc&) {
        print_text(stdout, "\nNicht genug Speicher.\n");
        return kExitFailure;
    }
}

}  // namespace knotpeg
