// Date texts read as calendar days.
#include "knotpeg/core/calendar_date.hpp"

#include <cstring>

namespace knotpeg {

bool is_leap_year(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t days_in_month(std::int32_t year, std::int32_t month) {
    constexpr std::int32_t kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDaysInMonth[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads from `at` between `fewest` and `most` digits; -1 without as many.
std::int32_t digits_at(std::string_view text, std::size_t& at, std::size_t fewest,
                       std::size_t most) {
    std::int32_t value = 0;
    const std::size_t start = at;
    while (at < text.size() && at - start < most && is_digit(text[at]))
        value = value * 10 + (text[at++] - '0');
    return at - start < fewest ? -1 : value;
}

// T.M.JJJJ from `at`; the day's key or 0, and whether it is TT.MM.JJJJ.
std::int32_t day_month_year(std::string_view text, std::size_t& at, bool& canonical) {
    const std::size_t start = at;
    const std::int32_t day = digits_at(text, at, 1, 2);
    if (day < 0 || at >= text.size() || text[at++] != '.') return 0;
    const std::size_t month_start = at;
    const std::int32_t month = digits_at(text, at, 1, 2);
    if (month < 0 || at >= text.size() || text[at++] != '.') return 0;
    canonical = month_start - start == 3 && at - month_start == 3;
    const std::int32_t year = digits_at(text, at, 4, 4);
    if (year < 0) return 0;
    return checked_day(year, month, day);
}

// JJJJ-MM-TT from `at`; the day's key or 0.
std::int32_t year_month_day(std::string_view text, std::size_t& at) {
    const std::int32_t year = digits_at(text, at, 4, 4);
    if (year < 0 || at >= text.size() || text[at++] != '-') return 0;
    const std::int32_t month = digits_at(text, at, 2, 2);
    if (month < 0 || at >= text.size() || text[at++] != '-') return 0;
    const std::int32_t day = digits_at(text, at, 2, 2);
    if (day < 0) return 0;
    return checked_day(year, month, day);
}

}  // namespace

CalendarDate parse_calendar_date(std::string_view text, DateForms forms) {
    CalendarDate date;
    if (forms == DateForms::kDayMonthYear) {
        if (text.size() == 10) {
            std::uint64_t head = 0;
            std::uint16_t tail = 0;
            std::memcpy(&head, text.data(), sizeof head);
            std::memcpy(&tail, text.data() + sizeof head, sizeof tail);
            if (DateNumbers common; common_date(head, tail, common)) {
                date.key = checked_day(common.year, common.month, common.day);
                date.canonical = date.readable();
                return date;
            }
        }
        std::size_t at = 0;
        bool canonical = false;
        const std::int32_t key = day_month_year(text, at, canonical);
        if (at != text.size() || key == 0) return date;
        return {key, canonical};
    }
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    const std::size_t start = at;
    bool canonical = false;
    std::int32_t key = day_month_year(text, at, canonical);
    if (key == 0) {
        at = start;
        canonical = false;
        key = year_month_day(text, at);
    }
    // What may follow the day: nothing, or a time of day after a blank or a 'T'.
    if (key == 0 || (at < text.size() && text[at] != ' ' && text[at] != 'T')) return date;
    return {key, canonical && start == 0};
}

namespace {

// Days counted from 1 March of the year 0 (the leap day last in its year), for a day of a year
// from 0 to 9999.
std::int32_t day_number(std::int32_t day) {
    const std::int32_t month = (day >> 5) & 0xF;
    const std::int32_t year = (day >> 9) - (month <= 2 ? 1 : 0) + 400;  // never below 0
    const std::int32_t era = year / 400;
    const std::int32_t year_of_era = year % 400;
    const std::int32_t day_of_year =
        (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + (day & 0x1F) - 1;
    return era * 146097 + year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
}

}  // namespace

std::int32_t days_between(std::int32_t earlier, std::int32_t later) {
    return day_number(later) - day_number(earlier);
}

}  // namespace knotpeg
