// Why a run writes nothing, and what its summary and its check view say of it.
#include "knotpeg/run/refusal.hpp"

#include <algorithm>

#include "knotpeg/core/point_status.hpp"
#include "knotpeg/outputs/number_format.hpp"

namespace knotpeg {

namespace {

// Whether the summary after a run for this reason tells why each point was not written: not where
// every point would have been written but for a reason that holds for the whole run.
bool breakdown_applies(std::optional<NothingToWrite> why) {
    return why != NothingToWrite::kNameClash && why != NothingToWrite::kMostPointsOutside;
}

}  // namespace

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
    if (any([](const MeasuringPoint& point) {
            return point_state(point).status == PointStatus::kNoReadableDate;
        })) {
        return NothingToWrite::kNoReadableDate;
    }
    if (table.points.empty()) return NothingToWrite::kNoPoint;
    if (nodes.node_count == 0) return NothingToWrite::kNoNode;
    if (master_data.lines_read == 0) return NothingToWrite::kNoReadableLine;
    if (!any([](const MeasuringPoint& point) { return located(point); })) {
        return NothingToWrite::kNoMasterData;
    }
    return NothingToWrite::kNoUsablePoint;
}

// What the summary says beside the table's counts. `statistics` of the points written, when they
// were.
SummaryFacts summary_facts(const RunFiles& files, const RunSettings& settings,
                           const MeasuringPointTable& table, const MasterDataRead& master_data,
                           std::optional<NothingToWrite> why, const PointStatistics* statistics) {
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
        case NothingToWrite::kNoReadableDate:
            parts.push_back(text("kein Datum in "));
            named(files.readings.label, " ist lesbar (TT.MM.JJJJ oder JJJJ-MM-TT).\n");
            break;
        case NothingToWrite::kNoUsablePoint:
            parts.push_back(
                text("keine Messstelle hat zugleich Stammdaten, einen Knoten in "
                     "Reichweite und Messwerte.\n"));
            break;
    }
    return parts;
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
    if (settings.mean_period != MeanPeriod::kNone) {
        account.settings +=
            settings.mean_period == MeanPeriod::kDay ? ", -mittel tag" : ", -mittel monat";
    }
    return account;
}

}  // namespace knotpeg
