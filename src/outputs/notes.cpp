/*
 * Turns the findings held in a MeasuringPointTable and its companion structures into German
 * "Hinweis: ..." lines and one closing summary line. point_hints runs first and works out, per
 * point, what hint_text, outside_network_notes and shared_node_notes later look up by the same
 * index, so the table's points must keep their number and order in between. The note functions
 * build and return strings and leave the output to the caller; they return an empty string when
 * there is nothing to report, while summary_note returns a line in every case. Notes that can
 * repeat per point, node or name mostly go through CappedNotes, which limits how many are spelled
 * out.
 */
#include "knotpeg/outputs/notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "knotpeg/core/point_status.hpp"
#include "knotpeg/network/geometry.hpp"
#include "knotpeg/outputs/number_format.hpp"

namespace knotpeg {

namespace {

// Used for two separate limits: the notes one CappedNotes spells out, and the names listed inside
// a single note of shared_node_notes.
constexpr std::size_t kMostNamedPoints = 10;

// The same usable() test by which summary_note counts points as written, so the node counts in
// point_hints leave out points that get no output.
bool written(const MeasuringPoint& point) {
    return point_state(point).usable();
}

// The brackets make the exact extent of a name visible, which blank_name_notes depends on: there
// two names may differ only by a blank at the end.
void append_name(std::string& out, std::string_view name) {
    out += '<';
    out += name;
    out += '>';
}

// "1 Messstelle", "2 Messstellen": a count with its noun, singular for one.
void append_count(std::string& out, std::uint64_t count, std::string_view one,
                  std::string_view many) {
    // Only a count of exactly 1 takes the singular; 0 takes the plural, as in "0 Werte". The noun
    // may carry its verb along ("Messstelle liegt", "Messstellen liegen"), so that both agree with
    // the count.
    append_chars(out, count);
    out += ' ';
    out += count == 1 ? one : many;
}

// Notes of one kind: at most ten of them, then one line for the rest ("Hinweis: und 14 weitere
// Messstellen ausserhalb des Modellnetzes.", `one` and `many` naming what they are about).
class CappedNotes {
  public:
    CappedNotes(std::string_view one, std::string_view many) : one_(one), many_(many) {}

    // Where the next note goes, or nullptr when it is one of the rest.
    std::string* next() { return ++count_ > kMostNamedPoints ? nullptr : &text_; }
    // Callable on an rvalue only, hence std::move(notes).done(): it moves the text out, and the
    // object is spent afterwards. With exactly ten notes no closing line is added; with eleven, 11
    // - 10 = 1 selects the singular wording.
    std::string done() && {
        if (count_ > kMostNamedPoints) {
            text_ += "Hinweis: und ";
            append_count(text_, count_ - kMostNamedPoints, one_, many_);
            text_ += ".\n";
        }
        return std::move(text_);
    }

