/*
 * Converts between milliseconds since 1970 and RFC 3339 text through a count of days. Formatting
 * splits the milliseconds into days and time of day and turns the days into a Gregorian date.
 * Reading checks each fixed-position field, reads an optional fraction and a required zone, then
 * turns the date back into days and applies the offset. Both directions use the era-based day
 * arithmetic below, which counts years from March so that February's leap day ends the year.
 */
#include "base/rfc3339.h"

#include <algorithm>
#include <cstdio>

namespace velmora {
namespace {

constexpr int64_t millis_per_day = 86'400'000;
constexpr int64_t last_millisecond_of_9999 = 253'402'300'799'999;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day)
{
    // Counting from March puts January and February in the previous year. For 1970-01-01 this
    // gives year 1969 and day of year 306; with era 4, year of era 369 and day of era 135080, the
    // result is 4 × 146097 + 135080 − 719468 = 0.
    year -= month <= 2;
    // Rounds the era down for negative years as well, so year_of_era always lies in 0 to 399.
    int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const year_of_era = static_cast<unsigned>(year - era * 400);
    unsigned const day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civil_from_days(int64_t days)
{
    days += 719468;
    // The same flooring for days before the count's start, keeping day_of_era within 0 to 146096.
    int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const day_of_era = static_cast<unsigned>(days - era * 146097);
    unsigned const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    unsigned const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    unsigned const shifted_month = (5 * day_of_year + 2) / 153;
    unsigned const day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    unsigned const month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // Adds the year back for January and February, undoing the March-based count.
    return { static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2), month, day };
}

bool leap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(int64_t year, unsigned month)
{
    static constexpr unsigned lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // `month` must be 1 to 12; read_rfc3339 checks that range before it asks for a month's length.
    return month == 2 && leap(year) ? 29 : lengths[month - 1];
}

// Reads exactly `count` digits at `position`.
std::optional<unsigned> digits(std::string_view text, size_t position, size_t count)
{
    // A text too short for the field gives none, so the fixed-position reads after a successful
    // field stay inside the text.
    if (position + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (size_t index = 0; index < count; ++index) {
        char c = text[position + index];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

} // namespace

std::optional<std::string> format_rfc3339_millis(int64_t milliseconds)
{
    // Example: 86,400,001 is day 1 plus 1 ms, giving "1970-01-02T00:00:00.001Z"; 86,400,000 gives
    // "1970-01-02T00:00:00Z".
    if (milliseconds < 0 || milliseconds > last_millisecond_of_9999)
        return std::nullopt;
    int64_t const days = milliseconds / millis_per_day;
    int64_t const in_day = milliseconds % millis_per_day;
    auto const date = civil_from_days(days);
    char text[40];
    int const hours = static_cast<int>(in_day / 3'600'000);
    int const minutes = static_cast<int>(in_day / 60'000 % 60);
    int const seconds = static_cast<int>(in_day / 1000 % 60);
    int const millis = static_cast<int>(in_day % 1000);
    if (millis == 0)
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year), date.month, date.day, hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year), date.month, date.day, hours, minutes, seconds, millis);
    return std::string(text);
}

std::optional<Rfc3339Time> read_rfc3339(std::string_view text, Rfc3339Form form)
{
    bool const lenient = form == Rfc3339Form::Lenient;
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    // The seconds field at 17 and 18 succeeds only when the text has at least 19 bytes. The
    // short-circuit therefore keeps the separator reads at 4, 7, 10, 13 and 16 inside the text.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-'
        || (text[10] != 'T' && text[10] != 't' && !(lenient && text[10] == ' ')) || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    unsigned const last_second = lenient ? 60 : 59;
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59
        || *second > last_second)
        return std::nullopt;

    size_t position = 19;
    int64_t millis = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        size_t const start = position;
        // The first fraction digit weighs 100 ms, the next 10 and then 1. After that, scale stays
        // 0, so ".1234" gives 123; later digits are consumed but add nothing.
        int64_t scale = 100;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            millis += (text[position] - '0') * scale;
            scale /= 10;
            ++position;
        }
        if (position == start)
            return std::nullopt;
    }

    int64_t offset_minutes = 0;
    if (position < text.size() && (text[position] == 'Z' || text[position] == 'z')) {
        ++position;
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        // The minute digits at position+4 and +5 succeed only when the text reaches that far,
        // which also covers the colon read at position+3.
        auto offset_hours = digits(text, position + 1, 2);
        auto offset_mins = digits(text, position + 4, 2);
        if (!offset_hours || !offset_mins || text[position + 3] != ':' || *offset_hours > 23 || *offset_mins > 59)
            return std::nullopt;
        // Signed before the sign is applied: the digits are unsigned, and a west offset would wrap.
        offset_minutes = static_cast<int64_t>(*offset_hours * 60 + *offset_mins) * (text[position] == '-' ? -1 : 1);
        position += 6;
    } else {
        return std::nullopt;
    }
    if (position != text.size())
        return std::nullopt;

    // A leap second counts as the last second of its minute.
    int64_t const days = days_from_civil(*year, *month, *day);
    // The offset is subtracted: "2000-01-01T05:30:00+05:30" gives the same seconds as
    // "2000-01-01T00:00:00Z".
    int64_t const seconds = days * 86'400 + (*hour * 60 + *minute) * 60 + std::min(*second, 59u) - offset_minutes * 60;
    return Rfc3339Time { seconds, millis };
}

std::optional<int64_t> parse_rfc3339_millis(std::string_view text)
{
    auto time = read_rfc3339(text, Rfc3339Form::Strict);
    if (!time)
        return std::nullopt;
    // The result is seconds × 1000 + milliseconds. This also holds before 1970, since the fraction
    // always counts forward from its whole second.
    return time->seconds * 1000 + time->milliseconds;
}

} // namespace velmora
