// The sequence of one run: its inputs, the notes on them, its outputs or its refusal.
#include "knotpeg/run/run.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knotpeg/core/point_status.hpp"
#include "knotpeg/core/progress.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/network/assignment.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/outputs/notes.hpp"
#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/pass/hydrographs.hpp"
#include "knotpeg/pass/means_step.hpp"
#include "knotpeg/pass/point_statistics.hpp"
#include "knotpeg/pass/writing_pass.hpp"
#include "knotpeg/platform/console.hpp"
#include "knotpeg/run/command_line.hpp"
#include "knotpeg/run/messages.hpp"
#include "knotpeg/run/refusal.hpp"
#include "knotpeg/run/run_outputs.hpp"

namespace knotpeg {

namespace {

constexpr int kReadingsArgument = 1;
constexpr int kMasterDataArgument = 2;
constexpr int kNetworkArgument = 3;
constexpr int kTimeSeriesArgument = 4;
constexpr int kBatchListArgument = 5;

// Opens an input, hands it to `stage` and closes it again, or hands the open file to `kept`
// when given; the failure when it could not be read whole.
template <typename Stage>
RunFailures read_input(const RunInput& input, Stage&& stage, File* kept = nullptr) {
    if (input.path == nullptr) {
        TextInput text = open_text_input_from_memory(input.text);
        stage(text);
        return {};
    }
    File file = open_input_file(input.path);
    if (file == nullptr) {
        return {{RunFailure::Kind::kCannotOpen, input.label, why_not_readable(input.path)}};
    }
    TextInput text = open_text_input(file.get());
    stage(text);
    if (kept != nullptr) *kept = std::move(file);
    if (text.read_failed) return {{RunFailure::Kind::kCannotRead, input.label}};
    return {};
}

std::string phase_label(std::string_view verb, std::string_view file) {
    std::string label(verb);
    label.append(file);
    return label;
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
    files.view = output(settings.view_path);
    return files;
}

}  // namespace

bool report_unmatched(const MeasuringPointTable& table, std::FILE* out) {
    bool any = false;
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
        any = any || point_state(point).diagnostic != Diagnostic::kNone;
    }
    return any;
}

WriteResult write_outputs_from(ReadingsSource& source, const MeasuringPointTable& table,
                               std::int32_t node_offset, File time_series_file,
                               File batch_list_file, std::vector<ReadingsSink*> beside,
                               std::vector<ReadingsSink*> beside_means) {
    WriteResult result;
    result.batch_list_written = write_batch_list(table, node_offset, std::move(batch_list_file));
    TimeSeriesSink time_series(table, node_offset, std::move(time_series_file));
    // With -mittel the time series and `beside_means` get the means, the others the readings.
    std::optional<MeansStep> means;
    if (table.mean_period != MeanPeriod::kNone) {
        beside_means.insert(beside_means.begin(), &time_series);
        means.emplace(table, std::move(beside_means));
    }
    std::vector<ReadingsSink*> sinks{means ? static_cast<ReadingsSink*>(&*means) : &time_series};
    sinks.insert(sinks.end(), beside.begin(), beside.end());
    const bool matched = run_writing_pass(source, table, points_written(table), sinks);
    result.readings_matched = matched && time_series.as_counted();
    result.time_series_written = time_series.written();
    return result;
}

