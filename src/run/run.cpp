// The command line and the fixed sequence of one run.
#include "knotpeg/run/run.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knotpeg/core/character_sets.hpp"
#include "knotpeg/core/point_status.hpp"
#include "knotpeg/core/progress.hpp"
#include "knotpeg/input/master_data.hpp"
#include "knotpeg/input/readings_source.hpp"
#include "knotpeg/network/assignment.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/network/network.hpp"
#include "knotpeg/outputs/map.hpp"
#include "knotpeg/outputs/notes.hpp"
#include "knotpeg/outputs/number_format.hpp"
#include "knotpeg/outputs/report.hpp"
#include "knotpeg/outputs/shown_run.hpp"
#include "knotpeg/outputs/time_series.hpp"
#include "knotpeg/pass/hydrographs.hpp"
#include "knotpeg/pass/point_statistics.hpp"
#include "knotpeg/pass/writing_pass.hpp"
#include "knotpeg/platform/console.hpp"
#include "knotpeg/run/command_line.hpp"
#include "knotpeg/view/check_view.hpp"

namespace knotpeg {

namespace {

constexpr int kReadingsArgument = 1;
constexpr int kMasterDataArgument = 2;
constexpr int kNetworkArgument = 3;
constexpr int kTimeSeriesArgument = 4;
constexpr int kBatchListArgument = 5;

void print_text(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// The messages on standard output and the notes on standard error. A note begins on a line of
// its own where the two share a terminal and the last message ended within its line.
struct Console {
    std::FILE* out = nullptr;
    std::FILE* notes = nullptr;  // none: the notes are not wanted
    bool line_end_owed = false;
    std::string notes_printed;  // for the check view
};

void print_text(Console& console, std::string_view text) {
    print_text(console.out, text);
}

// A note on standard error, after what standard output has so far, so that a terminal shows both
// in order.
void print_note(Console& console, std::string_view note) {
    if (console.notes == nullptr || note.empty()) return;
    std::fflush(console.out);
    if (console.line_end_owed) print_text(console.notes, "\n");
    console.line_end_owed = false;
    print_text(console.notes, note);
    console.notes_printed += note;
}

// A message that names a file: as given on the command line.
void print_message(Console& console, std::string_view before, const char* file_name,
                   std::string_view after) {
    print_text(console, before);
    print_file_name(console.out, file_name);
    print_text(console, after);
}

// The note that says why a file could not be opened or written, when that is known.
void print_reason(Console& console, const char* label, FileProblem problem) {
    const std::string_view reason = problem_text(problem);
    if (reason.empty()) return;
    std::string note = "Hinweis: <";
    note += label;
    note += ">: ";
    note += reason;
    note += ".\n";
    print_note(console, note);
}

int fail_to_open(Console& console, const char* label, FileProblem problem) {
    print_message(console, "\nKonnte nicht oeffnen: <", label, ">.\n");
    print_reason(console, label, problem);
    return kExitFailure;
}

int fail_to_read(Console& console, const char* label) {
    print_message(console, "\nFehler beim Lesen: <", label, ">.\n");
    return kExitFailure;
}

int fail_to_write(Console& console, const char* label, FileProblem problem) {
    print_message(console, "\nFehler beim Schreiben: <", label, ">.\n");
    print_reason(console, label, problem);
    return kExitFailure;
}

// Why writing an output failed, asked of the file it is written to.
FileProblem write_problem(const RunOutput& output) {
    if (output.name.pending()) return why_write_failed(output.name.temporary());
    return output.path != nullptr ? why_write_failed(output.path) : FileProblem::kUnknown;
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
std::optional<int> input_failure(InputResult result, const RunInput& input, Console& console) {
    switch (result) {
        case InputResult::kRead:
            return std::nullopt;
        case InputResult::kCannotOpen:
            return fail_to_open(console, input.label, why_not_readable(input.path));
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
// replacing it would destroy that file or the other output. Why it cannot be opened, or nothing.
std::optional<FileProblem> open_output(RunOutput& output, const RunFiles& files,
                                       TakenOutputs& taken) {
    if (output.path == nullptr) return std::nullopt;
    if (const auto identity = file_identity(output.path)) {
        for (const RunInput* input : {&files.readings, &files.master_data, &files.network}) {
            if (input->path != nullptr && file_identity(input->path) == identity) {
                return FileProblem::kIsAnInput;
            }
        }
        for (const FileIdentity& earlier : taken.files) {
            if (earlier == *identity) return FileProblem::kNamedTwice;
        }
        taken.files.push_back(*identity);
    } else if (auto key = new_output_key(output.path)) {
        for (const std::string& earlier : taken.new_paths) {
            if (earlier == *key) return FileProblem::kNamedTwice;
        }
        taken.new_paths.push_back(std::move(*key));
    }
    auto opened = open_output_for_replacing(output.path);
    if (!opened) return why_not_writable(output.path);
    output.file = std::move(opened->file);
    output.name = std::move(opened->name);
    return std::nullopt;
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

namespace {}  // namespace

WriteResult write_outputs_from(ReadingsSource& source, const MeasuringPointTable& table,
                               std::int32_t node_offset, File time_series_file,
                               File batch_list_file, std::vector<ReadingsSink*> beside) {
    WriteResult result;
    result.batch_list_written = write_batch_list(table, node_offset, std::move(batch_list_file));
    TimeSeriesSink time_series(table, node_offset, std::move(time_series_file));
    std::vector<ReadingsSink*> sinks{&time_series};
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
                               PointStatistics& statistics, Hydrographs& hydrographs) {
    const std::vector<char> wanted = points_written(table);
    JoinedHalvesSink<StatisticsOfReadings> gathered(
        true, [&] { return StatisticsOfReadings(table, wanted); });
    std::optional<PerPointSink<HydrographVertices>> vertices;
    std::vector<ReadingsSink*> beside{&gathered};
    if (files.view.wanted()) beside.push_back(&vertices.emplace(true, table, wanted));
    const WriteResult written =
        write_outputs_from(source, table, settings.node_offset, std::move(files.time_series.file),
                           std::move(files.batch_list.file), std::move(beside));
    statistics = std::move(gathered.gathered()).statistics();
    if (vertices) hydrographs = std::move(vertices->gathered()).hydrographs();
    return written;
}

// Every write failure gets its message, the batch list's first (it is closed first).
std::optional<int> write_failure(WriteResult written, const RunFiles& files, Console& console) {
    if (written.ok()) return std::nullopt;
    if (!written.readings_matched) return fail_to_read(console, files.readings.label);
    if (!written.batch_list_written) {
        fail_to_write(console, files.batch_list.label, write_problem(files.batch_list));
    }
    if (!written.time_series_written) {
        fail_to_write(console, files.time_series.label, write_problem(files.time_series));
    }
    return kExitFailure;
}

// The outputs of a run, in the order in which they are opened, written and put in place. The
// report and the map are written also when nothing else is, since they show why.
struct RunOutputEntry {
    RunOutput* output;
    bool written_when_refused;
    // Writes a report or a map; none for the time series and the batch list, which the writing
    // pass writes.
    bool (*write)(const ShownRun&, File) = nullptr;
};

std::array<RunOutputEntry, 5> run_outputs(RunFiles& files) {
    return {{{&files.time_series, false},
             {&files.batch_list, false},
             {&files.report, true, write_report},
             {&files.map, true, write_map},
             {&files.view, true, write_check_view}}};
}

// The outputs of the list that a run of this kind writes.
std::vector<RunOutput*> outputs_written(RunFiles& files, bool refused) {
    std::vector<RunOutput*> outputs;
    for (const RunOutputEntry& entry : run_outputs(files)) {
        if (!refused || entry.written_when_refused) outputs.push_back(entry.output);
    }
    return outputs;
}

// The report, the map and the check view, when asked for.
std::optional<int> write_report_and_map(RunFiles& files, const ShownRun& run, Console& console) {
    for (const RunOutputEntry& entry : run_outputs(files)) {
        RunOutput& output = *entry.output;
        if (entry.write == nullptr || !output.wanted()) continue;
        if (!entry.write(run, std::move(output.file))) {
            return fail_to_write(console, output.label, write_problem(output));
        }
    }
    return std::nullopt;
}

// Opens the outputs in turn; the message for the first that cannot be written, or nothing.
std::optional<int> open_outputs(RunFiles& files, const std::vector<RunOutput*>& outputs,
                                Console& console) {
    TakenOutputs taken;
    for (RunOutput* output : outputs) {
        if (const auto problem = open_output(*output, files, taken)) {
            return fail_to_open(console, output->label, *problem);
        }
    }
    return std::nullopt;
}

// Renames every output written under a temporary name over its file, in turn; a rename that
// fails stops the rest.
std::optional<int> put_in_place(const std::vector<RunOutput*>& outputs, Console& console) {
    for (RunOutput* output : outputs) {
        if (!output->name.put_in_place()) {
            return fail_to_write(console, output->label, FileProblem::kUnknown);
        }
    }
    return std::nullopt;
}

// Why not a single point would be written, in the order the checks apply.
enum class NothingToWrite {
    kNameClash,
    kMostPointsOutside,
    kNoPoint,
    kNoNode,
    kNoReadableLine,
    kNoMasterData,
    kNoUsablePoint
};

// The first reason that applies, or nothing when a point would be written.
std::optional<NothingToWrite> nothing_to_write(const MeasuringPointTable& table,
                                               const NodeList& nodes, const NetworkExtent& extent,
                                               const MasterDataRead& master_data,
                                               const RunSettings& settings) {
    const auto any = [&](auto&& test) {
        return std::any_of(table.points.begin(), table.points.end(), test);
    };
    // Two points' readings would be written as one.
    if (table.name_clash) return NothingToWrite::kNameClash;
    // Most points would go to a boundary node far away, unless -dist says which are near enough.
    if (!settings.distance_given && extent.has_area() && count_outside(table).most()) {
        return NothingToWrite::kMostPointsOutside;
    }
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

// Whether the summary after a run for this reason tells why each point was not written: not where
// every point would have been written but for a reason that holds for the whole run.
bool breakdown_applies(std::optional<NothingToWrite> why) {
    return why != NothingToWrite::kNameClash && why != NothingToWrite::kMostPointsOutside;
}

// What the summary says beside the table's counts. `statistics` of the points written, when they
// were.
SummaryFacts summary_facts(const RunFiles& files, const RunSettings& settings,
                           const MeasuringPointTable& table, const MasterDataRead& master_data,
                           std::optional<NothingToWrite> why,
                           const PointStatistics* statistics = nullptr) {
    SummaryFacts facts;
    facts.points_written = !why;
    facts.why_not_written = breakdown_applies(why);
    facts.flagged_points = statistics != nullptr ? points_with_flags(*statistics, table) : 0;
    facts.missing_code = settings.missing_code_text;
    if (table.early_end) facts.ended_early.push_back({files.readings.label, *table.early_end});
    if (master_data.early_end) {
        facts.ended_early.push_back({files.master_data.label, *master_data.early_end});
    }
    return facts;
}

// A message in parts: text, and names that the console shows in their own way.
struct MessagePart {
    enum class Kind { kText, kFileName, kPointName } kind;
    std::string text;
};

// Why nothing was written, without its leading line feed.
std::vector<MessagePart> refusal_message(NothingToWrite why, const RunFiles& files,
                                         const MeasuringPointTable& table,
                                         const MasterDataRead& master_data) {
    using Kind = MessagePart::Kind;
    const auto text = [](std::string_view words) {
        return MessagePart{Kind::kText, std::string(words)};
    };
    const auto file = [](const char* label) { return MessagePart{Kind::kFileName, label}; };
    std::vector<MessagePart> parts{text("Nichts geschrieben: ")};
    const auto named = [&](const char* label, std::string_view after) {
        parts.insert(parts.end(), {text("<"), file(label), text(">"), text(after)});
    };
    switch (why) {
        case NothingToWrite::kMostPointsOutside: {
            const OutsideCount count = count_outside(table);
            std::string words;
            append_chars(words, count.outside);
            words += " von ";
            append_chars(words, count.located);
            words += count.located == 1 ? " Messstelle liegt" : " Messstellen liegen";
            words +=
                " ausserhalb des Modellnetzes. Mit -dist (z. B. -dist 500) werden nur die nahen "
                "geschrieben, mit -dist 0 alle.\n";
            parts.push_back(text(words));
            break;
        }
        case NothingToWrite::kNameClash:
            parts.insert(parts.end(), {text("<"),
                                       {Kind::kPointName, table.name_clash->earlier},
                                       text("> und <"),
                                       {Kind::kPointName, table.name_clash->later},
                                       text("> sind in den ersten 39 Zeichen gleich.\n")});
            break;
        case NothingToWrite::kNoPoint:
            named(files.readings.label, " enthaelt keine Messstelle.\n");
            break;
        case NothingToWrite::kNoNode:
            named(files.network.label, " enthaelt keinen Knoten.\n");
            break;
        case NothingToWrite::kNoReadableLine:
            named(files.master_data.label,
                  master_data.name_first
                      ? " enthaelt keine lesbare Zeile (die Spalten muessen x;y;Art;Name sein).\n"
                      : " enthaelt keine lesbare Zeile (Felder mit ';' getrennt?).\n");
            break;
        case NothingToWrite::kNoMasterData:
            parts.push_back(text("keine Messstelle aus "));
            named(files.readings.label, " hat Stammdaten in ");
            named(files.master_data.label, " (-typ und Reihenfolge der Dateien pruefen).\n");
            break;
        case NothingToWrite::kNoUsablePoint:
            parts.push_back(
                text("keine Messstelle hat zugleich Stammdaten, einen Knoten in "
                     "Reichweite und Messwerte.\n"));
            break;
    }
    return parts;
}

void print_refusal(Console& console, const std::vector<MessagePart>& parts) {
    print_text(console, "\n");
    for (const MessagePart& part : parts) {
        switch (part.kind) {
            case MessagePart::Kind::kText:
                print_text(console, part.text);
                break;
            case MessagePart::Kind::kFileName:
                print_file_name(console.out, part.text);
                break;
            case MessagePart::Kind::kPointName:
                print_point_name(console.out, part.text);
                break;
        }
    }
}

// The same message as the check view shows it: in UTF-8, a point's name as read when it is that,
// else read as Windows-1252.
std::string message_text(const std::vector<MessagePart>& parts) {
    std::string text;
    for (const MessagePart& part : parts) {
        text += part.kind == MessagePart::Kind::kPointName ? shown_in_utf8(part.text)
                                                           : std::string(part.text);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// What the check view tells of the run beside its points, the notes printed so far among it.
RunAccount account_of(const RunFiles& files, const RunSettings& settings, const Console& console) {
    RunAccount account;
    account.notes = console.notes_printed;
    account.files = {{"Messwerte", files.readings.label},
                     {"Stammdaten", files.master_data.label},
                     {"Modellnetz", files.network.label},
                     {"Ganglinien", files.time_series.label},
                     {"Batch-Datei", files.batch_list.label}};
    account.settings = "-typ ";
    account.settings += settings.readings_layout == ReadingsLayout::kColumns ? "1" : "2";
    account.settings += ", -offset ";
    append_chars(account.settings, settings.node_offset);
    account.settings += ", -dist ";
    if (settings.max_distance > 0) {
        append_two_decimals_with_comma(account.settings, settings.max_distance);
    } else {
        account.settings += "keine Grenze";
    }
    if (settings.missing_code_text != nullptr) {
        account.settings += ", -fehlwert ";
        account.settings += settings.missing_code_text;
    }
    return account;
}

// The outputs of a run that writes points: opened, written, and put in place only when every one
// of them was written whole.
int write_every_output(RunFiles& files, const MeasuringPointTable& table, const NodeList& nodes,
                       const MasterDataRead& master_data, const PointHints& hints,
                       const RunSettings& settings, ReadingsSource& source,
                       PointStatistics& statistics, Console& console) {
    RunAccount account = account_of(files, settings, console);
    // The counted readings must be the file as it was: a file that changed is refused before
    // any output is touched, and once more after the writing pass.
    if (!open_for_writing_pass(source)) return fail_to_read(console, files.readings.label);
    const std::vector<RunOutput*> outputs = outputs_written(files, false);
    if (const auto status = open_outputs(files, outputs, console)) return *status;
    Hydrographs hydrographs;
    const WriteResult written =
        write_main_outputs(files, table, settings, source, statistics, hydrographs);
    if (const auto status = write_failure(written, files, console)) return *status;
    if (!unchanged_since_counted(source)) return fail_to_read(console, files.readings.label);
    account.summary = summary_note(
        table, summary_facts(files, settings, table, master_data, std::nullopt, &statistics));
    const ShownRun shown{table,      nodes,        hints,   settings.node_offset,
                         statistics, &hydrographs, &account};
    if (const auto status = write_report_and_map(files, shown, console)) return *status;
    if (const auto status = put_in_place(outputs, console)) return *status;
    return kExitSuccess;
}

// A run that writes no point still writes the report and the map, which show why.
int refuse(RunFiles& files, const MeasuringPointTable& table, const NodeList& nodes,
           const MasterDataRead& master_data, const PointHints& hints, const RunSettings& settings,
           NothingToWrite why, Console& console) {
    const std::vector<MessagePart> refusal = refusal_message(why, files, table, master_data);
    print_refusal(console, refusal);
    RunAccount account = account_of(files, settings, console);
    account.summary = summary_note(table, summary_facts(files, settings, table, master_data, why));
    account.refusal = message_text(refusal);
    const std::vector<RunOutput*> outputs = outputs_written(files, true);
    const PointStatistics none = no_statistics(table);
    const ShownRun shown{table, nodes, hints, settings.node_offset, none, nullptr, &account};
    if (!open_outputs(files, outputs, console) && !write_report_and_map(files, shown, console)) {
        put_in_place(outputs, console);
    }
    return kExitFailure;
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

int run_on_files(RunFiles files, const RunSettings& settings, Console& console) {
    MeasuringPointTable table;
    if (settings.missing_code) table.missing_codes = MissingCodes(*settings.missing_code);
    ProgressLine progress = progress_line_for(files.progress);
    ReadingsSource source;
    source.layout = settings.readings_layout;
    source.path = files.readings.path;
    source.copy_beside = files.time_series.path;
    source.concurrency = settings.concurrency;
    source.progress = &progress;
    source.reading_label = phase_label("Lese ", files.readings.label);
    source.writing_label = phase_label("Schreibe ", files.time_series.label);
    const InputResult readings =
        read_input(files.readings, [&](TextInput& input) { read_readings(input, source, table); });
    if (const auto status = input_failure(readings, files.readings, console)) return *status;
    // The copy of a pipe lives beside the time series: a disk too full for it is too full for that.
    if (source.copy_failed) {
        return fail_to_write(console, files.time_series.label,
                             why_write_failed(files.time_series.path));
    }

    MasterDataRead master_data;
    const InputResult master_data_result = read_input(
        files.master_data, [&](TextInput& input) { master_data = read_master_data(input, table); });
    if (const auto status = input_failure(master_data_result, files.master_data, console)) {
        return *status;
    }

    NodeList nodes;  // kept for the report and the map
    NetworkExtent extent;
    const InputResult network = read_input(files.network, [&](TextInput& input) {
        nodes = read_network_nodes(input, files.network.path, settings.concurrency);
        extent = assign_nearest_nodes(table, nodes, settings.max_distance, settings.concurrency);
    });
    if (const auto status = input_failure(network, files.network, console)) return *status;

    if (report_unmatched(table, console.out)) {
        // Those messages end within their line.
        console.line_end_owed = same_terminal(console.out, console.notes);
    }
    const PointHints hints = point_hints(table, extent);
    const std::string_view readings_label = files.readings.label;
    const std::string_view master_data_label = files.master_data.label;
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
             network_cut_note(files.network.label, nodes),
             namesake_notes(table, master_data.namesakes, master_data_label),
             blank_name_notes(table, master_data, master_data_label),
         }) {
        print_note(console, note);
    }
    const auto why = nothing_to_write(table, nodes, extent, master_data, settings);
    // The refusal says it instead.
    const bool majority_note = why != NothingToWrite::kMostPointsOutside;
    print_note(console,
               outside_network_notes(table, nodes, hints, settings.node_offset, majority_note));
    print_note(console, shared_node_notes(table, hints, settings.node_offset));

    PointStatistics statistics;
    const int status =
        why ? refuse(files, table, nodes, master_data, hints, settings, *why, console)
            : write_every_output(files, table, nodes, master_data, hints, settings, source,
                                 statistics, console);
    if (status == kExitSuccess) {
        print_note(console, date_notes(statistics.dates, table, readings_label));
    }
    // The summary says what was written: after a failure, nothing was.
    if (status == kExitSuccess || why) {
        print_note(
            console,
            summary_note(table, summary_facts(files, settings, table, master_data, why,
                                              status == kExitSuccess ? &statistics : nullptr)));
    }
    if (status == kExitSuccess) release_table(table);
    return status;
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