  private:
    // Views, not copies: the wording passed to the constructor must outlive the object. The
    // callers here pass string literals.
    std::string_view one_;
    std::string_view many_;
    // next() hands out a pointer to this one string each time, so callers must append to it and
    // never assign, or they would wipe the earlier notes.
    std::string text_;
    // Counts each call of next(), including those answered with nullptr. That is how done() knows
    // the size of the rest, and why callers must keep calling next() after the tenth note.
    std::size_t count_ = 0;
};

// Appends a fragment without an end; the caller goes on with " entfernt" and its guess at the
// cause.
void append_distance_to_node(std::string& out, const MeasuringPoint& point, const NodeList& nodes,
                             std::int32_t node_offset) {
    append_two_decimals_with_comma(out, distance_to_node(point, nodes));
    out += " vom Knoten ";
    append_chars(out, written_node_number(point, node_offset));
}

// How a note on a finding reads: the count's noun in the singular and the plural, and the rest.
struct FindingWords {
    // Carries its own trailing blank, or is empty when the sentence starts with the count itself.
    std::string_view before;  // before the count
    std::string_view one;
    std::string_view many;
    // Starts with a blank and holds the verb. The choice between this and after_one follows the
    // number of readings, not of points: "3 Messwerte von 1 Messstelle liegen zeitlich vor dem
    // Messwert davor".
    std::string_view after;  // after "von N Messstellen"
    std::string_view after_one;
};

// The position in the array is the kind of finding: date_notes uses one index for this table,
// per_point and examples, and compares it with DateFinding values. The rows must therefore stay in
// the order of that enum. The first row has the dative plural "Messwerten" because of its "bei ".
constexpr std::array<FindingWords, kDateFindingCount> kFindingWords = {{
    {"bei ", "Messwert", "Messwerten", " wurde die Uhrzeit abgeschnitten",
     " wurde die Uhrzeit abgeschnitten"},
    {"", "Datumsangabe", "Datumsangaben", " haben nicht die Form TT.MM.JJJJ",
     " hat nicht die Form TT.MM.JJJJ"},
    {"", "Messwert", "Messwerte", " haben dasselbe Datum wie der Messwert davor",
     " hat dasselbe Datum wie der Messwert davor"},
    {"", "Messwert", "Messwerte", " liegen zeitlich vor dem Messwert davor",
     " liegt zeitlich vor dem Messwert davor"},
}};

}  // namespace

// Fills three vectors parallel to table.points. The resize calls leave each entry at false or 0,
// which is the right answer for points that the loops below don't touch.
PointHints point_hints(const MeasuringPointTable& table, const NetworkExtent& extent) {
    PointHints hints;
    hints.extent = extent;
    hints.outside_network.resize(table.points.size());
    hints.swapped_inside.resize(table.points.size());
    hints.points_on_node.resize(table.points.size());
    const bool any_outside = std::any_of(table.points.begin(), table.points.end(),
                                         [](const MeasuringPoint& p) { return p.outside_network; });
    // Without a point outside the network the defaults already hold, so the loop is skipped.
    if (any_outside) {
        for (std::size_t i = 0; i < table.points.size(); ++i) {
            const MeasuringPoint& point = table.points[i];
            hints.outside_network[i] = point.outside_network;
            // The arguments are exchanged on purpose: y is tested as x and x as y. With a network
            // spanning x 0 to 100 and y 500 to 600, a point at x = 550, y = 50 lies outside, but
            // (50, 550) lies inside, which suggests swapped columns.
            hints.swapped_inside[i] = point.outside_network && extent.contains(point.y, point.x);
        }
    }
    // Two passes are needed, because a node's total is known only after the last point has been
    // counted. With three written points and one unwritten point on the same node, the entries
    // become 3, 3, 3 and 0.
    std::unordered_map<std::int32_t, std::int32_t> written_on_node;
    for (const MeasuringPoint& point : table.points) {
        if (written(point)) ++written_on_node[point.node_index];
    }
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (written(table.points[i])) {
            // The key exists already, since the pass before counted this same point; the lookup
            // adds nothing.
            hints.points_on_node[i] = written_on_node[table.points[i].node_index];
        }
    }
    return hints;
}

// Joins up to two remarks on one point, for example "ausserhalb des Modellnetzes, Knoten mit 3
// Messstellen", and is empty when neither applies. The index is that of the point in the table
// given to point_hints, and it is not range-checked.
std::string hint_text(const PointHints& hints, std::size_t index) {
    std::string text;
    if (hints.outside_network[index]) text = "ausserhalb des Modellnetzes";
    // A point counts itself, so 1 means that it has the node to itself and 0 that it is not
    // written.
    if (hints.points_on_node[index] > 1) {
        if (!text.empty()) text += ", ";
        text += "Knoten mit ";
        append_chars(text, hints.points_on_node[index]);
        text += " Messstellen";
    }
    return text;
}

// Puts an optional line about the majority before the lines on single points. That line does not
// use up one of the ten places, and it does not replace the single notes.
std::string outside_network_notes(const MeasuringPointTable& table, const NodeList& nodes,
                                  const PointHints& hints, std::int32_t node_offset,
                                  bool majority_note) {
    std::string majority;
    const OutsideCount count = count_outside(table);
    if (majority_note && count.most()) {
        majority = "Hinweis: ";
        append_chars(majority, count.outside);
        majority += " von ";
        // Noun and verb follow the number after "von", as in "7 von 9 Messstellen liegen".
        append_count(majority, count.located, "Messstelle liegt", "Messstellen liegen");
        majority +=
            " ausserhalb des Modellnetzes; passen Stammdaten und Netz zusammen "
            "(Koordinatensystem, x und y)?\n";
    }
    CappedNotes notes{"weitere Messstelle ausserhalb des Modellnetzes",
                      "weitere Messstellen ausserhalb des Modellnetzes"};
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (!hints.outside_network[i]) continue;
        std::string* const out = notes.next();
        // Not a break: next() has to be called for each remaining outside point, or the closing
        // "und ... weitere" would give too small a number.
        if (out == nullptr) continue;
        *out += "Hinweis: ";
        append_name(*out, table.points[i].name);
        *out += " liegt ausserhalb des Modellnetzes, ";
        append_distance_to_node(*out, table.points[i], nodes, node_offset);
        *out += hints.swapped_inside[i] ? " entfernt (x und y vertauscht?).\n"
                                        : " entfernt (Koordinaten in einem anderen System?).\n";
    }
    return majority + std::move(notes).done();
}

