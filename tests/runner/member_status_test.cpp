/*
 * Checks status_to_json. An empty snapshot gives an empty object. Each member key maps to running,
 * queued, usage and model, and a non-finite cost is written as null because JSON has no infinity.
 */
#include "runner/member_status.h"

#include <gtest/gtest.h>
#include <limits>

namespace velmora {
namespace {

TEST(MemberStatus, ViewNullsANonFiniteCostAndKeepsTheCounts)
{
    EXPECT_EQ(status_to_json({}), Json::object());
    MemberStatusSnapshot snapshot;
    // TurnStats fields are positional: cost, input tokens, output tokens, turns and tool calls, in
    // the order the expected JSON lists them.
    snapshot["t/a"] = MemberStatus { true, 3, TurnStats { 0.25, 10, 20, 2, 5 }, "opus" };
    snapshot["t/b"] = MemberStatus { false, 0, TurnStats { std::numeric_limits<double>::infinity(), 1, 2, 3, 4 }, "" };
    auto view = status_to_json(snapshot);
    EXPECT_EQ(view["t/a"].dump(),
        R"({"running":true,"queued":3,"usage":{"cost_usd":0.25,"input_tokens":10,"output_tokens":20,"turns":2,"tool_calls":5},"model":"opus"})");
    EXPECT_EQ(view["t/b"].dump(),
        R"({"running":false,"queued":0,"usage":{"cost_usd":null,"input_tokens":1,"output_tokens":2,"turns":3,"tool_calls":4},"model":""})");
}

} // namespace
} // namespace velmora
