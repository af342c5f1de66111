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
    // One caller a route: the padding built as a tree would cost tens of MiB.
    for (auto const& target : every_target) {
        SCOPED_TRACE(target);
        auto const request = member_request("POST", target, padded_object(member_body_limit(target)));
        CheckPeak peak;
        auto reply = testing::raw_exchange(bridge.port(), request);
        EXPECT_LT(peak.rise_mib(), four_callers_bound_mib / 2);
        EXPECT_EQ(reply.body, R"({"ok":false,"text":"unauthorized"})");
    }
}

// Padding beside the fields a route reads is walked past; the fields are still found on either
// side of it.
TEST(BridgeBodies, AMembersPaddedQueryCostsItsBodyAndRunsAsSent)
{
    BridgeApp bridge;
    bridge.start_with_shared_sqlite();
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

// What the bridge may add at its peak, whatever callers send at once, beside what it must keep.
constexpr double any_callers_bound_mib = 128;

// Requests at once, each at its route's bound: enough to show what each costs while they arrive
// and wait, few enough for a sanitizer build on a busy machine (the full-scale figures are the
// loopback benchmark's). Each save of the queues writes every message they hold, so messages
// cost the square of their number.
constexpr int callers_at_once = 8;
constexpr int messages_at_once = 4;

// A member's body at its route's bound: the identity, the route's fields and a real message's
// words as `long_field`, filled up to the bound (less a few bytes for a caller to move it).
std::string body_at_bound(BridgeApp& bridge, std::string const& target, std::string const& agent, Json fields,
    std::string const& long_field)
{
    fields["token"] = bridge.credential("t1", agent);
    fields["team"] = "t1";
    fields["agent"] = agent;
    fields[long_field] = "";
    auto const room = member_body_limit(target) - fields.dump().size() - 64;
    std::string const words = "ตรวจงาน commit แล้วส่งต่อ review the diff\n";
    // The words' length as a JSON string, less its quotes.
    auto const written = Json(words).dump().size() - 2;
    std::string text;
    for (size_t left = room; left >= written; left -= written)
        text += words;
    fields[long_field] = text;
    return fields.dump();
}

// A member's request as the crew server sends it, its credential in the head too.
std::string proven_request(BridgeApp& bridge, std::string const& target, std::string const& body)
{
    return member_request("POST", target, body, bridge.credential_field("t1", "bob"));
}

std::vector<std::future<RawReply>> send_at_once(BridgeApp& bridge, std::string const& request, int count)
{
    std::vector<std::future<RawReply>> callers;
    for (int i = 0; i < count; ++i)
        callers.push_back(std::async(std::launch::async, [&bridge, &request] {
            // Patience for a loaded machine running a sanitizer build; the answer is the point.
            RawConnection connection(bridge.port(), 600);
            connection.send(request);
            return connection.read_reply();
        }));
    return callers;
}

// Every message reaches its queues and pending.json, and the peak above what the queues (and
// this test's record of the page's events) keep stays within the bound: each message is kept
// once for the recipient and the boss's copy, its body let go once read, and the queues are
// saved without a copy of them.
TEST(BridgeBodies, ManyLargestMessagesAtOnceCostWhatTheQueuesKeepAndLittleMore)
{
    BridgeApp bridge;
    bridge.config()["teams"][0]["agents"].push_back(Json { { "id", "carol" }, { "name", "Carol" }, { "role", "ช่าง" } });
    bridge.start();
    auto state = bridge.state();
    auto const body = body_at_bound(bridge, "/send", "bob", Json { { "to", "carol" } }, "text");
    auto const text = Json::parse(body)["text"].get<std::string>();
    auto const request = proven_request(bridge, "/send", body);

    CheckPeak peak;
    std::vector<RawReply> replies;
    for (auto& caller : send_at_once(bridge, request, messages_at_once))
        replies.push_back(caller.get());
    auto const rise = peak.rise_mib();
    auto const held = peak.held_mib();

    for (auto const& reply : replies)
        EXPECT_EQ(Json::parse(reply.body)["ok"], true) << reply.body.substr(0, 300);
    {
        auto runs = state->member_runs.lock();
        auto const& carol = (*runs)[member_key("t1", "carol")].queue;
        auto const& alice = (*runs)[member_key("t1", "alice")].queue;
        ASSERT_EQ(carol.size(), size_t(messages_at_once));
        ASSERT_EQ(alice.size(), size_t(messages_at_once));
        EXPECT_EQ(carol.front().text, text);
        EXPECT_EQ(alice.back().text, text);
    }
    // Each caller was answered after a save that holds its message.
    auto saved = Json::parse(std::ifstream(state->config_path.parent_path() / "pending.json"));
    EXPECT_EQ(saved["t1/carol"].size(), size_t(messages_at_once));
    EXPECT_EQ(saved["t1/alice"].size(), size_t(messages_at_once));

    ASSERT_TRUE(peak.measured());
    double page_records_mib = 0;
    for (auto const& message : bridge.core().app().backend().page_messages())
        page_records_mib += double(message.size()) / (1 << 20);
    // The queues may keep each message twice; the test's own back end keeps every event the
    // page was sent as text and as a parsed value.
    double const kept_mib = 2.0 * messages_at_once * double(text.size()) / (1 << 20) + 2 * page_records_mib;
    EXPECT_LT(held, kept_mib + 16);
    EXPECT_LT(rise - std::max(held, 0.0), any_callers_bound_mib);
}

// Approvals at once cost no more than the bound while they arrive, and while they wait for the
// owner they keep only what the owner is shown of their inputs, not their bodies or their
// inputs whole.
TEST(BridgeBodies, ManyLargestApprovalsWaitingAtOnceKeepOnlyWhatTheOwnerIsShown)
{
    BridgeApp bridge;
    bridge.start();
    auto state = bridge.state();
    auto const body = body_at_bound(bridge, "/approve", "bob", Json { { "tool", "Write" }, { "input", { { "file_path", "a.txt" } } } },
        "pad");
    // The file's content is the input's: moved there, the body stays at its bound.
    auto fields = Json::parse(body);
    fields["input"]["content"] = std::move(fields["pad"]);
    fields.erase("pad");
    auto const request = proven_request(bridge, "/approve", fields.dump());
    ASSERT_LE(fields.dump().size(), member_body_limit("/approve"));

    CheckPeak peak;
    auto callers = send_at_once(bridge, request, callers_at_once);
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(*state).size() == size_t(callers_at_once); }));
    auto const rise = peak.rise_mib();
    auto const held = peak.held_mib();
    // The test's own back end keeps every event the page was sent (each new approval sends the
    // whole waiting list) as text and as a parsed value: that is not the application's.
    double page_records_mib = 0;
    for (auto const& message : bridge.core().app().backend().page_messages())
        page_records_mib += double(message.size()) / (1 << 20);
    for (auto const& pending : list_pending_approvals(*state))
        answer_approval(*state, pending["id"], "allow", "");
    for (auto& caller : callers)
        EXPECT_EQ(Json::parse(caller.get().body)["ok"], true);
    ASSERT_TRUE(peak.measured());
    EXPECT_LT(rise, any_callers_bound_mib);
    EXPECT_LT(held - 2 * page_records_mib, 16);
}