// Writes one note per node that several written points share. Points that are not written have 0
// in points_on_node and so drop out without a test of their own.
std::string shared_node_notes(const MeasuringPointTable& table, const PointHints& hints,
                              std::int32_t node_offset) {
    // The points of each shared node, the nodes in the order of their first point.
    std::vector<std::vector<std::size_t>> groups;
    // Maps a node index to its position in groups. The order lives in the vector, because
    // iterating over an unordered_map has no dependable order.
    std::unordered_map<std::int32_t, std::size_t> group_of_node;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        if (hints.points_on_node[i] < 2) continue;
        // groups.size() is the position the new group will have if this node is new, so the
        // emplace_back below must follow at once. Points on nodes 5, 8, 5, 8 give the groups {0,
        // 2} and {1, 3}.
        const auto [at, added] =
            group_of_node.try_emplace(table.points[i].node_index, groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    CappedNotes notes{"weiterer Knoten mit mehreren Messstellen",
                      "weitere Knoten mit mehreren Messstellen"};
    for (const std::vector<std::size_t>& group : groups) {
        // The cap counts nodes here, not points.
        std::string* const note = notes.next();
        if (note == nullptr) continue;
        std::string& out = *note;
        out += "Hinweis: Knoten ";
        // front() needs a group that is not empty; each group received its first point in the same
        // step that created it.
        append_chars(out, written_node_number(table.points[group.front()], node_offset));
        out += " erhaelt ";
        append_chars(out, group.size());
        out += " Messstellen: ";
        for (std::size_t k = 0; k < group.size() && k < kMostNamedPoints; ++k) {
            if (k > 0) out += ", ";
            append_name(out, table.points[group[k]].name);
        }
        // A second limit, within the note: a node with 12 points is listed with ten names and "
        // und 2 weitere", while the count before the list still says 12.
        if (group.size() > kMostNamedPoints) {
            out += " und ";
            append_chars(out, group.size() - kMostNamedPoints);
            out += " weitere";
        }
        out += ".\n";
    }
    return std::move(notes).done();
}

// Reports points without master data for which the master data has a similar name in what may be
// another character encoding. Each point_index must be a valid index into table.points.
std::string namesake_notes(const MeasuringPointTable& table, const std::vector<Namesake>& namesakes,
                           std::string_view master_data_label) {
    CappedNotes notes{"weitere Messstelle in anderem Zeichensatz",
                      "weitere Messstellen in anderem Zeichensatz"};
    for (const Namesake& namesake : namesakes) {
        const MeasuringPoint& point = table.points[static_cast<std::size_t>(namesake.point_index)];
        // Tested before next(), so that a point that did get its master data takes none of the ten
        // places and is not counted in the rest.
        if (located(point)) continue;
        std::string* const note = notes.next();
        if (note == nullptr) continue;
        std::string& out = *note;
        out += "Hinweis: ";
        append_name(out, point.name);
        out += " hat keine Stammdaten, aber <";
        out += master_data_label;
        out += "> nennt ";
        append_name(out, namesake.name);
        out += " (anderer Zeichensatz: UTF-8 und Windows-1252?).\n";
    }
    return std::move(notes).done();
}

std::string separator_note(std::string_view label, char separator) {
    // The null character stands for "nothing to report". Of the other values only the tab has
    // wording of its own; the rest read as a comma.
    if (separator == '\0') return {};
    std::string out = "Hinweis: ";
    append_name(out, label);
    out += separator == '\t' ? " ist mit Tabulatoren statt ';' getrennt.\n"
                             : " ist mit ',' statt ';' getrennt.\n";
    return out;
}

// Explains why reading stopped at a line: it was empty, or it was shorter than shortest_data_line.
// An example is "Zeile 120 ist leer; die Daten enden dort, 3 weitere Zeilen wurden nicht gelesen."
std::string early_end_note(std::string_view label, const std::optional<EarlyEnd>& end) {
    if (!end) return {};
    std::string out = "Hinweis: ";
    append_name(out, label);
    out += " Zeile ";
    append_chars(out, end->line);
    if (end->empty) {
        out += " ist leer";
    } else {
        out += " ist kuerzer als ";
        append_chars(out, end->shortest_data_line);
        out += " Zeichen";
    }
    out += "; die Daten enden dort, ";
    // lines_after must not be negative, as the cast to an unsigned type would turn it into a huge
    // count.
    append_count(out, static_cast<std::uint64_t>(end->lines_after), "weitere Zeile wurde",
                 "weitere Zeilen wurden");
    out += " nicht gelesen.\n";
    return out;
}

std::string network_cut_note(std::string_view label, const NodeList& nodes) {
    if (!nodes.ends_mid_node_line) return {};
    std::string out = "Hinweis: ";
    append_name(out, label);
    out += " endet mitten in einer Knotenzeile; ist die Datei vollstaendig?\n";
    return out;
}

// Covers two matters in one walk over the columns: names that occur more than once, and names that
// were shortened. The lines on repeats come first, followed by at most one line on shortening.
std::string repeated_name_notes(const MeasuringPointTable& table, std::string_view label) {
    CappedNotes repeated{"weitere Spalte, die mehrmals vorkommt",
                         "weitere Spalten, die mehrmals vorkommen"};
    // Names already reported, so that a column occurring three times gives one note, at its second
    // occurrence. The views point into the table's names, which outlive this function's use of
    // them.
    std::unordered_set<std::string_view> noted;
    std::size_t cut_names = 0;
    const MeasuringPoint* first_cut = nullptr;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        const MeasuringPoint& point = table.points[i];
        // Relies on index_of_point giving the first column of a name: a point that gets its own
        // index back is that first one, and a point that gets another index repeats it.
        const auto first = static_cast<std::size_t>(index_of_point(table, point.name));
        if (first == i) {
            // A filled written_name marks a shortened name. Only first columns get here, so a
            // shortened name that is repeated counts once, and the first such point is kept as the
            // example.
            if (!point.written_name.empty() && ++cut_names == 1) first_cut = &point;
            continue;
        }
        // A later column of the same name; two names that are one when cut clash instead.
        if (written_name(table.points[first]) != written_name(point)) continue;
        if (!noted.insert(point.name).second) continue;
        std::string* const out = repeated.next();
        if (out == nullptr) continue;
        *out += "Hinweis: ";
        append_name(*out, label);
        *out += ": die Spalte ";
        append_name(*out, written_name(point));
        *out += " kommt mehrmals vor; nur die erste erhaelt Stammdaten.\n";
    }
    std::string out = std::move(repeated).done();
    // With a name clash in the table the shortening line is left out, but the notes on repeated
    // columns are still returned.
    if (first_cut != nullptr && !table.name_clash) {
        out += "Hinweis: ";
        append_count(out, cut_names, "Name", "Namen");
        out += " mit mehr als 39 Zeichen ";
        out += cut_names == 1 ? "wurde" : "wurden";
        out += " gekuerzt, z. B. ";
        append_name(out, first_cut->written_name);
        out += " zu ";
        append_name(out, first_cut->name);
        out += ".\n";
    }
    return out;
}

