/*
 * Opens and closes files as owned, unbuffered streams, splits the folder off a path, and turns a
 * file problem into a German phrase. What differs between systems, such as the separators and the
 * opening itself, comes from system_detail.
 */
#include "knotpeg/platform/files.hpp"

#include <cerrno>
#include <string>

#include "knotpeg/platform/system.hpp"

namespace knotpeg {

// Gives up ownership first, so that the File does not close the stream again; false means that
// fclose reported an error.
bool close_file(File& file) {
    return std::fclose(file.release()) == 0;
}

namespace system_detail {

// The folder a path names a file in, as a path of its own: "." for a bare name.
std::string folder_of_path(std::string_view path) {
    const std::string_view folder = folder_of(path);
    return folder.empty() ? std::string(".") : std::string(folder);
}

}  // namespace system_detail

// Keeps the trailing separator: with "/" as separator, "out/a.txt" gives "out/" and "a.txt" gives
// an empty view. The result points into `path`.
std::string_view folder_of(std::string_view path) {
    const std::size_t separator = path.find_last_of(system_detail::path_separators());
    return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string_view problem_text(FileProblem problem) {
    switch (problem) {
        case FileProblem::kUnknown:
            return {};
        case FileProblem::kFileNotFound:
            return "Datei nicht gefunden";
        case FileProblem::kFolderNotFound:
            return "Ordner nicht gefunden";
        case FileProblem::kNoPermission:
            return "keine Berechtigung";
        case FileProblem::kIsFolder:
            return "ist ein Ordner";
        case FileProblem::kIsAnInput:
            return "ist zugleich eine Eingabe";
        case FileProblem::kNamedTwice:
            return "ist zweimal als Ausgabe genannt";
        case FileProblem::kInUse:
            return "wird von einem anderen Programm benutzt";
        case FileProblem::kDiskFull:
            return "Datentraeger voll";
        case FileProblem::kFileSizeLimit:
            return "Dateigroessengrenze erreicht";
    }
    return {};
}

File open_input_file(const char* path) {
    // On POSIX, fopen can open a folder for reading, and only a later read would fail.
    if (system_detail::is_folder(path)) return nullptr;
    File file(system_detail::open_stream(path, false));
    if (file != nullptr) {
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        widen_pipe(file.get());
    }
    return file;
}

File open_output_file(const char* path) {
    File file(system_detail::open_stream(path, true));
    if (file != nullptr) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

}  // namespace knotpeg
