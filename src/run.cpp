// The command line and the fixed sequence of one run.
#include "knotpeg/run.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knotpeg/assignment.hpp"
#include "knotpeg/console.hpp"
#include "knotpeg/geometry.hpp"
#include "knotpeg/map.hpp"
#include "knotpeg/master_data.hpp"
#include "knotpeg/network.hpp"
#include "knotpeg/notes.hpp"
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
    "offset] [-typ typ] [-dist dist] [-prot datei] [-karte datei]\n"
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
    "\n     -prot datei    - Zuordnungsbericht (CSV) schreiben"
    "\n     -karte datei   - Karte der Zuordnung (SVG) schreiben"
    "\nMehr: _readme.pdf\n\n";

void print_text(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// A message that names a file: as given on the command line.
void print_message(std::FILE* out, std::string_view before, const char* file_name,
                   std::string_view after) {
    print_text(out, before);
    print_file_name(out, file_name);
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

// The outputs opened so far: existing files by identity, new ones by their path.
struct TakenOutputs {
    std::vector<FileIdentity> files;
    std::vector<std::string> new_paths;
};

// Opens an output given by path, unless it is the same file as an input or an earlier output:
// replacing it would destroy that file or the other output.
bool open_output(RunOutput& output, const RunFiles& files, TakenOutputs& taken) {
    if (output.path == nullptr) return true;
    if (const auto identity = file_identity(output.path)) {
        for (const RunInput* input : {&files.readings, &files.master_data, &files.network}) {
            if (input->path != nullptr && file_identity(input->path) == identity) return false;
        }
        for (const FileIdentity& earlier : taken.files) {
            if (earlier == *identity) return false;
        }
        taken.files.push_back(*identity);
    } else if (auto key = new_output_key(output.path)) {
        for (const std::string& earlier : taken.new_paths) {
            if (earlier == *key) return false;
        }
        taken.new_paths.push_back(std::move(*key));
    }
    auto opened = open_output_for_replacing(output.path);
    if (!opened) return false;
    output.file = std::move(opened->file);
    output.name = std::move(opened->name);
    return true;
}

std::string phase_label(std::string_view verb, std::string_view file) {
    std::string label(verb);
    label.append(file);
    return label;
}

enum class Option { kNone, kOffset, kLayout, kDistance, kReport, kMap };

// The option a word names: a word that begins with an option word counts as it.
Option option_of(const char* word) {
    constexpr std::pair<const char*, Option> kWords[] = {
        {"-offset", Option::kOffset}, {"-typ", Option::kLayout}, {"-dist", Option::kDistance},
        {"-prot", Option::kReport},   {"-karte", Option::kMap},
    };
    for (const auto& [option_word, option] : kWords) {
        if (std::strncmp(word, option_word, std::strlen(option_word)) == 0) return option;
    }
    return Option::kNone;
}

// Sets the option from its value; false when the value is not a number it takes.
bool apply_option(Option option, const char* value, RunSettings& settings) {
    switch (option) {
        case Option::kNone:
            return false;
        case Option::kOffset: {
            const auto offset = scan_int32(value).value;
            if (offset) settings.node_offset = *offset;
            return offset.has_value();
        }
        case Option::kLayout: {
            const auto layout = scan_int16(value).value;
            if (layout) settings.readings_layout = *layout;
            return layout.has_value();
        }
        case Option::kDistance: {
            // A decimal comma, as the files have it: -dist 0,5 is half a unit, not 0.
            std::string text(value);
            decimal_commas_to_points(text.data(), text.data() + text.size());
            const auto distance = scan_double(text).value;
            if (distance) settings.max_distance = *distance;
            return distance.has_value();
        }
        case Option::kReport:
            settings.report_path = value;
            return true;
        case Option::kMap:
            settings.map_path = value;
            return true;
    }
    return false;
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
    // Each value is examined as a word too: a number never names an option.
    for (int k = kFileArguments + 1; k + 1 < argc; ++k)
        apply_option(option_of(argv[k]), argv[k + 1], settings);
    return settings;
}

std::string option_notes(int argc, const char* const* argv) {
    std::string notes;
    for (int k = kFileArguments + 1; k < argc; ++k) {
        const char* const word = argv[k];
        const Option option = option_of(word);
        if (option == Option::kNone) {
            notes = notes + "Hinweis: <" + word + "> ist keine Option und wird uebergangen.\n";
            continue;
        }
        if (k + 1 >= argc) {
            notes = notes + "Hinweis: <" + word + "> ohne Wert wird uebergangen.\n";
            continue;
        }
        const char* const value = argv[k + 1];
        RunSettings scratch;
        if (!apply_option(option, value, scratch)) {
            notes = notes + "Hinweis: <" + value + "> nach <" + word +
                    "> ist keine Zahl; die Einstellung bleibt, wie sie war.\n";
        }
        if (option_of(value) == Option::kNone) ++k;  // the value; an option word counts as one
    }
    return notes;
}

void report_unmatched(const MeasuringPointTable& table, std::FILE* out) {
    for (const MeasuringPoint& point : table.points) {
        switch (point_state(point).diagnostic) {
            case Diagnostic::kNone:
                break;
            case Diagnostic::kNoMasterData:
                print_text(out, "\nKeine Stammdaten fuer <");
                print_point_name(out, point.name);
                print_text(out, "> gefunden.");
                break;
            case Diagnostic::kNoNeighbour:
                print_text(out, "\nKeine Nachbarknoten fuer <");
                print_point_name(out, point.name);
                print_text(out, "> gefunden?");
                break;
        }
    }
}

namespace {

// Readings counted in a first pass and read again while the outputs are written: a regular file
// is opened again by its path; a pipe is copied while it is counted, to a file deleted already.
struct CountedReadings {
    std::optional<FileState> state;  // set when the readings were only counted
    File copy;
    bool copy_failed = false;
};

// The readings stage. In the row layout a regular file is only counted and read again while the
// outputs are written, so that memory does not grow with the readings; a pipe is copied while it
// is counted, and read again from the copy. In the column layout every line holds a reading of
// every point, and where no copy can be made beside the time series, they are kept in memory.
InputResult read_readings(const RunFiles& files, const RunSettings& settings,
                          MeasuringPointTable& table, ProgressLine& progress,
                          CountedReadings& counted) {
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
            counted.state = state;
            count_readings_row_layout_of_file(input, *state, files.readings.path, table,
                                              settings.concurrency);
        } else if (File copy = input.file != nullptr
                                   ? open_unnamed_file_beside(files.time_series.path)
                                   : nullptr) {
            input.copy_to = copy.get();
            count_readings_row_layout(input, table);
            counted.copy_failed = input.copy_failed;
            counted.state = regular_file_state(copy.get());
            counted.copy = std::move(copy);
        } else {
            read_readings_row_layout(input, table);  // no copy to be made: kept in memory
        }
        clear_progress(progress);
    });
}