std::string master_data_repeat_notes(const MeasuringPointTable& table, const MasterDataRead& read,
                                     std::string_view label) {
    constexpr std::array<std::string_view, 2> kTimes = {"zweimal", "dreimal"};
    CappedNotes notes{"weitere Messstelle mehrmals mit verschiedenen Koordinaten",
                      "weitere Messstellen mehrmals mit verschiedenen Koordinaten"};
    for (const MasterDataRead::Repeat& repeat : read.repeats) {
        std::string* const note = notes.next();
        if (note == nullptr) continue;
        std::string& out = *note;
        out += "Hinweis: ";
        append_name(out, table.points[static_cast<std::size_t>(repeat.point_index)].name);
        out += " steht ";
        // The smallest expected size is 2, which gives index 0, "zweimal"; 3 gives "dreimal", and
        // 4 is past the array and becomes "4-mal". The subtraction is unsigned, so a size below 2
        // would wrap to a huge value and also end up in the numeric form.
        if (repeat.lines.size() - 2 < kTimes.size()) {
            out += kTimes[repeat.lines.size() - 2];
        } else {
            append_chars(out, repeat.lines.size());
            out += "-mal";
        }
        out += " in ";
        append_name(out, label);
        out += " (Zeilen ";
        for (std::size_t k = 0; k < repeat.lines.size(); ++k) {
            if (k > 0) out += k + 1 == repeat.lines.size() ? " und " : ", ";
            append_chars(out, repeat.lines[k]);
        }
        out += ") mit verschiedenen Koordinaten; es gilt Zeile ";
        // The last entry is named as the line that applies, so repeat.lines must not be empty and
        // must end with the line whose coordinates were kept.
        append_chars(out, repeat.lines.back());
        out += ".\n";
    }
    return std::move(notes).done();
}

