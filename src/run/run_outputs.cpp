// The outputs table of a run.
#include "knotpeg/run/run_outputs.hpp"

#include <optional>
#include <string>
#include <utility>

#include "knotpeg/outputs/map.hpp"
#include "knotpeg/outputs/report.hpp"
#include "knotpeg/view/check_view.hpp"

namespace knotpeg {

FileProblem write_problem(const RunOutput& output) {
    if (output.name.pending()) return why_write_failed(output.name.temporary());
    return output.path != nullptr ? why_write_failed(output.path) : FileProblem::kUnknown;
}

namespace {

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

}  // namespace

std::vector<RunOutput*> outputs_written(RunFiles& files, bool refused) {
    std::vector<RunOutput*> outputs;
    for (const RunOutputEntry& entry : run_outputs(files)) {
        if (!refused || entry.written_when_refused) outputs.push_back(entry.output);
    }
    return outputs;
}

RunFailures write_report_and_map(RunFiles& files, const ShownRun& run) {
    for (const RunOutputEntry& entry : run_outputs(files)) {
        RunOutput& output = *entry.output;
        if (entry.write == nullptr || !output.wanted()) continue;
        if (!entry.write(run, std::move(output.file))) {
            return {{RunFailure::Kind::kCannotWrite, output.label, write_problem(output)}};
        }
    }
    return {};
}

RunFailures open_outputs(RunFiles& files, const std::vector<RunOutput*>& outputs) {
    TakenOutputs taken;
    for (RunOutput* output : outputs) {
        if (const auto problem = open_output(*output, files, taken)) {
            return {{RunFailure::Kind::kCannotOpen, output->label, *problem}};
        }
    }
    return {};
}

RunFailures put_in_place(const std::vector<RunOutput*>& outputs) {
    for (RunOutput* output : outputs) {
        if (!output->name.put_in_place()) return {{RunFailure::Kind::kCannotWrite, output->label}};
    }
    return {};
}

}  // namespace knotpeg
