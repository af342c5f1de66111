// Whom the bridge serves: every current member gets room for its calls however many another
// member holds open, and a member's credential is honoured only while it is a member.
#include "bridge/bridge_server.h"
#include "bridge/json_route.h"
#include "bridge_app.h"
#include "lib/app_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The same with a credential the member held once.
std::string request_with(std::string const& credential, std::string const& agent, std::string const& target, Json fields)
{
    fields["token"] = credential;
    fields["team"] = "t1";
    fields["agent"] = agent;
    auto field = std::string(member_credential_field) + ": " + write_member_credential_field({ "t1", agent, credential }) + "\r\n";
    return member_request("POST", target, fields.dump(), field);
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
void expect_refused_everywhere(BridgeApp& bridge, std::string const& agent, std::string const& credential)
{
    for (auto const& route : every_route) {
        SCOPED_TRACE(agent + " " + route.target);
        auto fields = route.fields;
        fields["token"] = credential;
        fields["team"] = "t1";
        fields["agent"] = agent;
        auto in_body = testing::raw_exchange(bridge.port(), member_request("POST", route.target, fields.dump()));
        EXPECT_EQ(in_body.body, bridge_reply_json(unauthorized()));
        auto in_head = testing::raw_exchange(bridge.port(), request_with(credential, agent, route.target, route.fields));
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
    auto const bobs = bridge.credential("t1", "bob");
    auto const alices = bridge.credential("t1", "alice");

    ASSERT_TRUE(bridge.core().invoke("save_config", { { "config", config_without(bridge.config(), "bob") } }).ok);
    expect_refused_everywhere(bridge, "bob", bobs);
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
    expect_refused_everywhere(bridge, "alice", alices);
}

// A member or its project removed and made again under the same ids is a new membership: the
// old credential stays refused on every route however it comes back (the page's undo saves the
// member again, a hand edit or a project file brings the whole project back), while the new
// membership's credential, the one its next launch hands out, is honoured. A save that keeps
// the member keeps its credential.
TEST(BridgeMembers, ACredentialServesOnlyTheMembershipItWasIssuedFor)
{
    struct Case {
        char const* name;
        std::function<void(BridgeApp&)> remove;
        std::function<void(BridgeApp&)> add_back;
    };
    auto save = [](BridgeApp& bridge, Json config) {
        ASSERT_TRUE(bridge.core().invoke("save_config", { { "config", std::move(config) } }).ok);
    };
    auto without_project = [](BridgeApp& bridge) {
        auto config = bridge.config();
        config["teams"] = Json::array();
        return config;
    };
    std::vector<Case> const cases {
        { "the member, saved again",
            [&](BridgeApp& bridge) { save(bridge, config_without(bridge.config(), "bob")); },
            [&](BridgeApp& bridge) { save(bridge, bridge.config()); } },
        { "the project, saved again",
            [&](BridgeApp& bridge) { save(bridge, without_project(bridge)); },
            [&](BridgeApp& bridge) { save(bridge, bridge.config()); } },
        { "the project, imported again from its file",
            [&](BridgeApp& bridge) { save(bridge, without_project(bridge)); },
            [&](BridgeApp& bridge) {
                auto imported = bridge.core().invoke("import_project", { { "folder", bridge.project().string() } });
                ASSERT_TRUE(imported.ok) << imported.error;
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeApp bridge;
        bridge.start_with_shared_sqlite();
        auto const old = bridge.credential("t1", "bob");
        save(bridge, bridge.config());
        ASSERT_EQ(bridge.credential("t1", "bob"), old);
        c.remove(bridge);
        c.add_back(bridge);
        ASSERT_FALSE(bridge.credential("t1", "bob").empty());
        EXPECT_NE(bridge.credential("t1", "bob"), old);
        expect_refused_everywhere(bridge, "bob", old);
        auto team = testing::raw_exchange(bridge.port(), proven_request(bridge, "bob", "/team", Json::object()));
        EXPECT_EQ(Json::parse(team.body)["ok"], true) << team.body;
    }
}

// A member removed while its bodies wait for room is refused when the room comes, before any of
// them is given leave to send: none reads "100 Continue".
TEST(BridgeMembers, BodiesOfAMemberRemovedWhileTheyWaitForRoomAreRefusedBeforeLeaveToSend)
{
    BridgeApp bridge;
    bridge.start();
    // Two bodies of 2 MiB take what Bob's bytes allow; the rest wait for room, as many as he may
    // have waiting, which the one more that is told at once that the bridge is busy shows.
    std::vector<std::unique_ptr<RawConnection>> holding;
    for (int i = 0; i < 2; ++i) {
        holding.push_back(std::make_unique<RawConnection>(bridge.port(), 60));
        holding.back()->send(idle_head(bridge, "bob", "/send", size_t(2) << 20, true));
        ASSERT_EQ(holding.back()->first_line(), "HTTP/1.1 100 Continue");
    }
    std::vector<std::unique_ptr<RawConnection>> waiting;
    std::vector<pollfd> watched;
    for (size_t i = 0; i <= member_room.waiting; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(bridge.port(), 60));
        waiting.back()->send(idle_head(bridge, "bob", "/send", size_t(2) << 20, true));
        watched.push_back({ waiting.back()->fd(), POLLIN, 0 });
    }
    ASSERT_EQ(::poll(watched.data(), watched.size(), 60'000), 1);
    auto busy = std::find_if(watched.begin(), watched.end(), [](pollfd const& each) { return each.revents != 0; }) - watched.begin();
    ASSERT_TRUE(waiting[busy]->first_line().starts_with("HTTP/1.1 503 "));

    ASSERT_TRUE(bridge.core().invoke("save_config", { { "config", config_without(bridge.config(), "bob") } }).ok);
    // The room is given back as a holder goes away.
    holding.front().reset();
    for (long i = 0; i < long(waiting.size()); ++i) {
        if (i == busy)
            continue;
        SCOPED_TRACE(i);
        auto reply = waiting[i]->read_reply();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, bridge_reply_json(unauthorized()));
    }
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