// Writes at most one line per kind of finding, totalled over the points, so no cap is needed.
// per_point and other_forms must run parallel to each other, and example.point must index
// table.points.
std::string date_notes(const DateFindings& findings, const MeasuringPointTable& table,
                       std::string_view label) {
    std::string out;
    const bool means = table.mean_period != MeanPeriod::kNone;
    for (std::size_t kind = 0; kind < kDateFindingCount; ++kind) {
        // Without -mittel, the note on dates not written TT.MM.JJJJ counts those that read as a
        // day in another form too.
        const bool with_other_forms =
            !means && kind == static_cast<std::size_t>(DateFinding::kUnreadable);
        std::uint64_t readings = 0;
        std::uint64_t points = 0;
        for (std::size_t point = 0; point < findings.per_point.size(); ++point) {
            // Adds both counts before the test for zero, so a point whose dates are merely in
            // another form also counts as affected. Counts of 2, 0 and 3 give 5 readings from 2
            // points.
            const std::int32_t count = findings.per_point[point][kind] +
                                       (with_other_forms ? findings.other_forms[point] : 0);
            readings += static_cast<std::uint64_t>(count);
            points += count > 0 ? 1 : 0;
        }
        if (readings == 0) continue;
        const FindingWords& words = kFindingWords[kind];
        // When other forms are counted too, the total may consist of them alone, so the example
        // has to come from not_canonical and not from the entry for this kind.
        const DateExample& example =
            with_other_forms ? findings.not_canonical : findings.examples[kind];
        out += "Hinweis: ";
        append_name(out, label);
        out += ": ";
        out += words.before;
        append_count(out, readings, words.one, words.many);
        out += " von ";
        append_count(out, points, "Messstelle", "Messstellen");
        out += readings == 1 ? words.after_one : words.after;
        out += ", z. B. ";
        append_name(out, written_name(table.points[static_cast<std::size_t>(example.point)]));
        out += ' ';
        append_name(out, example.date);
        // Dates a logger writes, which -mittel reads as days.
        const bool means_would_read =
            kind <= static_cast<std::size_t>(DateFinding::kUnreadable) && !means &&
            parse_calendar_date(example.date, DateForms::kWithTimeOfDay).readable();
        // The advice to use -mittel depends on the one example date being readable as a day, not
        // on a check of all the dates counted.
        out += means_would_read ? "; mit -mittel tag werden Tagesmittel mit Datum TT.MM.JJJJ "
                                  "geschrieben.\n"
                                : ".\n";
    }
    return out;
}

