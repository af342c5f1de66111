#include "tools/slugify.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Slugify, KeepsLettersDigitsAndHyphensAndReplacesEveryOtherCharacterOneForOne)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    std::vector<Case> cases = {
        { "Dev Lead/2", "Dev_Lead_2" },
        { "a-b.c", "a-b_c" },
        { "", "" },
        { "  x  ", "__x__" },            // nothing trimmed, runs not merged
        { "Ünïcødé", "Ünïcødé" },        // letters keep their case and accents
        { "ⅫⅢ½²٣", "ⅫⅢ½²٣" },            // letter numbers, other numbers, Arabic-Indic digits
        { "a_b", "a_b" },
        { "😀!", "__" },
        { "สมชาย", "สมชาย" },            // Thai consonants and vowels
        { "เขียนโค้ด", "เขียนโค_ด" },      // the tone mark U+0E49 goes
        { "\u0E48\u0E49\u0E4A\u0E4B", "____" },
        { "\u0E47\u0E4C\u0E4E", "___" }, // maitaikhu, thanthakhat, yamakkan
        { "\u0E31\u0E34\u0E37\u0E38\u0E4D", "\u0E31\u0E34\u0E37\u0E38\u0E4D" }, // Alphabetic marks stay
        { "\u0E50\u0E59", "\u0E50\u0E59" }, // Thai digits
        { "a\xFF" "b", "a_b" },          // an invalid byte counts as one character
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slugify(c.name), c.expected);
    }
}

} // namespace
} // namespace velmora