// Callers without a credential in their head hold what room they may with bodies that never
// come, and more wait for it: those that wait are told the bridge is busy, and a member that
// shows its credential in the head is read and answered beside them. A credential in the head
// that is no member's is refused unread.
TEST(BridgeBodies, AMembersRequestIsReadBesideBodiesOfCallersWithoutACredential)
{
    BridgeApp bridge;
    bridge.start_with_shared_sqlite();

    auto const largest = member_body_limit("/send");
    auto const idle_head = "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: "
        + std::to_string(largest) + "\r\n\r\n";
    size_t const reading = request_bodies_held_limit / 2 / largest;
    size_t const waiting = 4;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (size_t i = 0; i < reading + waiting; ++i) {
        idle.push_back(std::make_unique<RawConnection>(bridge.port(), 60));
        idle.back()->send(idle_head);
    }
    // Those read are asked for their bodies; the rest are answered busy once their wait ends.
    size_t asked = 0;
    size_t busy = 0;
    for (auto& connection : idle) {
        auto line = connection->first_line();
        asked += line == "HTTP/1.1 100 Continue";
        if (line.starts_with("HTTP/1.1 503 ")) {
            ++busy;
            EXPECT_TRUE(connection->read_to_end().ends_with("\r\n\r\n" + bridge_reply_json(bridge_busy())));
        }
    }
    EXPECT_EQ(asked, reading);
    EXPECT_EQ(busy, waiting);

    Json query { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" }, { "database", "app" },
        { "query", "SELECT 1 AS a" } };
    auto answer = testing::raw_exchange(bridge.port(), proven_request(bridge, "/db_query", query.dump()));
    EXPECT_EQ(Json::parse(answer.body)["ok"], true) << answer.body;

    auto const foreign = std::string(member_credential_field) + ": "
        + write_member_credential_field({ "t1", "alice", bridge.credential("t1", "bob") }) + "\r\n";
    auto refused = testing::raw_exchange(bridge.port(), member_request("POST", "/db_query", query.dump(), foreign));
    EXPECT_EQ(refused.body, bridge_reply_json(unauthorized()));
}

} // namespace
} // namespace velmora