// Collects two sorts of note under one shared cap: first points whose name in the master data
// differs by blanks, then pairs of reading columns that differ only by blanks. Many notes of the
// first sort can thus push the second into the closing count.
std::string blank_name_notes(const MeasuringPointTable& table, const MasterDataRead& read,
                             std::string_view master_data_label) {
    CappedNotes notes{"weiterer Name mit Leerzeichen am Rand",
                      "weitere Namen mit Leerzeichen am Rand"};
    for (const Namesake& namesake : read.blank_namesakes) {
        std::string* const out = notes.next();
        if (out == nullptr) continue;
        *out += "Hinweis: ";
        append_name(*out, table.points[static_cast<std::size_t>(namesake.point_index)].name);
        *out += " hat keine Stammdaten, aber ";
        append_name(*out, master_data_label);
        *out += " nennt ";
        append_name(*out, namesake.name);
        *out += " (Leerzeichen am Rand?).\n";
    }
    // Each distinct name of the readings by its trimmed form: the first point of that form.
    std::unordered_map<std::string_view, std::size_t> first_of_form;
    for (std::size_t i = 0; i < table.points.size(); ++i) {
        const MeasuringPoint& point = table.points[i];
        // A column named twice is noted elsewhere: each name once.
        if (index_of_point(table, point.name) != static_cast<std::int32_t>(i)) continue;
        // try_emplace leaves an existing entry alone, so each later name is paired with the first
        // of its form. "P1", "P1 " and " P1" give two notes, both involving "P1", and none for the
        // last two together.
        const auto [earlier, added] = first_of_form.try_emplace(without_blank_ends(point.name), i);
        if (added) continue;
        const MeasuringPoint& other = table.points[earlier->second];
        std::string* const out = notes.next();
        if (out == nullptr) continue;
        // The name without master data first.
        const bool swap = located(point) == located(other) ? false : !located(point);
        const MeasuringPoint& first = swap ? point : other;
        const MeasuringPoint& second = swap ? other : point;
        *out += "Hinweis: ";
        append_name(*out, first.name);
        *out += " und ";
        append_name(*out, second.name);
        *out += " unterscheiden sich nur durch Leerzeichen am Rand; es sind zwei Messstellen.\n";
    }
    return std::move(notes).done();
}

std::string header_note(std::string_view label, bool looks_like_data) {
    if (!looks_like_data) return {};
    std::string out = "Hinweis: Zeile 1 von ";
    append_name(out, label);
    out += " sieht wie Daten aus, wird aber als Kopfzeile uebergangen.\n";
    return out;
}

std::string thousands_note(std::string_view label, const ThousandsFound& found) {
    if (found.count == 0) return {};
    std::string out = "Hinweis: ";
    append_name(out, label);
    out += ": ";
    append_count(out, found.count, "Zahl", "Zahlen");
    out += " mit Tausenderpunkten gelesen, z. B. ";
    append_name(out, found.first_written);
    out += " als ";
    // The value as read stands without brackets, to set it apart from the text as written in the
    // file.
    out += found.first_read_as;
    out += ".\n";
    return out;
}

// Points out readings equal to a customary code for a missing value, one line per code found.
// These are suggestions for the -fehlwert option, so nothing is said once a code has been given.
std::string usual_code_notes(const MeasuringPointTable& table, std::string_view label) {
    if (table.missing_codes.given) return {};
    std::string out;
    for (std::size_t i = 0; i < kUsualMissingCodes.size(); ++i) {
        // missing_values.usual runs parallel to kUsualMissingCodes: both are read with the same
        // index, so they need the same length and order.
        const MissingValuesFound::UsualCode& found = table.missing_values.usual[i];
        if (found.count == 0) continue;
        std::string code;
        // The cast prints the code as a whole number. The same text then appears in the finding
        // and after "-fehlwert", so the user can copy it.
        append_chars(code, static_cast<std::int64_t>(kUsualMissingCodes[i]));
        out += "Hinweis: ";
        append_name(out, label);
        out += ": ";
        append_count(out, found.count, "Messwert ist ", "Messwerte sind ");
        out += code;
        out += ", z. B. ";
        append_name(out, found.name);
        out += ' ';
        append_name(out, found.date);
        out += "; ein Fehlwert? Mit -fehlwert ";
        out += code;
        out += found.count == 1 ? " wird er uebergangen.\n" : " werden sie uebergangen.\n";
    }
    return out;
}

