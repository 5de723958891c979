// The command line: the usage text, the option scan, its notes and its refusal, all read from
// one table of options.
#include "knotpeg/run/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "knotpeg/input/text_input.hpp"

namespace knotpeg {

namespace {

// How an option's value is read.
enum class ValueForm : std::uint8_t {
    kWhole32,  // "%ld": a whole number, wrapping into 32 bits
    kWhole16,  // "%hd": its low 16 bits count
    kDecimal,  // "%lf" with a decimal comma read as in the files
    kReading,  // the same, with thousands points as the readings have them
    kText,     // any text: a file name
    kPeriod,   // the word tag or monat, in any case
};

// An option's value as read: a whole number, a number, or the text itself.
struct ValueRead {
    std::int64_t whole = 0;
    double number = 0.0;
    const char* text = nullptr;
};

struct OptionRow {
    std::string_view word;  // a word that begins with it counts as it (-typen is -typ)
    std::string_view placeholder;
    std::string_view explanation;  // its line in the usage text
    ValueForm form;
    void (*set)(RunSettings&, const ValueRead&);
};

// Every option, in the order of the usage text.
constexpr OptionRow kOptions[] = {
    {"-offset", "offset", "zu addierendes Knoten-Offset (default=0)", ValueForm::kWhole32,
     [](RunSettings& s, const ValueRead& v) {
         s.node_offset = static_cast<std::int32_t>(v.whole);
     }},
    {"-typ", "typ", "Typ <gang.csv> (default=1)", ValueForm::kWhole16,
     [](RunSettings& s, const ValueRead& v) {
         s.readings_layout = readings_layout_of(static_cast<std::int16_t>(v.whole));
     }},
    {"-dist", "dist", "Max. zulaessiger Abstand zwischen Knoten und Messpunkt", ValueForm::kDecimal,
     [](RunSettings& s, const ValueRead& v) {
         s.max_distance = v.number;
         s.distance_given = true;
     }},
    {"-prot", "datei", "Zuordnungsbericht (CSV) schreiben", ValueForm::kText,
     [](RunSettings& s, const ValueRead& v) { s.report_path = v.text; }},
    {"-karte", "datei", "Karte der Zuordnung (SVG) schreiben", ValueForm::kText,
     [](RunSettings& s, const ValueRead& v) { s.map_path = v.text; }},
    {"-ansicht", "datei", "Pruefansicht (HTML) mit Ganglinien schreiben", ValueForm::kText,
     [](RunSettings& s, const ValueRead& v) { s.view_path = v.text; }},
    {"-fehlwert", "wert", "Messwerte mit diesem Wert uebergehen", ValueForm::kReading,
     [](RunSettings& s, const ValueRead& v) {
         s.missing_code = v.number;
         s.missing_code_text = v.text;
     }},
    {"-mittel", "tag|monat", "Tages- oder Monatsmittel schreiben", ValueForm::kPeriod,
     [](RunSettings& s, const ValueRead& v) {
         s.mean_period = v.whole == 1 ? MeanPeriod::kDay : MeanPeriod::kMonth;
     }},
};

constexpr std::string_view kFileLines =
    "\nMit:"
    "\n  <gang.csv>     - Datei mit Messwerten"
    "\n  <stamm.csv>    - Datei mit Stammdaten"
    "\n  <netz.csv>     - Modellnetz"
    "\n  <knotpeg.txt>  - Datei mit Ganglinien fuer QUERNA-TAFELO"
    "\n  <knotpeg.bzl>  - Batch-Datei fuer QUERNA-TAFELO"
    "\n  optional:";
constexpr std::size_t kOptionColumn = 14;  // "-ansicht datei", the longest, and its blank

// The option a word names, or none.
const OptionRow* option_of(const char* word) {
    for (const OptionRow& row : kOptions) {
        if (std::strncmp(word, row.word.data(), row.word.size()) == 0) return &row;
    }
    return nullptr;
}

// A decimal value's text as a number is read from it: a decimal comma read as the files have it
// (-dist 0,5 is half a unit, not 0), and for a value as the readings have it, thousands points
// too (-fehlwert -9.999,00). The text keeps the value's length.
std::string decimal_text(ValueForm form, const char* value) {
    std::string text(value);
    if (form == ValueForm::kReading) {
        read_thousands_number(text.data(), text.data() + text.size(), nullptr);
    }
    decimal_commas_to_points(text.data(), text.data() + text.size());
    return text;
}

// The value as the row reads it; none when it is not a number it takes.
std::optional<ValueRead> read_value(const OptionRow& row, const char* value) {
    ValueRead read;
    read.text = value;
    switch (row.form) {
        case ValueForm::kWhole32:
        case ValueForm::kWhole16: {
            if (row.form == ValueForm::kWhole32) {
                const auto whole = scan_int32(value).value;
                if (!whole) return std::nullopt;
                read.whole = *whole;
            } else {
                const auto whole = scan_int16(value).value;
                if (!whole) return std::nullopt;
                read.whole = *whole;
            }
            return read;
        }
        case ValueForm::kDecimal:
        case ValueForm::kReading: {
            const auto number = scan_double(decimal_text(row.form, value)).value;
            if (!number) return std::nullopt;
            read.number = *number;
            return read;
        }
        case ValueForm::kText:
            return read;
        case ValueForm::kPeriod: {
            const auto is = [&](std::string_view word) {
                return std::strlen(value) == word.size() &&
                       std::equal(word.begin(), word.end(), value, [](char w, char v) {
                           return w ==
                                  (v >= 'A' && v <= 'Z' ? static_cast<char>(v - 'A' + 'a') : v);
                       });
            };
            if (is("tag"))
                read.whole = 1;
            else if (is("monat"))
                read.whole = 2;
            else
                return std::nullopt;
            return read;
        }
    }
    return std::nullopt;
}

// A word option's value that names no word it takes, and no option either: the run is refused
// for it.
bool unknown_word(const OptionRow& row, const char* value) {
    return row.form == ValueForm::kPeriod && option_of(value) == nullptr && !read_value(row, value);
}

// Whether [from, end) holds nothing but white space.
bool only_white_space(const char* from, const char* end) {
    return !holds_text(from, end);
}

// A whole number as "%d" or "%hd" reads it, when that differs from the number written: text
// after the number, or a number that does not fit and wraps. What it is read as, or nothing.
template <typename Integer>
std::optional<std::string> whole_read_as(const char* value, Scanned<Integer> scanned) {
    if (!scanned.value) return std::nullopt;
    const char* const end = value + std::strlen(value);
    const char* digits = value;
    while (digits < scanned.stop && (*digits == ' ' || *digits == '\t' || *digits == '+'))
        ++digits;
    long long written = 0;
    const auto [stop, error] = std::from_chars(digits, scanned.stop, written);
    const bool wraps = error != std::errc() || stop != scanned.stop || written != *scanned.value;
    if (!wraps && only_white_space(scanned.stop, end)) return std::nullopt;
    return std::to_string(*scanned.value);
}

// What an option's value is read as, when only a part of it is read or a whole number wraps;
// nothing when it is read as written (or not at all).
std::optional<std::string> value_read_as(const OptionRow& row, const char* value) {
    const char* const end = value + std::strlen(value);
    switch (row.form) {
        case ValueForm::kWhole32:
            return whole_read_as(value, scan_int32(value, end));
        case ValueForm::kWhole16:
            return whole_read_as(value, scan_int16(value, end));
        case ValueForm::kDecimal:
        case ValueForm::kReading: {
            const std::string text = decimal_text(row.form, value);
            const auto scanned = scan_double(text);
            if (!scanned.value) return std::nullopt;
            if (only_white_space(scanned.stop, text.data() + text.size())) return std::nullopt;
            // A number with thousands points ends where its blanks do.
            std::string_view written(value, static_cast<std::size_t>(scanned.stop - text.data()));
            const std::size_t more = text.find_first_not_of(' ', written.size());
            if (more != std::string::npos && more > written.size()) {
                written = std::string_view(value, more);
            }
            const std::size_t first = std::min(written.find_first_not_of(" \t"), written.size());
            const std::size_t last = written.find_last_not_of(" \t");
            return std::string(written.substr(first, last + 1 - first));
        }
        case ValueForm::kText:
        case ValueForm::kPeriod:
            return std::nullopt;
    }
    return std::nullopt;
}

// A whole-number value that goes on in a decimal point, a comma or an exponent and a digit
// (100.000, 1,5, 2.0, 1e5): meant as another number than the one it reads as.
bool whole_number_written_as_fraction(const OptionRow& row, const char* value) {
    if (row.form != ValueForm::kWhole32 && row.form != ValueForm::kWhole16) return false;
    const char* const end = value + std::strlen(value);
    const auto scanned = scan_int32(value, end);
    if (!scanned.value || end - scanned.stop < 2) return false;
    const char mark = scanned.stop[0];
    return (mark == '.' || mark == ',' || mark == 'e' || mark == 'E') && scanned.stop[1] >= '0' &&
           scanned.stop[1] <= '9';
}

std::string usage_text() {
    std::string text =
        "\nUse:\n  knotpeg <gang.csv> <stamm.csv> <netz.net> <knotpeg.txt> <knotpeg.bzl>";
    for (const OptionRow& row : kOptions) {
        text.append(" [").append(row.word).append(" ").append(row.placeholder).append("]");
    }
    text.append("\n").append(kFileLines);
    for (const OptionRow& row : kOptions) {
        std::string option = std::string(row.word) + " " + std::string(row.placeholder);
        option.resize(std::max(option.size(), kOptionColumn), ' ');
        text.append("\n     ").append(option).append(" - ").append(row.explanation);
    }
    return text.append("\nMehr: _readme.pdf\n\n");
}

}  // namespace

void print_usage(std::FILE* out) {
    const std::string text = usage_text();
    std::fwrite(text.data(), 1, text.size(), out);
}

RunSettings parse_options(int argc, const char* const* argv) {
    RunSettings settings;
    // Each value is examined as a word too: a number never names an option.
    for (int k = kFileArguments + 1; k + 1 < argc; ++k) {
        const OptionRow* const row = option_of(argv[k]);
        if (row == nullptr) continue;
        if (const auto value = read_value(*row, argv[k + 1])) row->set(settings, *value);
    }
    return settings;
}

std::string option_notes(int argc, const char* const* argv) {
    std::string notes;
    for (int k = 1; k <= kFileArguments && k < argc; ++k) {
        if (option_of(argv[k]) == nullptr) continue;
        notes +=
            "Hinweis: Optionen stehen nach den fuenf Dateinamen, z. B. knotpeg gang.csv stamm.csv "
            "netz.net knotpeg.txt knotpeg.bzl -typ 2.\n";
        break;
    }
    for (int k = kFileArguments + 1; k < argc; ++k) {
        const char* const word = argv[k];
        const OptionRow* const row = option_of(word);
        if (row == nullptr) {
            notes = notes + "Hinweis: <" + word + "> ist keine Option und wird uebergangen.\n";
            continue;
        }
        if (k + 1 >= argc) {
            notes = notes + "Hinweis: <" + word + "> ohne Wert wird uebergangen.\n";
            continue;
        }
        const char* const value = argv[k + 1];
        if (row->form == ValueForm::kPeriod && !read_value(*row, value)) {
            // An unknown word refuses the run; an option word in its place leaves it without one.
            if (!unknown_word(*row, value)) {
                notes = notes + "Hinweis: <" + word + "> ohne Wert wird uebergangen.\n";
            }
        } else if (!read_value(*row, value)) {
            notes = notes + "Hinweis: <" + value + "> nach <" + word +
                    "> ist keine Zahl; die Einstellung bleibt, wie sie war.\n";
        } else if (whole_number_written_as_fraction(*row, value)) {
            // The run is refused for it: no note on how it would be read.
        } else if (const auto read_as = value_read_as(*row, value)) {
            notes =
                notes + "Hinweis: " + word + " " + value + " wird als " + *read_as + " gelesen.\n";
        }
        if (option_of(value) == nullptr) ++k;  // the value; an option word counts as one
    }
    return notes;
}

std::optional<std::string> option_refusal(int argc, const char* const* argv) {
    std::optional<std::string> refusal;
    // As the scan reads them: each value is examined as a word too.
    for (int k = kFileArguments + 1; k + 1 < argc; ++k) {
        const OptionRow* const row = option_of(argv[k]);
        if (row != nullptr && whole_number_written_as_fraction(*row, argv[k + 1])) {
            refusal = std::string("\nNichts geschrieben: ") + argv[k] + " " + argv[k + 1] +
                      " ist keine ganze Zahl.\n";
        }
        if (row != nullptr && unknown_word(*row, argv[k + 1])) {
            refusal = std::string("\nNichts geschrieben: ") + argv[k] + " " + argv[k + 1] +
                      " ist unbekannt (tag oder monat).\n";
        }
    }
    return refusal;
}

}  // namespace knotpeg
