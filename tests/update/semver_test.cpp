/*
 * Checks parse_semantic_version against well-formed and malformed version texts, and
 * compare_precedence on the versions it parses, including the rules for pre-release identifiers
 * and build metadata; also checks without_leading_v.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SemanticVersion, ReadsOnlyWellFormedVersions)
{
    struct Case {
        char const* text;
        bool reads;
    };
    // Refused: a core of two or four numbers, a leading zero in a core number or in a numeric
    // pre-release identifier, an empty pre-release or build part, an empty identifier between
    // dots, a "v" prefix, a leading space, a non-ASCII identifier, and a core number larger than a
    // 64-bit unsigned value can hold.
    Case const cases[] = {
        { "0.6.0", true },
        { "10.20.30", true },
        { "1.0.0-alpha.1", true },
        { "1.0.0-0.3.7", true },
        { "1.0.0-x-y-z.--", true },
        { "1.0.0+20130313144700", true },
        { "1.0.0-beta+exp.sha.5114f85", true },
        { "1.0", false },
        { "1.0.0.0", false },
        { "01.0.0", false },
        { "1.0.0-01", false },
        { "1.0.0-", false },
        { "1.0.0+", false },
        { "1.0.0-a..b", false },
        { "v1.0.0", false },
        { " 1.0.0", false },
        { "1.0.0-é", false },
        { "99999999999999999999.0.0", false },
        { "", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_semantic_version(row.text).has_value(), row.reads);
    }
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    // Each version comes before the next one.
    char const* const ascending[] = {
        "0.6.0-alpha", "0.6.0-alpha.1", "0.6.0-alpha.beta", "0.6.0-beta", "0.6.0-beta.2", "0.6.0-beta.11",
        "0.6.0-rc.1", "0.6.0", "0.6.1", "0.7.0", "0.10.0", "1.0.0",
    };
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto lower = *parse_semantic_version(ascending[i]);
        auto higher = *parse_semantic_version(ascending[i + 1]);
        EXPECT_LT(compare_precedence(lower, higher), 0);
        EXPECT_GT(compare_precedence(higher, lower), 0);
    }
    // Build metadata does not order, but it does tell two versions apart.
    auto built = *parse_semantic_version("0.6.0+build.7");
    auto plain = *parse_semantic_version("0.6.0");
    EXPECT_EQ(compare_precedence(built, plain), 0);
    // Equality looks at the build metadata even though precedence ignores it.
    EXPECT_FALSE(built == plain);
    // Every leading "v" is removed, not just the first.
    EXPECT_EQ(without_leading_v("vv1.2.3"), "1.2.3");
}

} // namespace
} // namespace velmora
