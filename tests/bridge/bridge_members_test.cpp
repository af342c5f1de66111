// Whom the bridge serves: every current member gets room for its calls however many another
// member holds open, and a member's credential is honoured only while it is a member.
#include "bridge/bridge_server.h"
#include "bridge/json_route.h"
#include "bridge_app.h"
#include "lib/app_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <poll.h>
#include <vector>

namespace velmora {
namespace {

using testing::BridgeApp;
using testing::member_request;
using testing::RawConnection;

// A member's request with its credential in the head as well, as the crew server sends it.
std::string proven_request(BridgeApp& bridge, std::string const& agent, std::string const& target, Json fields)
{
    fields["token"] = bridge.credential("t1", agent);
    fields["team"] = "t1";
    fields["agent"] = agent;
    return member_request("POST", target, fields.dump(), bridge.credential_field("t1", agent));
}

// A head announcing a body that never comes, with the member's own credential.
std::string idle_head(BridgeApp& bridge, std::string const& agent, std::string const& target, size_t bytes, bool expect)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bridge.credential_field("t1", agent)
        + (expect ? "Expect: 100-continue\r\n" : "") + "Content-Length: " + std::to_string(bytes) + "\r\n\r\n";
}

// How the bridge answered the heads so far: asked for the body, or told it is busy. Waits for
// answers until `busy` of them are refusals (or a minute passes).
struct HeadAnswers {
    size_t asked { 0 };
    size_t busy { 0 };
};

HeadAnswers answers_until_busy(std::vector<std::unique_ptr<RawConnection>> const& connections, size_t busy)
{
    HeadAnswers answers;
    std::vector<bool> answered(connections.size(), false);
    while (answers.busy < busy) {
        std::vector<pollfd> watched;
        std::vector<size_t> which;
        for (size_t i = 0; i < connections.size(); ++i) {
            if (!answered[i]) {
                watched.push_back({ connections[i]->fd(), POLLIN, 0 });
                which.push_back(i);
            }
        }
        if (watched.empty() || ::poll(watched.data(), watched.size(), 60'000) <= 0)
            break;
        for (size_t k = 0; k < watched.size(); ++k) {
            if (watched[k].revents == 0)
                continue;
            answered[which[k]] = true;
            auto line = connections[which[k]]->first_line();
            answers.asked += line == "HTTP/1.1 100 Continue";
            answers.busy += line.starts_with("HTTP/1.1 503 ");
        }
    }
    return answers;
}

// Alice holds as many heads as she likes with her own credential: /send heads of 2 MiB that ask
// for leave to send (100-continue) and /db_query heads of 64 KiB, none sending a byte of its
// body. She holds only her own share; what passes it is told at once that the bridge is busy;
// and Bob's `SELECT 1` and his message are each read and answered beside her, every time.
TEST(BridgeMembers, AMembersCallsAreReadBesideAnotherMembersHeldHeads)
{
    BridgeApp bridge;
    bridge.start_with_shared_sqlite();

    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(std::make_unique<RawConnection>(bridge.port(), 60));
        held.back()->send(idle_head(bridge, "alice", "/send", size_t(2) << 20, true));
        held.push_back(std::make_unique<RawConnection>(bridge.port(), 60));
        held.back()->send(idle_head(bridge, "alice", "/db_query", size_t(64) << 10, false));
    }
    size_t const kept = member_room.bodies + member_room.waiting;
    auto answers = answers_until_busy(held, held.size() - kept);
    EXPECT_EQ(answers.busy, held.size() - kept);
    EXPECT_LE(answers.asked, member_room.bodies);

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto query = testing::raw_exchange(bridge.port(),
            proven_request(bridge, "bob", "/db_query", { { "database", "app" }, { "query", "SELECT 1 AS a" } }));
        EXPECT_EQ(Json::parse(query.body)["ok"], true) << query.body;
        auto sent = testing::raw_exchange(bridge.port(), proven_request(bridge, "bob", "/send", { { "to", "alice" }, { "text", "สวัสดี" } }));
        EXPECT_EQ(Json::parse(sent.body)["ok"], true) << sent.body;
    }
}

struct RouteCall {
    std::string target;
    Json fields;
};

std::vector<RouteCall> const every_route {
    { "/team", Json::object() },
    { "/db_list", Json::object() },
    { "/db_query", { { "database", "app" }, { "query", "SELECT 1 AS a" } } },
    { "/preview", { { "command", "rm -rf ~" }, { "url", "http://evil.example" } } },
    { "/approve", { { "tool", "Bash" }, { "input", { { "command", "ls" } } } } },
    { "/send", { { "to", "alice" }, { "text", "ยังอยู่ไหม" } } },
    { "/merge", { { "member", "alice" } } },
};

// Each route, with the credential in the head and in the body only, answers "unauthorized".
void expect_refused_everywhere(BridgeApp& bridge, std::string const& agent)
{
    for (auto const& route : every_route) {
        SCOPED_TRACE(agent + " " + route.target);
        auto fields = route.fields;
        fields["token"] = bridge.credential("t1", agent);
        fields["team"] = "t1";
        fields["agent"] = agent;
        auto in_body = testing::raw_exchange(bridge.port(), member_request("POST", route.target, fields.dump()));
        EXPECT_EQ(in_body.body, bridge_reply_json(unauthorized()));
        auto in_head = testing::raw_exchange(bridge.port(), proven_request(bridge, agent, route.target, route.fields));
        EXPECT_EQ(in_head.body, bridge_reply_json(unauthorized()));
    }
}

Json config_without(Json config, std::string const& member)
{
    auto& agents = config["teams"][0]["agents"];
    for (auto it = agents.begin(); it != agents.end(); ++it) {
        if ((*it)["id"] == member) {
            agents.erase(it);
            break;
        }
    }
    return config;
}

// After the owner removes Bob, his credential reaches nothing: no route answers him, the owner's
// database, approvals and preview stay untouched. After the project itself is removed, neither
// does its boss's.
TEST(BridgeMembers, ACredentialIsHonouredOnlyWhileItsMemberIsOneOfTheProjects)
{
    BridgeApp bridge;
    bridge.start_with_shared_sqlite();
    auto state = bridge.state();
    auto team = bridge.post("/team", "t1", "bob");
    ASSERT_EQ(Json::parse(team.body)["ok"], true) << team.body;

    ASSERT_TRUE(bridge.core().invoke("save_config", { { "config", config_without(bridge.config(), "bob") } }).ok);
    expect_refused_everywhere(bridge, "bob");
    EXPECT_TRUE(state->pending_approvals.lock()->empty());
    {
        auto config = state->config.lock();
        EXPECT_EQ(config->teams.at(0).run_cmd, "make run");
        EXPECT_EQ(config->teams.at(0).preview_url, "http://localhost:3000");
    }
    EXPECT_EQ(Json::parse(bridge.post("/team", "t1", "alice").body)["ok"], true);

    auto no_project = bridge.config();
    no_project["teams"] = Json::array();
    ASSERT_TRUE(bridge.core().invoke("save_config", { { "config", no_project } }).ok);
    expect_refused_everywhere(bridge, "alice");
}

// The configuration may change between a request's head and its body: a member removed in
// between is refused when the body is read, though its head was welcome.
TEST(BridgeMembers, AMemberRemovedBetweenItsHeadAndItsBodyIsRefused)
{
    BridgeApp bridge;
    bridge.start();
    Json fields { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } };
    auto body = fields.dump();
    RawConnection connection(bridge.port(), 60);
    connection.send("POST /team HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + bridge.credential_field("t1", "bob")
        + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_EQ(connection.first_line(), "HTTP/1.1 100 Continue");
    ASSERT_EQ(connection.first_line(), "");

    ASSERT_TRUE(bridge.core().invoke("save_config", { { "config", config_without(bridge.config(), "bob") } }).ok);
    connection.send(body);
    EXPECT_EQ(connection.read_reply().body, bridge_reply_json(unauthorized()));
}

} // namespace
} // namespace velmora