// The time series and the batch list, from the table or from the counted readings file.
WriteResult write_main_outputs(RunFiles& files, const MeasuringPointTable& table,
                               const RunSettings& settings, File& readings_again,
                               const std::optional<FileState>& counted_file,
                               ProgressLine& progress) {
    const std::int32_t node_offset = settings.node_offset;
    if (!counted_file) {
        return write_outputs(table, node_offset, std::move(files.time_series.file),
                             std::move(files.batch_list.file));
    }
    TextInput input = open_text_input(readings_again.get());
    begin_progress(progress, phase_label("Schreibe ", files.time_series.label), counted_file->size);
    input.progress = &progress;
    const WriteResult written = write_outputs_streamed(
        table, node_offset, input, std::move(files.time_series.file),
        std::move(files.batch_list.file), settings.concurrency.two_threads());
    clear_progress(progress);
    return written;
}

// Every write failure gets its message, the batch list's first (it is closed first).
std::optional<int> write_failure(WriteResult written, const RunFiles& files, std::FILE* console) {
    if (written.ok()) return std::nullopt;
    if (!written.readings_matched) return fail_to_read(console, files.readings.label);
    if (!written.batch_list_written) fail_to_write(console, files.batch_list.label);
    if (!written.time_series_written) fail_to_write(console, files.time_series.label);
    return kExitFailure;
}

// The report and the map, when asked for.
std::optional<int> write_report_and_map(RunFiles& files, const MeasuringPointTable& table,
                                        const NodeList& nodes, const PointHints& hints,
                                        std::int32_t node_offset, std::FILE* console) {
    if (files.report.wanted() &&
        !write_report(table, nodes, hints, node_offset, std::move(files.report.file))) {
        return fail_to_write(console, files.report.label);
    }
    if (files.map.wanted() &&
        !write_map(table, nodes, hints, node_offset, std::move(files.map.file))) {
        return fail_to_write(console, files.map.label);
    }
    return std::nullopt;
}