namespace {

// The time series and the batch list, from the readings as the source keeps them; the statistics
// of the readings written are gathered on the way, and their hydrographs for a check view.
WriteResult write_main_outputs(RunFiles& files, const MeasuringPointTable& table,
                               const RunSettings& settings, ReadingsSource& source,
                               PointStatistics& statistics, Hydrographs& hydrographs,
                               Hydrographs& mean_hydrographs) {
    const std::vector<char> wanted = points_written(table);
    JoinedHalvesSink<StatisticsOfReadings> gathered(
        true, [&] { return StatisticsOfReadings(table, wanted); });
    std::optional<PerPointSink<HydrographVertices>> vertices;
    std::optional<PerPointSink<HydrographVertices>> mean_vertices;
    std::vector<ReadingsSink*> beside{&gathered};
    std::vector<ReadingsSink*> beside_means;
    if (files.view.wanted()) {
        beside.push_back(&vertices.emplace(true, table, wanted));
        if (table.mean_period != MeanPeriod::kNone) {
            beside_means.push_back(&mean_vertices.emplace(true, table, wanted, true));
        }
    }
    const WriteResult written = write_outputs_from(
        source, table, settings.node_offset, std::move(files.time_series.file),
        std::move(files.batch_list.file), std::move(beside), std::move(beside_means));
    statistics = std::move(gathered.gathered()).statistics();
    if (vertices) hydrographs = std::move(vertices->gathered()).hydrographs();
    if (mean_vertices) mean_hydrographs = std::move(mean_vertices->gathered()).hydrographs();
    return written;
}

// The failures of the writing pass: the readings met again did not match their count, or the
// batch list (closed first) and the time series could not be written.
RunFailures write_failures(WriteResult written, const RunFiles& files) {
    if (!written.readings_matched) return {{RunFailure::Kind::kCannotRead, files.readings.label}};
    RunFailures failures;
    if (!written.batch_list_written) {
        failures.push_back({RunFailure::Kind::kCannotWrite, files.batch_list.label,
                            write_problem(files.batch_list)});
    }
    if (!written.time_series_written) {
        failures.push_back({RunFailure::Kind::kCannotWrite, files.time_series.label,
                            write_problem(files.time_series)});
    }
    return failures;
}

// What the inputs gave: the table of points (with its readings or their counts in `source`), the
// master data, the network and its extent.
struct RunInputs {
    MeasuringPointTable table;
    ReadingsSource source;
    MasterDataRead master_data;
    NodeList nodes;  // kept for the report and the map
    NetworkExtent extent;
};

// Reads the three inputs in turn and assigns every point its nearest node; the first failure
// stops the rest.
RunFailures read_inputs(const RunFiles& files, const RunSettings& settings, RunInputs& in) {
    if (settings.missing_code) in.table.missing_codes = MissingCodes(*settings.missing_code);
    in.table.reading_room = time_series_room();
    in.table.mean_period = settings.mean_period;
    // The readings are opened once: the source keeps the file for the writing pass.
    RunFailures failures = read_input(
        files.readings, [&](TextInput& input) { read_readings(input, in.source, in.table); },
        &in.source.file);
    if (!failures.empty()) return failures;
    // The copy of a pipe lives beside the time series: a disk too full for it is too full for that.
    if (in.source.copy_failed) {
        return {{RunFailure::Kind::kCannotWrite, files.time_series.label,
                 why_write_failed(files.time_series.path)}};
    }
    failures = read_input(files.master_data, [&](TextInput& input) {
        in.master_data = read_master_data(input, in.table);
    });
    if (!failures.empty()) return failures;
    return read_input(files.network, [&](TextInput& input) {
        in.nodes = read_network_nodes(input, settings.concurrency);
        in.extent =
            assign_nearest_nodes(in.table, in.nodes, settings.max_distance, settings.concurrency);
    });
}

// The notes on what the inputs hold, before anything is written.
void print_input_notes(const RunFiles& files, const RunInputs& in, Console& console) {
    const std::string_view readings_label = files.readings.label;
    const std::string_view master_data_label = files.master_data.label;
    const MeasuringPointTable& table = in.table;
    const MasterDataRead& master_data = in.master_data;
    for (const std::string& note : {
             separator_note(readings_label, table.foreign_separator),
             header_note(readings_label, table.header_looks_like_data),
             early_end_note(readings_label, table.early_end),
             thousands_note(readings_label, table.thousands),
             usual_code_notes(table, readings_label),
             repeated_name_notes(table, readings_label),
             separator_note(master_data_label, master_data.foreign_separator),
             header_note(master_data_label, master_data.header_looks_like_data),
             early_end_note(master_data_label, master_data.early_end),
             thousands_note(master_data_label, master_data.thousands),
             master_data_repeat_notes(table, master_data, master_data_label),
             network_cut_note(files.network.label, in.nodes),
             namesake_notes(table, master_data.namesakes, master_data_label),
             blank_name_notes(table, master_data, master_data_label),
         }) {
        print_note(console, note);
    }
}

// The outputs of a run that writes points: opened, written, and put in place only when every one
// of them was written whole.
RunFailures write_every_output(RunFiles& files, RunInputs& in, const PointHints& hints,
                               const RunSettings& settings, PointStatistics& statistics,
                               Console& console) {
    const MeasuringPointTable& table = in.table;
    RunAccount account = account_of(files, settings, console);
    const RunFailures changed = {{RunFailure::Kind::kCannotRead, files.readings.label}};
    // The counted readings must be the file as it was: a file that changed is refused before
    // any output is touched, and once more after the writing pass.
    if (!open_for_writing_pass(in.source)) return changed;
    const std::vector<RunOutput*> outputs = outputs_written(files, false);
    if (RunFailures failures = open_outputs(files, outputs); !failures.empty()) return failures;
    Hydrographs hydrographs;
    Hydrographs mean_hydrographs;
    const WriteResult written = write_main_outputs(files, table, settings, in.source, statistics,
                                                   hydrographs, mean_hydrographs);
    if (RunFailures failures = write_failures(written, files); !failures.empty()) return failures;
    if (!unchanged_since_counted(in.source)) return changed;
    account.summary = summary_note(
        table, summary_facts(files, settings, table, in.master_data, std::nullopt, &statistics));
    ShownRun shown{table,      in.nodes,     hints,   settings.node_offset,
                   statistics, &hydrographs, &account};
    if (table.mean_period != MeanPeriod::kNone) shown.means = &mean_hydrographs;
    if (RunFailures failures = write_report_and_map(files, shown); !failures.empty()) {
        return failures;
    }
    return put_in_place(outputs);
}

// A run that writes no point still writes the report and the map, which show why.
RunFailures refuse(RunFiles& files, const RunInputs& in, const PointHints& hints,
                   const RunSettings& settings, NothingToWrite why, Console& console) {
    const MeasuringPointTable& table = in.table;
    const std::vector<MessagePart> refusal = refusal_message(why, files, table, in.master_data);
    print_refusal(console, refusal);
    RunAccount account = account_of(files, settings, console);
    account.summary =
        summary_note(table, summary_facts(files, settings, table, in.master_data, why));
    account.refusal = message_text(refusal);
    const std::vector<RunOutput*> outputs = outputs_written(files, true);
    const PointStatistics none = no_statistics(table);
    const ShownRun shown{table, in.nodes, hints, settings.node_offset, none, nullptr, &account};
    if (RunFailures failures = open_outputs(files, outputs); !failures.empty()) return failures;
    if (RunFailures failures = write_report_and_map(files, shown); !failures.empty()) {
        return failures;
    }
    return put_in_place(outputs);
}

}  // namespace

