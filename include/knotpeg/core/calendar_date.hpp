// A date text parsed once into one record: its calendar day, and whether it is written in the
// canonical TT.MM.JJJJ. The date checks, the hydrographs, the view and the header check ask this
// record (through calendar_day for its day's key); includes nothing of the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace knotpeg {

// A calendar day as a number that orders days: (year << 9) | (month << 5) | day.
constexpr std::int32_t day_key(std::int32_t year, std::int32_t month, std::int32_t day) {
    return (year << 9) | (month << 5) | day;
}

bool is_leap_year(std::int32_t year);
std::int32_t days_in_month(std::int32_t year, std::int32_t month);

// The day's key, or 0 when the month has no such day.
inline std::int32_t checked_day(std::int32_t year, std::int32_t month, std::int32_t day) {
    if (static_cast<std::uint32_t>(month - 1) >= 12 || day < 1) return 0;
    if (day > 28 && day > days_in_month(year, month)) return 0;
    return day_key(year, month, day);
}

// The forms a date text is read in.
enum class DateForms : std::uint8_t {
    // T.M.JJJJ as the whole text: a day and a month of one or two digits, a year of four.
    kDayMonthYear,
    // Also JJJJ-MM-TT, each form at the text's start after blanks, followed by the text's end,
    // a blank or a 'T' and anything after (a time of day): the dates loggers and databases write.
    kWithTimeOfDay,
};

struct CalendarDate {
    std::int32_t key = 0;    // day_key of the day; 0 when the text is no day of the calendar
    bool canonical = false;  // the day is written TT.MM.JJJJ at the text's start

    bool readable() const { return key != 0; }
    std::int32_t year() const { return key >> 9; }
    std::int32_t month() const { return (key >> 5) & 0xF; }
    std::int32_t day() const { return key & 0x1F; }
};

// The one parse of a date text.
CalendarDate parse_calendar_date(std::string_view text, DateForms forms = DateForms::kDayMonthYear);

// The key of a date text read as T.M.JJJJ; 0 when it is no such day.
inline std::int32_t calendar_day(std::string_view date) {
    return parse_calendar_date(date).key;
}

// The days from one day's key to a later one's.
std::int32_t days_between(std::int32_t earlier, std::int32_t later);

// "TT.MM.JJJJ" with two digits each for day and month, as nearly every file writes it: ten
// characters read as two words, the digits checked and combined in parallel, byte by byte.
// Whether the text has that form; its numbers are not checked.
struct DateNumbers {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
};
inline bool common_date(std::uint64_t head, std::uint16_t tail, DateNumbers& date) {
    constexpr std::uint64_t kPattern = 0x3030'2E30'302E'3030;  // "00.00.00", first byte lowest
    constexpr std::uint64_t kHighNibbles = 0xF0F0'F0F0'F0F0'F0F0;
    constexpr std::uint64_t kSixes = 0x0606'0606'0606'0606;
    constexpr std::uint64_t kSixteens = 0x1010'1010'1010'1010;
    constexpr std::uint64_t kDots = 0x0000'FF00'00FF'0000;
    const std::uint64_t digits = head ^ kPattern;  // a digit's value; 0 for a dot
    const auto tail_digits = static_cast<std::uint16_t>(tail ^ 0x3030);
    const bool common = (digits & kHighNibbles) == 0 && ((digits + kSixes) & kSixteens) == 0 &&
                        (digits & kDots) == 0 && (tail_digits & 0xF0F0) == 0 &&
                        ((tail_digits + 0x0606) & 0x1010) == 0;
    if (!common) return false;
    // Each byte with ten times itself plus the next: day, month and century at bytes 0, 3, 6.
    const std::uint64_t pairs = digits * 10 + (digits >> 8);
    date.day = static_cast<std::int32_t>(pairs & 0xFF);
    date.month = static_cast<std::int32_t>((pairs >> 24) & 0xFF);
    date.year = static_cast<std::int32_t>((pairs >> 48) & 0xFF) * 100 + (tail_digits & 0xFF) * 10 +
                (tail_digits >> 8);
    return true;
}

}  // namespace knotpeg