// Opens the outputs in turn; the message for the first that cannot be written, or nothing.
std::optional<int> open_outputs(RunFiles& files, std::initializer_list<RunOutput*> outputs,
                                std::FILE* console) {
    TakenOutputs taken;
    for (RunOutput* output : outputs) {
        if (!open_output(*output, files, taken)) return fail_to_open(console, output->label);
    }
    return std::nullopt;
}

// Renames every output written under a temporary name over its file, in turn; a rename that
// fails stops the rest.
std::optional<int> put_in_place(std::initializer_list<RunOutput*> outputs, std::FILE* console) {
    for (RunOutput* output : outputs) {
        if (!output->name.put_in_place()) return fail_to_write(console, output->label);
    }
    return std::nullopt;
}

// Why not a single point would be written, in the order the checks apply.
enum class NothingToWrite {
    kNameClash,
    kNoPoint,
    kNoNode,
    kNoReadableLine,
    kNoMasterData,
    kNoUsablePoint
};

// The first reason that applies, or nothing when a point would be written.
std::optional<NothingToWrite> nothing_to_write(const MeasuringPointTable& table,
                                               const NodeList& nodes,
                                               const MasterDataRead& master_data) {
    const auto any = [&](auto&& test) {
        return std::any_of(table.points.begin(), table.points.end(), test);
    };
    // Two points' readings would be written as one.
    if (table.name_clash) return NothingToWrite::kNameClash;
    if (any([](const MeasuringPoint& point) { return point_state(point).usable(); })) {
        return std::nullopt;
    }
    if (table.points.empty()) return NothingToWrite::kNoPoint;
    if (nodes.node_count == 0) return NothingToWrite::kNoNode;
    if (master_data.lines_read == 0) return NothingToWrite::kNoReadableLine;
    if (!any([](const MeasuringPoint& point) { return located(point); })) {
        return NothingToWrite::kNoMasterData;
    }
    return NothingToWrite::kNoUsablePoint;
}

void print_refusal(std::FILE* console, NothingToWrite why, const RunFiles& files,
                   const MeasuringPointTable& table) {
    const auto named = [&](const char* label) {
        print_text(console, "<");
        print_file_name(console, label);
        print_text(console, ">");
    };
    print_text(console, "\nNichts geschrieben: ");
    switch (why) {
        case NothingToWrite::kNameClash:
            print_text(console, "<");
            print_point_name(console, table.name_clash->earlier);
            print_text(console, "> und <");
            print_point_name(console, table.name_clash->later);
            print_text(console, "> sind in den ersten 39 Zeichen gleich.\n");
            break;
        case NothingToWrite::kNoPoint:
            named(files.readings.label);
            print_text(console, " enthaelt keine Messstelle.\n");
            break;
        case NothingToWrite::kNoNode:
            named(files.network.label);
            print_text(console, " enthaelt keinen Knoten.\n");
            break;
        case NothingToWrite::kNoReadableLine:
            named(files.master_data.label);
            print_text(console, " enthaelt keine lesbare Zeile (Felder mit ';' getrennt?).\n");
            break;
        case NothingToWrite::kNoMasterData:
            print_text(console, "keine Messstelle aus ");
            named(files.readings.label);
            print_text(console, " hat Stammdaten in ");
            named(files.master_data.label);
            print_text(console, " (-typ und Reihenfolge der Dateien pruefen).\n");
            break;
        case NothingToWrite::kNoUsablePoint:
            print_text(console,
                       "keine Messstelle hat zugleich Stammdaten, einen Knoten in Reichweite und "
                       "Messwerte.\n");
            break;
    }
}

// A note on standard error, after what standard output has so far, so that a terminal shows both
// in order.
void print_note(const RunFiles& files, std::FILE* console, std::string_view note) {
    if (files.notes == nullptr || note.empty()) return;
    std::fflush(console);
    print_text(files.notes, note);
}

