/*
 * Feeds parse_page_command a table of page message texts and checks each result. For a text it
 * accepts, the test compares the parsed id, cmd and args with the row. For a text it refuses, the
 * test checks only the start of the error message. Ids reach up to UINT64_MAX, and negative,
 * quoted or fractional ids are refused.
 */
#include "desktop/page_message.h"

#include <gtest/gtest.h>

namespace velmora::desktop {
namespace {

TEST(PageMessage, ReadsCommandsAndNamesWhatIsWrongWithOthers)
{
    struct Case {
        std::string text;
        std::string error_start; // empty: parses
        uint64_t id;
        std::string cmd;
        Json args;
    };
    std::vector<Case> const cases {
        { R"({"id":3,"cmd":"get_state","args":{"team":"ทีม"}})", "", 3, "get_state", { { "team", "ทีม" } } },
        { R"({"cmd":"get_state","id":18446744073709551615})", "", UINT64_MAX, "get_state", nullptr },
        { R"({"id":1,"cmd":"x","args":[1]})", "", 1, "x", Json::array({ 1 }) },
        { R"({"id":1,"cmd":"x"} trailing)", "page message is not JSON: ", 0, "", nullptr },
        { "\xff", "page message is not JSON: ", 0, "", nullptr },
        { R"([1,2])", "page message is not a JSON object", 0, "", nullptr },
        { R"({"id":-1,"cmd":"x"})", "page message has no unsigned integer \"id\"", 0, "", nullptr },
        { R"({"id":"1","cmd":"x"})", "page message has no unsigned integer \"id\"", 0, "", nullptr },
        { R"({"id":1.5,"cmd":"x"})", "page message has no unsigned integer \"id\"", 0, "", nullptr },
        { R"({"id":1,"cmd":7})", "page message has no text \"cmd\"", 0, "", nullptr },
        { R"({"id":1})", "page message has no text \"cmd\"", 0, "", nullptr },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        auto command = parse_page_command(row.text);
        if (!row.error_start.empty()) {
            ASSERT_FALSE(command.ok());
            // Only the prefix is compared, because the "not JSON: " messages go on with text that
            // the check leaves open.
            EXPECT_EQ(command.error().message.substr(0, row.error_start.size()), row.error_start);
            continue;
        }
        ASSERT_TRUE(command.ok()) << command.error().message;
        EXPECT_EQ(command->id, row.id);
        EXPECT_EQ(command->cmd, row.cmd);
        // A message with no "args" must come out with a null Json, as the UINT64_MAX row expects.
        EXPECT_EQ(command->args, row.args);
    }
}

} // namespace
} // namespace velmora::desktop