WriteResult write_outputs_from(const MeasuringPointTable& table, std::int32_t node_offset,
                               TextInput* counted_readings, File time_series_file,
                               File batch_list_file, bool two_threads) {
    ReadingsSource source;
    if (counted_readings != nullptr) {
        source.storage = ReadingsStorage::kCountedInput;
        source.counted_input = counted_readings;
    }
    if (!two_threads) source.concurrency = one_thread();
    return write_outputs_from(source, table, node_offset, std::move(time_series_file),
                              std::move(batch_list_file), {});
}

namespace {

// Where the readings are kept between the two passes, and how the progress line names them.
void set_up_source(ReadingsSource& source, const RunFiles& files, const RunSettings& settings,
                   ProgressLine& progress) {
    source.layout = settings.readings_layout;
    source.copy_beside = files.time_series.path;
    source.concurrency = settings.concurrency;
    source.progress = &progress;
    source.reading_label = phase_label("Lese ", files.readings.label);
    source.writing_label = phase_label("Schreibe ", files.time_series.label);
}

// The steps of a run: the inputs, the messages and notes on them, then the outputs or the
// refusal, then the notes on what was written.
int run_on_files(RunFiles files, const RunSettings& settings, Console& console) {
    RunInputs in;
    ProgressLine progress = progress_line_for(files.progress);
    set_up_source(in.source, files, settings, progress);
    if (RunFailures failures = read_inputs(files, settings, in); !failures.empty()) {
        return print_failures(console, failures);
    }
    MeasuringPointTable& table = in.table;
    if (report_unmatched(table, console.out)) {
        // Those messages end within their line.
        console.line_end_owed = same_terminal(console.out, console.notes);
    }
    const PointHints hints = point_hints(table, in.extent);
    print_input_notes(files, in, console);
    const auto why = nothing_to_write(table, in.nodes, in.extent, in.master_data, settings);
    // The refusal says it instead.
    const bool majority_note = why != NothingToWrite::kMostPointsOutside;
    print_note(console,
               outside_network_notes(table, in.nodes, hints, settings.node_offset, majority_note));
    print_note(console, shared_node_notes(table, hints, settings.node_offset));

    PointStatistics statistics;
    const RunFailures failures =
        why ? refuse(files, in, hints, settings, *why, console)
            : write_every_output(files, in, hints, settings, statistics, console);
    if (!failures.empty()) print_failures(console, failures);
    const bool written = !why && failures.empty();
    if (written) print_note(console, date_notes(statistics.dates, table, files.readings.label));
    // The summary says what was written: after a failure, nothing was.
    if (written || why) {
        print_note(console,
                   summary_note(table, summary_facts(files, settings, table, in.master_data, why,
                                                     written ? &statistics : nullptr)));
    }
    if (!written) return kExitFailure;
    release_table(table);
    return kExitSuccess;
}

}  // namespace

int run_on_files(RunFiles files, const RunSettings& settings, std::FILE* console) {
    Console messages{console, files.notes, false, {}};
    return run_on_files(std::move(files), settings, messages);
}

int run_program(int argc, const char* const* argv, const Concurrency& concurrency,
                std::FILE* console_file, std::FILE* notes) {
    ignore_file_size_signal();
    Console console{console_file, notes, false, {}};
    if (argc < kFileArguments + 1) {
        print_usage(console.out);
        return kExitSuccess;
    }
    try {
        RunSettings settings = parse_options(argc, argv);
        settings.concurrency = concurrency;
        RunFiles files = files_of_command_line(argv, settings);
        files.progress = notes;
        files.notes = notes;
        print_note(console, option_notes(argc, argv));
        if (const auto refusal = option_refusal(argc, argv)) {
            print_text(console, *refusal);
            return kExitFailure;
        }
        return run_on_files(std::move(files), settings, console);
    } catch (const std::bad_alloc&) {
        print_text(console, "\nNicht genug Speicher.\n");
        return kExitFailure;
    }
}

}  // namespace knotpeg