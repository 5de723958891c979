// The messages of a run on the console.
#include "knotpeg/run/messages.hpp"

#include "knotpeg/core/character_sets.hpp"
#include "knotpeg/platform/console.hpp"

namespace knotpeg {

void print_text(std::FILE* out, std::string_view text) {
    // The length is passed along, so a view into a longer string needs no terminating null.
    std::fwrite(text.data(), 1, text.size(), out);
}

void print_text(Console& console, std::string_view text) {
    print_text(console.out, text);
}

// Without a notes stream, or with an empty note, nothing changes: a line end still owed stays
// owed, and nothing is added to the notes collected.
void print_note(Console& console, std::string_view note) {
    if (console.notes == nullptr || note.empty()) return;
    // The two streams are buffered separately; without the flush a note could overtake console
    // text printed before it.
    std::fflush(console.out);
    // The messages of report_unmatched end within their line. The first note after them ends that
    // line, and clearing the flag keeps later notes from adding blank lines.
    if (console.line_end_owed) print_text(console.notes, "\n");
    console.line_end_owed = false;
    print_text(console.notes, note);
    // account_of copies this text into the check view, so it holds just the notes printed before
    // that call.
    console.notes_printed += note;
}

namespace {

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

}  // namespace

// Returns the exit code for a failed run whatever the list holds, so a caller checks for an empty
// list first.
int print_failures(Console& console, const RunFailures& failures) {
    for (const RunFailure& failure : failures) {
        switch (failure.kind) {
            case RunFailure::Kind::kCannotOpen:
                print_message(console, "\nKonnte nicht oeffnen: <", failure.file, ">.\n");
                break;
            case RunFailure::Kind::kCannotRead:
                print_message(console, "\nFehler beim Lesen: <", failure.file, ">.\n");
                break;
            case RunFailure::Kind::kCannotWrite:
                print_message(console, "\nFehler beim Schreiben: <", failure.file, ">.\n");
                break;
        }
        print_reason(console, failure.file, failure.reason);
    }
    return kExitFailure;
}

void print_refusal(Console& console, const std::vector<MessagePart>& parts) {
    // The parts come without this line feed, because message_text joins the same parts for the
    // check view.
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

std::string message_text(const std::vector<MessagePart>& parts) {
    std::string text;
    for (const MessagePart& part : parts) {
        // Point names are converted to UTF-8 here, while file names and fixed text are copied byte
        // for byte.
        text += part.kind == MessagePart::Kind::kPointName ? shown_in_utf8(part.text)
                                                           : std::string(part.text);
    }
    // A refusal ending in "gleich.\n" becomes "gleich."; text of line feeds alone becomes empty.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace knotpeg
