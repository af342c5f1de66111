// What a member's request may cost the application: its head is read within a bound, and
// nothing of a body is built before its size and credential are checked, and then only the
// route's own fields.
#include "bridge/json_route.h"
#include "http_server/http_limits.h"
#include "bridge_app.h"
#include "db/check_peak.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <future>
#include <vector>

namespace velmora {
namespace {

using testing::BridgeApp;
using testing::member_request;
using testing::CheckPeak;
using testing::RawConnection;
using testing::RawReply;

std::array<std::string, 8> const every_target { "/send", "/team", "/merge", "/approve", "/preview", "/db_list", "/db_query",
    "/elsewhere" };

// The peak the bridge may add for four such callers at once.
constexpr double four_callers_bound_mib = 32;

// A JSON object of `bytes` bytes that builds into millions of values: {"x":[[],[],...]}.
std::string padded_object(size_t bytes, std::string_view fields = {})
{
    std::string body = "{" + std::string(fields) + "\"x\":[";
    while (body.size() + 3 + 4 <= bytes)
        body += "[],";
    body += "[]]}";
    return body;
}

// Sends the request head, then up to `announced` bytes of padding in pieces, until the bridge
// stops taking them; then reads what it answered.
RawReply send_huge_body(uint16_t port, std::string const& target, std::string const& framing, size_t announced)
{
    RawConnection connection(port);
    connection.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + framing + "\r\n{\"x\":[");
    std::string piece;
    while (piece.size() < (64u << 10))
        piece += "[],";
    for (size_t sent = 0; sent < announced && connection.send(piece); sent += piece.size()) { }
    return connection.read_reply();
}

template<typename Call>
std::vector<RawReply> four_at_once(Call call)
{
    std::vector<std::future<RawReply>> callers;
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::async(std::launch::async, call));
    std::vector<RawReply> replies;
    for (auto& caller : callers)
        replies.push_back(caller.get());
    return replies;
}

TEST(BridgeBodies, AHugeBodyOnAnyRouteIsRefusedFromItsLengthUnread)
{
    BridgeApp bridge;
    bridge.start();
    size_t const huge = size_t(64) << 20;
    struct Framing {
        char const* name;
        std::string header;
    };
    std::vector<Framing> const framings {
        { "announced length", "Content-Length: " + std::to_string(huge) + "\r\n" },
        { "chunked", "Transfer-Encoding: chunked\r\n" },
    };
    for (auto const& framing : framings) {
        for (auto const& target : every_target) {
            SCOPED_TRACE(std::string(framing.name) + " " + target);
            CheckPeak peak;
            auto replies = four_at_once([&] { return send_huge_body(bridge.port(), target, framing.header, huge); });
            EXPECT_LT(peak.rise_mib(), four_callers_bound_mib);
            for (auto const& reply : replies) {
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.body, bridge_reply_json(member_body_too_long(target)));
            }
        }
    }
}

// A request line, a header line or a head of short lines that never ends: the bridge takes
// its head's bound and answers.
TEST(BridgeBodies, AHugeRequestHeadIsRefusedAtItsBound)
{
    BridgeApp bridge;
    bridge.start();
    struct Head {
        char const* name;
        std::string start;
        std::string piece;
    };
    std::vector<Head> const heads {
        { "request line", "POST /", std::string(64u << 10, 'a') },
        { "header line", "POST /send HTTP/1.1\r\nX-Pad: ", std::string(64u << 10, 'a') },
        { "short header lines", "GET /fs/x HTTP/1.1\r\n", [] {
             std::string lines;
             while (lines.size() < (64u << 10))
                 lines += "X: y\r\n";
             return lines;
         }() },
    };
    for (auto const& head : heads) {
        SCOPED_TRACE(head.name);
        CheckPeak peak;
        auto replies = four_at_once([&] {
            RawConnection connection(bridge.port());
            connection.send(head.start);
            for (size_t sent = 0; sent < (size_t(64) << 20) && connection.send(head.piece); sent += head.piece.size()) { }
            return connection.read_reply();
        });
        EXPECT_LT(peak.rise_mib(), four_callers_bound_mib);
        for (auto const& reply : replies) {
            EXPECT_EQ(reply.status, 431);
            EXPECT_EQ(reply.body, bridge_reply_json(request_too_long(request_head_limit)));
        }
    }
}