// The outputs of a run that writes points: opened, written, and put in place only when every one
// of them was written whole.
int write_every_output(RunFiles& files, const MeasuringPointTable& table, const NodeList& nodes,
                       const PointHints& hints, const RunSettings& settings,
                       CountedReadings& counted, ProgressLine& progress, std::FILE* console) {
    // The counted readings must be the file as it was: a file that changed is refused before
    // any output is touched, and once more after the writing pass. A pipe's copy is read again
    // from its start.
    const std::optional<FileState>& counted_file = counted.state;
    File readings_again = std::move(counted.copy);
    if (readings_again != nullptr) {
        if (!seek_to(readings_again.get(), 0)) return fail_to_read(console, files.readings.label);
    } else if (counted_file) {
        readings_again = open_input_file(files.readings.path);
        if (readings_again == nullptr || regular_file_state(readings_again.get()) != counted_file) {
            return fail_to_read(console, files.readings.label);
        }
    }
    const auto outputs = {&files.time_series, &files.batch_list, &files.report, &files.map};
    if (const auto status = open_outputs(files, outputs, console)) return *status;
    const WriteResult written =
        write_main_outputs(files, table, settings, readings_again, counted_file, progress);
    if (const auto status = write_failure(written, files, console)) return *status;
    if (counted_file && regular_file_state(readings_again.get()) != counted_file) {
        return fail_to_read(console, files.readings.label);
    }
    if (const auto status =
            write_report_and_map(files, table, nodes, hints, settings.node_offset, console)) {
        return *status;
    }
    if (const auto status = put_in_place(outputs, console)) return *status;
    return kExitSuccess;
}

// A run that writes no point still writes the report and the map, which show why.
int refuse(RunFiles& files, const MeasuringPointTable& table, const NodeList& nodes,
           const PointHints& hints, const RunSettings& settings, NothingToWrite why,
           std::FILE* console) {
    print_refusal(console, why, files, table);
    const auto outputs = {&files.report, &files.map};
    if (!open_outputs(files, outputs, console) &&
        !write_report_and_map(files, table, nodes, hints, settings.node_offset, console)) {
        put_in_place(outputs, console);
    }
    return kExitFailure;
}

}  // namespace

int run_on_files(RunFiles files, const RunSettings& settings, std::FILE* console) {
    MeasuringPointTable table;
    ProgressLine progress = progress_line_for(files.progress);
    CountedReadings counted;
    const InputResult readings = read_readings(files, settings, table, progress, counted);
    if (const auto status = input_failure(readings, files.readings, console)) return *status;
    // The copy of a pipe lives beside the time series: a disk too full for it is too full for that.
    if (counted.copy_failed) return fail_to_write(console, files.time_series.label);

    MasterDataRead master_data;
    const InputResult master_data_result = read_input(
        files.master_data, [&](TextInput& input) { master_data = read_master_data(input, table); });
    if (const auto status = input_failure(master_data_result, files.master_data, console)) {
        return *status;
    }

    NodeList nodes;  // kept for the report and the map
    const InputResult network = read_input(files.network, [&](TextInput& input) {
        nodes = read_network_nodes(input);
        assign_nearest_nodes(table, nodes, settings.max_distance, settings.concurrency);
    });
    if (const auto status = input_failure(network, files.network, console)) return *status;

    report_unmatched(table, console);
    const PointHints hints = point_hints(table, nodes);
    print_note(files, console,
               namesake_notes(table, master_data.namesakes, files.master_data.label));
    print_note(files, console, outside_network_notes(table, nodes, hints, settings.node_offset));
    print_note(files, console, shared_node_notes(table, hints, settings.node_offset));

    const auto why = nothing_to_write(table, nodes, master_data);
    const int status =
        why ? refuse(files, table, nodes, hints, settings, *why, console)
            : write_every_output(files, table, nodes, hints, settings, counted, progress, console);
    // The summary says what was written: after a failure, nothing was.
    if (status == kExitSuccess || why) print_note(files, console, summary_note(table, !why));
    if (status == kExitSuccess) release_table(table);
    return status;
}

int run_program(int argc, const char* const* argv, const Concurrency& concurrency,
                std::FILE* console, std::FILE* notes) {
    if (argc < kFileArguments + 1) {
        print_usage(console);
        return kExitSuccess;
    }
    try {
        RunSettings settings = parse_options(argc, argv);
        settings.concurrency = concurrency;
        RunFiles files = files_of_command_line(argv, settings);
        files.progress = notes;
        files.notes = notes;
        print_note(files, console, option_notes(argc, argv));
        return run_on_files(std::move(files), settings, console);
    } catch (const std::bad_alloc&) {
        print_text(console, "\nNicht genug Speicher.\n");
        return kExitFailure;
    }
}

}  // namespace knotpeg
