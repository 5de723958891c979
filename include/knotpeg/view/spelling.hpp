// The program's words in its two spellings: ASCII on the console, where a terminal or a script
// may not take anything else, and with umlauts in the check view, which is UTF-8. Includes
// nothing of the program.
#pragma once

#include <string>
#include <string_view>

namespace knotpeg {

struct SpelledWord {
    std::string_view ascii;
    std::string_view umlauts;  // UTF-8
};

// Every word of the program's texts that has an umlaut or an sharp s.
inline constexpr SpelledWord kSpelledWords[] = {
    {"Auffaelligkeiten", "Auff\xC3\xA4lligkeiten"},
    {"Dateigroessengrenze",
     "Dateigr\xC3\xB6\xC3\x9F"
     "engrenze"},
    {"Datentraeger", "Datentr\xC3\xA4ger"},
    {"Luecke",
     "L\xC3\xBC"
     "cke"},
    {"Pruefansicht",
     "Pr\xC3\xBC"
     "fansicht"},
    {"ausserhalb",
     "au\xC3\x9F"
     "erhalb"},
    {"enthaelt", "enth\xC3\xA4lt"},
    {"erhaelt", "erh\xC3\xA4lt"},
    {"fuenf", "f\xC3\xBCnf"},
    {"fuer", "f\xC3\xBCr"},
    {"gekuerzt", "gek\xC3\xBCrzt"},
    {"kuerzer", "k\xC3\xBCrzer"},
    {"muessen", "m\xC3\xBCssen"},
    {"oeffnen",
     "\xC3\xB6"
     "ffnen"},
    {"pruefen",
     "pr\xC3\xBC"
     "fen"},
    {"rueckwaerts",
     "r\xC3\xBC"
     "ckw\xC3\xA4rts"},
    {"uebergangen",
     "\xC3\xBC"
     "bergangen"},
    {"uebergehen",
     "\xC3\xBC"
     "bergehen"},
    {"uebersprungen",
     "\xC3\xBC"
     "bersprungen"},
    {"vollstaendig", "vollst\xC3\xA4ndig"},
    {"zulaessiger", "zul\xC3\xA4ssiger"},
};

// A text of the program's with its words spelled with umlauts. What the text quotes in <> (a
// name, a file, a date, a value as the files write them) stays as it is: GWM Muehlbach is a name.
std::string with_umlauts(std::string_view text);

}  // namespace knotpeg