namespace {

// With -mittel: how many readings the means written took in, and how many were left out for a
// date that reads as no day.
void append_means_summary(std::string& out, const MeasuringPointTable& table, bool points_written) {
    if (table.mean_period == MeanPeriod::kNone) return;
    std::uint64_t averaged = 0;
    std::uint64_t means = 0;
    std::uint64_t unreadable = 0;
    for (const MeasuringPoint& point : table.points) {
        // Added before the usable() test, so unreadable dates count for all points, while the two
        // sums below take in usable points only. A usable point with 100 readings, 4 of them
        // unreadable, and 3 groups plus an unusable point with 2 unreadable dates give 96
        // averaged, 3 means and 6 unreadable.
        unreadable += static_cast<std::uint64_t>(point.means.unreadable);
        if (!point_state(point).usable()) continue;
        // A point's unreadable readings are part of its reading_count; if they exceeded it, the
        // cast would wrap to a huge number.
        averaged += static_cast<std::uint64_t>(point.reading_count - point.means.unreadable);
        means += static_cast<std::uint64_t>(point.means.groups);
    }
    // If no points were written there are no means to report, but the clause on unreadable dates
    // below still applies.
    if (points_written) {
        const bool days = table.mean_period == MeanPeriod::kDay;
        out += "; ";
        append_count(out, averaged, "Messwert", "Messwerte");
        out += " zu ";
        // The plural has the dative ending because it follows " zu ".
        append_count(out, means, days ? "Tagesmittel" : "Monatsmittel",
                     days ? "Tagesmitteln" : "Monatsmitteln");
        out += " zusammengefasst";
    }
    if (const auto& first = table.first_unreadable_date; first && unreadable > 0) {
        out += "; ";
        append_count(out, unreadable, "Messwert", "Messwerte");
        out += " mit unlesbarem Datum nicht gemittelt, z. B. ";
        append_name(out, first->name);
        out += ' ';
        append_name(out, first->date);
    }
}

}  // namespace

// Builds the closing line from clauses joined by "; ", in a fixed order. The counts of points
// written and of text values skipped are always stated, even when 0; the other clauses appear only
// when their facts are present.
std::string summary_note(const MeasuringPointTable& table, const SummaryFacts& facts) {
    const bool points_written = facts.points_written;
    // The braces set all the counters to zero. The array is indexed by the status value, so
    // kStatusCount must cover each status that an unusable point can have.
    std::array<std::size_t, kStatusCount> by_status{};
    std::size_t written_points = 0;
    for (const MeasuringPoint& point : table.points) {
        const PointState state = point_state(point);
        if (state.usable()) {
            // If the output was not written, usable points count neither as written nor under a
            // status, so the line then says "0 von N" without giving a reason for them.
            written_points += points_written ? 1 : 0;
        } else {
            ++by_status[static_cast<std::size_t>(state.status)];
        }
    }
    std::string out = "Hinweis: ";
    append_chars(out, written_points);
    out += " von ";
    append_chars(out, table.points.size());
    out += " Messstellen geschrieben";
    // The first reason printed brings the introduction with it, and later ones bring a comma. If
    // no reason is printed, the introduction does not appear either.
    const char* separator = "; nicht geschrieben: ";
    // The reasons come in the order of kStatusLooks, not in that of the status values.
    for (const StatusLook& look : kStatusLooks) {
        const std::size_t count = by_status[static_cast<std::size_t>(look.status)];
        if (count == 0 || !facts.why_not_written) continue;
        out += separator;
        append_chars(out, count);
        out += ' ';
        out += look.word;
        separator = ", ";
    }
    out += "; ";
    append_count(out, table.skipped_values, "Wert", "Werte");
    out += " mit Text statt Zahl uebersprungen";
    if (const auto& first = table.first_skipped_value) {
        out += ", z. B. ";
        append_name(out, first->name);
        out += ' ';
        append_name(out, first->date);
        out += ' ';
        append_name(out, first->text);
    }
    // A null pointer means that no code was in use. With a code the clause is written even for 0
    // values passed over, which tells the user that the code matched nothing.
    if (facts.missing_code != nullptr) {
        out += "; ";
        append_count(out, table.missing_values.passed_over, "Fehlwert", "Fehlwerte");
        out += " (";
        out += facts.missing_code;
        out += ") uebergangen";
    }
    append_means_summary(out, table, points_written);
    // One clause per input that ended early, in the order given; this is the short form of what
    // early_end_note says at length.
    for (const SummaryFacts::EndedEarly& ended : facts.ended_early) {
        out += "; Daten enden in Zeile ";
        append_chars(out, ended.end.line);
        out += " von ";
        append_name(out, ended.label);
        out += ", ";
        append_count(out, static_cast<std::uint64_t>(ended.end.lines_after), "Zeile", "Zeilen");
        out += " nicht gelesen";
    }
    if (facts.flagged_points > 0) {
        out += "; ";
        append_count(out, facts.flagged_points, "Messstelle", "Messstellen");
        out += " mit Auffaelligkeiten";
    }
    out += ".\n";
    return out;
}

}  // namespace knotpeg
