/*
 * Runs each text through both the strict parse_rfc3339_millis and read_rfc3339 in its Lenient
 * form. It checks the strict millisecond result and the lenient seconds, where nullopt means the
 * text was refused.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The two forms part only where the lenient one lets more through; everything else reads alike.
TEST(Rfc3339, TheLenientFormAlsoTakesASpaceAndALeapSecond)
{
    struct Case {
        std::string text;
        std::optional<int64_t> strict_millis;
        std::optional<int64_t> lenient_seconds;
    };
    // Worked cases: ".1239" keeps only 123 milliseconds, and "-06:30" is added back to reach the
    // same instant as 10:00Z. 23:59:59.5 before the epoch is -500 ms but -1 s, since the lenient
    // seconds drop the fraction. The leap second 60 reads as second 59, and a trailing space is
    // refused by both forms.
    Case const cases[] = {
        { "2024-05-01T10:00:00.1239Z", 1714557600123, 1714557600 },
        { "2024-05-01t17:00:00+07:00", 1714557600000, 1714557600 },
        { "1969-12-31T23:59:59.5Z", -500, -1 },
        { "2024-05-01T03:30:00-06:30", 1714557600000, 1714557600 },
        { "2024-05-01 10:00:00Z", std::nullopt, 1714557600 },
        { "2016-12-31T23:59:60Z", std::nullopt, 1483228799 },
        { "2016-12-31T23:59:61Z", std::nullopt, std::nullopt },
        { "2024-05-01_10:00:00Z", std::nullopt, std::nullopt },
        { "2024-02-30T00:00:00Z", std::nullopt, std::nullopt },
        { "2024-05-01T10:00:00+07:00 ", std::nullopt, std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_rfc3339_millis(row.text), row.strict_millis);
        auto lenient = read_rfc3339(row.text, Rfc3339Form::Lenient);
        EXPECT_EQ(lenient ? std::optional(lenient->seconds) : std::nullopt, row.lenient_seconds);
    }
}

} // namespace
} // namespace velmora
