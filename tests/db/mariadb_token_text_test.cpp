#include "db/members/mariadb_member_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// What the server receives for a member's text: the check's tokens written anew.
TEST(MariadbMemberText, IsWrittenAnewFromTheTokensTheCheckRead)
{
    struct Case {
        std::string text;
        std::string written;
    };
    std::vector<Case> const cases {
        // Each comment becomes one space; the white space typed around it stays.
        { "select a -- note\n, b # note\n, c /* note */ from t", "select a  , b  , c   from t" },
        // "--" before DEL starts a comment: the quote in it opens nothing.
        { "SELECT 1 --\x7f '\n, 2", "SELECT 1  , 2" },
        { "SELECT 1 --x\n, 2", "SELECT 1 --x\n, 2" },
        // Executable comments are code, with or without a version, and so are their words.
        { "SELECT 1 /*!99999 , 2 */ /*M!100000 , 3 */ /*!, 4*/", "SELECT 1   , 2     , 3    , 4" },
        { "SELECT 1 /*m!99999 , 2 */", "SELECT 1" },
        // Strings in their own quote with escapes made plain, their prefixes kept; "\%" stays for
        // LIKE; hex and bit literals as typed.
        { R"(SELECT 'a''b', "c\"d", 'e\\f\%', N'ก', _utf8mb4'x', X'4142', 0x41, b'1', 0b1)",
            R"(SELECT 'a\'b', "c\"d", 'e\\f\%', N'ก', _utf8mb4'x', X'4142', 0x41, b'1', 0b1)" },
        { std::string("SELECT 'a\\0b'") + ", '\\n'", std::string("SELECT 'a\\0b', '\n'") },
        // Names as typed, quoted ones in backticks.
        { "SELECT `a``b`, t.order, ก, $x, 1a FROM mysql . user", "SELECT `a``b`, t.order, ก, $x, 1a FROM mysql . user" },
        { "SELECT t.5, `t`.c, x .5", "SELECT t.5, `t`.c, x .5" },
        // A function name keeps touching its "(" or not, as the server reads some names only then;
        // and an unaliased column keeps the name the server gives the typed text.
        { "SELECT count(*), count (*), 1+1, 2  *  3", "SELECT count(*), count (*), 1+1, 2  *  3" },
        { "SELECT 1.5e3, .5, 1e-2, 1.e5, 2., a<=>b, @x:=1, @@session.sql_mode, @'y', @`z`",
            "SELECT 1.5e3, .5, 1e-2, 1.e5, 2., a<=>b, @x:=1, @@session.sql_mode, @'y', @`z`" },
        { "SELECT 1e5x, 1ex", "SELECT 1e5x, 1ex" },
        // "\N" is NULL to the server, whatever touches it.
        { "SELECT \\N, \\Nx, (\\N)", "SELECT \\N, \\Nx, (\\N)" },
    };
    for (auto const& [text, written] : cases) {
        SCOPED_TRACE(text);
        auto result = mariadb_member_text(text);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(*result, written);
    }
}

TEST(MariadbMemberText, TextsTheServerCannotScanAreRefused)
{
    for (std::string text : std::vector<std::string> { "SELECT 'a", "SELECT `a", "SELECT 1 /* a", "SELECT 1 /*! 2", "SELECT 1 /*!99999 /* */",
             "SELECT X'414'", "SELECT 1.5e", "SELECT 1 \x1c", std::string("SELECT 1 -- \0 x", 14), "SELECT '\xff'",
             "SELECT @@ x" }) {
        SCOPED_TRACE(text);
        auto result = mariadb_member_text(text);
        ASSERT_FALSE(result.ok()) << *result;
        EXPECT_TRUE(result.error().message.starts_with(mariadb_unwritable_text)) << result.error().message;
    }
}

} // namespace
} // namespace velmora
