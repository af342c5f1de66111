/*
 * Tests the text helpers. Lossy UTF-8 decoding and the validity check are run over one table. The
 * other tests cover trimming of Unicode white space, cutting text by character count with a marked
 * cut, and splitting lines at line feeds.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct LossyCase {
    std::string input;
    std::string expected;
    bool valid;
};

TEST(Text, DecodesInvalidUtf8WithReplacementCharacters)
{
    // Each byte of a refused sequence becomes its own replacement character: two for the overlong
    // pair, three for the surrogate and four for the value above U+10FFFF. A valid lead byte and
    // continuation cut short by the end, as in "\xE0\xB8", becomes a single one. An embedded NUL
    // is valid and is kept.
    std::vector<LossyCase> cases = {
        { "", "", true },
        { "plain", "plain", true },
        { "ทีมใหม่", "ทีมใหม่", true },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b", false },
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false },             // overlong slash
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false }, // surrogate
        { "\xE0\xB8", "\xEF\xBF\xBD", false },                          // truncated Thai letter
        { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false },
        { std::string("a\0b", 3), std::string("a\0b", 3), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
        EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    }
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly)
{
    EXPECT_EQ(trim_unicode_whitespace(" \t\n x y \r\n"), "x y");
    EXPECT_EQ(trim_unicode_whitespace("\u3000ก\u00A0"), "ก");
    EXPECT_EQ(trim_unicode_whitespace("\u200Bx"), "\u200Bx"); // zero-width space is not white space
    EXPECT_TRUE(is_blank(" \u2003 "));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, TruncatesByCharactersAndMarksTheCut)
{
    EXPECT_EQ(truncate_chars("abc", 3), "abc");
    // The limit counts characters, not bytes, and "…" is added only when something was cut, so a
    // limit of 0 on "a" gives the bare mark.
    EXPECT_EQ(truncate_chars("abcd", 3), "abc…");
    EXPECT_EQ(truncate_chars("กขคง", 2), "กข…");
    EXPECT_EQ(truncate_chars("", 0), "");
    EXPECT_EQ(truncate_chars("a", 0), "…");
}

TEST(Text, SplitsLinesAtLineFeeds)
{
    struct Case {
        std::string_view text;
        std::vector<std::string_view> lines;
    };
    // A "\r" just before "\n" is dropped with it, but a lone "\r" stays in the line. A final line
    // feed does not start an empty last line, so "\n" gives one empty line and "" gives none.
    Case const cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a\n", { "a" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\n\nb", { "a", "", "b" } },
        { "\n", { "" } },
        { "a\rb\r", { "a\rb\r" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(text_lines(row.text), row.lines);
    }
}

} // namespace
} // namespace velmora
