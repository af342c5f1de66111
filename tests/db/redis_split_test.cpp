/*
 * Checks split_redis_command, which turns a typed line into command arguments. White space,
 * including Unicode spaces, separates arguments. Double quotes honour backslash escapes, single
 * quotes keep their text as is, and quoted and unquoted parts run together into one argument.
 * Bytes that are not UTF-8 pass through unchanged.
 */
#include "db/redis/redis_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(SplitRedisCommand, FollowsTheQueryBoxQuotingRules)
{
    struct Case {
        char const* name;
        std::string line;
        std::vector<std::string> tokens;
    };
    // Ragged input is accepted, not refused. An unclosed quote takes the rest of the line, a final
    // backslash vanishes, empty quotes give an empty argument, and a blank line gives no arguments
    // at all.
    std::vector<Case> const cases = {
        { "plain words", "GET key", { "GET", "key" } },
        { "runs of white space emit nothing", "  SET\t k \r\n v  ", { "SET", "k", "v" } },
        { "Unicode white space separates", "GET\u3000a\u00a0b\u2028c", { "GET", "a", "b", "c" } },
        { "a double-quoted space stays", "SET k \"a b\"", { "SET", "k", "a b" } },
        { "backslash-n in double quotes is a line feed", "SET k \"a\\nb\\tc\"", { "SET", "k", "a\nb\tc" } },
        { "backslash-n in single quotes stays", "SET k 'a\\nb'", { "SET", "k", "a\\nb" } },
        { "escaped quote and backslash", R"(SET k "q\"x\\y")", { "SET", "k", "q\"x\\y" } },
        { "other escapes give the character", R"("\z")", { "z" } },
        { "empty quotes give an empty argument", "SET k \"\" ''", { "SET", "k", "", "" } },
        { "quoted and unquoted parts join", "a\"b c\"d", { "ab cd" } },
        { "a single quote inside double quotes", "\"it's\"", { "it's" } },
        { "an unclosed quote keeps the rest", "SET k \"a b", { "SET", "k", "a b" } },
        { "a final backslash is dropped", "SET k \"ab\\", { "SET", "k", "ab" } },
        { "a backslash outside quotes is ordinary", "GET a\\nb", { "GET", "a\\nb" } },
        { "Thai text passes unchanged", "SET ชื่อ \"สวัสดี ครับ\"", { "SET", "ชื่อ", "สวัสดี ครับ" } },
        { "nothing at all", "   ", {} },
        { "bytes that are not UTF-8 are kept", std::string("GET a\xff\xfe"), { "GET", std::string("a\xff\xfe") } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole vector is compared, so an extra or missing empty argument fails the case.
        EXPECT_EQ(split_redis_command(c.line), c.tokens);
    }
}

} // namespace
} // namespace velmora