TEST(BridgeBodies, AnUnauthenticatedBodyWithinItsBoundIsSkippedUnbuilt)
{
    BridgeApp bridge;
    bridge.start();
    for (auto const& target : every_target) {
        SCOPED_TRACE(target);
        auto const request = member_request("POST", target, padded_object(member_body_limit(target)));
        CheckPeak peak;
        auto replies = four_at_once([&] { return testing::raw_exchange(bridge.port(), request); });
        EXPECT_LT(peak.rise_mib(), four_callers_bound_mib);
        for (auto const& reply : replies)
            EXPECT_EQ(reply.body, R"({"ok":false,"text":"unauthorized"})");
    }
}

// Padding beside the fields a route reads is walked past; the fields are still found on either
// side of it.
TEST(BridgeBodies, AMembersPaddedQueryCostsItsBodyAndRunsAsSent)
{
    BridgeApp bridge;
    bridge.config()["teams"][0]["dbs"] = Json::array({ Json {
        { "id", "app" }, { "name", "app" }, { "kind", "sqlite" }, { "path", "app.db" }, { "ai", "read" } } });
    bridge.start();
    // An empty file is an empty SQLite database.
    std::ofstream(bridge.project() / "app.db").flush();
    Json identity { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } };
    auto fields = identity.dump();
    fields = fields.substr(1, fields.size() - 2) + ",";
    auto body = padded_object(1500000, fields + R"("database":"app",)");
    body.insert(body.size() - 1, R"(,"query":"SELECT 1 AS a")");
    ASSERT_LE(body.size(), member_body_limit("/db_query"));

    CheckPeak peak;
    auto reply = testing::raw_exchange(bridge.port(), member_request("POST", "/db_query", body));
    // The padding alone built as a tree costs tens of MiB.
    EXPECT_LT(peak.rise_mib(), 16);
    auto answer = Json::parse(reply.body);
    EXPECT_EQ(answer["ok"], true) << reply.body;
    EXPECT_NE(answer["text"].get<std::string>().find("\"a\""), std::string::npos) << reply.body;
}

// The fields an approval carries are read as any JSON text would be: the input whatever value
// it is, a later key over an earlier one; an input that would build into too many values is
// refused with the route's own text.
TEST(BridgeBodies, AnApprovalsInputIsBuiltWithinItsBound)
{
    BridgeApp bridge;
    bridge.start();
    auto state = bridge.state();
    auto ask = [&](std::string const& fields) {
        Json identity { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } };
        auto body = "{" + fields + "," + identity.dump().substr(1);
        return std::async(std::launch::async, [&bridge, body] {
            return testing::raw_exchange(bridge.port(), member_request("POST", "/approve", body));
        });
    };

    auto waiting = ask(R"("tool":1,"input":{"a":[1,{"b":null}],"a":"later"},"tool":"Write","pad":[[[]]])");
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(*state).size() == 1; }));
    auto request = list_pending_approvals(*state).at(0);
    EXPECT_EQ(request["tool"], "Write");
    EXPECT_EQ(request["args"], (Json { { "a", "later" } }));
    answer_approval(*state, request["id"], "allow", "");
    EXPECT_EQ(Json::parse(waiting.get().body)["ok"], true);

    std::string many = "[";
    for (int i = 0; i < 20000; ++i)
        many += "0,";
    many += "0]";
    auto refused = ask(R"("tool":"Write","input":)" + many).get();
    EXPECT_EQ(refused.body, bridge_reply_json(member_body_too_long("/approve")));
    EXPECT_TRUE(list_pending_approvals(*state).empty());
}

} // namespace
} // namespace velmora
