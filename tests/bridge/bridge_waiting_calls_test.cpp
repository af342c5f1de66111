// Calls that wait for the owner: each counts in its member's own room until it is answered and
// holds no thread meanwhile, so one member's flood of them costs a bounded share of the bridge and
// every other member's calls and the owner's are answered beside it.
#include "base/descriptor_limit.h"
#include "bridge/bridge_server.h"
#include "bridge/json_route.h"
#include "bridge_app.h"
#include "db/check_peak.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "support/patience.h"
#include "support/process_counts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

using testing::BridgeApp;
using testing::member_request;
using testing::RawConnection;

// How long another member's call and the owner's may take beside the flood: far more than any
// of them needs on a loaded machine, and the bridge that stopped reading never answered at all.
constexpr int answer_deadline_seconds = 60;

// A member's request as the crew server sends it, its credential in the head as well.
std::string proven_request(BridgeApp& bridge, std::string const& agent, std::string const& target, Json fields)
{
    fields["token"] = bridge.credential("t1", agent);
    fields["team"] = "t1";
    fields["agent"] = agent;
    return member_request("POST", target, fields.dump(), bridge.credential_field("t1", agent));
}

// One member's calls on `connections` connections at once, from one thread: each that is answered
// busy is sent again on a new connection (a round of them every 200 ms) until `stop_sending_again`;
// the others are kept open until they are answered.
class CallFlood {
public:
    CallFlood(uint16_t port, std::string request, size_t connections)
        : m_port(port)
        , m_request(std::move(request))
    {
        for (size_t i = 0; i < connections; ++i)
            m_open.push_back({ open_and_send(), {} });
        m_thread = std::thread([this] { run(); });
    }
    ~CallFlood()
    {
        m_stop = true;
        m_thread.join();
        for (auto const& call : m_open)
            ::close(call.fd);
    }

    void stop_sending_again() { m_sending_again = false; }

    size_t busy() const { return m_busy.load(); }

    /// The bodies of the answers that were not "busy".
    std::vector<std::string> answered()
    {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    struct Call {
        int fd;
        std::string read;
    };

    int open_and_send() const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            (void)::send(fd, m_request.data(), m_request.size(), MSG_NOSIGNAL);
        return fd;
    }

    void run()
    {
        auto next_round = std::chrono::steady_clock::now();
        size_t to_send_again = 0;
        while (!m_stop) {
            if (to_send_again > 0 && m_sending_again && std::chrono::steady_clock::now() >= next_round) {
                for (; to_send_again > 0; --to_send_again)
                    m_open.push_back({ open_and_send(), {} });
                next_round = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
            std::vector<pollfd> watched;
            for (auto const& call : m_open)
                watched.push_back({ call.fd, POLLIN, 0 });
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            std::vector<Call> still_open;
            for (size_t i = 0; i < m_open.size(); ++i) {
                auto& call = m_open[i];
                if (watched[i].revents != 0) {
                    char buffer[4096];
                    auto got = ::recv(call.fd, buffer, sizeof buffer, 0);
                    if (got > 0) {
                        call.read.append(buffer, static_cast<size_t>(got));
                        still_open.push_back(std::move(call));
                        continue;
                    }
                    // The bridge answers and closes: a crew server's connection carries one call.
                    ::close(call.fd);
                    if (call.read.starts_with("HTTP/1.1 503 ")) {
                        ++m_busy;
                        ++to_send_again;
                    } else {
                        std::lock_guard lock(m_mutex);
                        m_answered.push_back(call.read.substr(call.read.find("\r\n\r\n") + 4));
                    }
                    continue;
                }
                still_open.push_back(std::move(call));
            }
            m_open = std::move(still_open);
        }
    }

    uint16_t m_port;
    std::string m_request;
    std::vector<Call> m_open;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_sending_again { true };
    std::atomic<size_t> m_busy { 0 };
    std::mutex m_mutex;
    std::vector<std::string> m_answered;
    std::thread m_thread;
};

// Bob asks approvals on 1,100 connections at once and sends again each that is told the bridge
// is busy. He holds as many calls as his room lets one member hold, no more, and those hold no
// thread; Carol's `SELECT 1` and her message, and the owner's `get_state`, are answered beside
// him within their deadlines. Once he stops sending again, the bridge holds only his waiting
// calls' connections, and each of them gets its own answer.
TEST(BridgeWaitingCalls, OneMembersWaitingCallsCountInItsOwnRoomAndOthersAreAnsweredBesideThem)
{
    // The flood's own connections, beside the application's, as the application raises its own.
    raise_descriptor_limit();
    BridgeApp bridge;
    bridge.config()["teams"][0]["agents"].push_back(Json { { "id", "carol" }, { "name", "Carol" }, { "role", "ช่าง" } });
    bridge.start_with_shared_sqlite();
    auto& state = *bridge.state();
    auto const threads_before = testing::threads_of_this_process();
    testing::CheckPeak peak;

    CallFlood flood(bridge.port(),
        proven_request(bridge, "bob", "/approve", { { "tool", "Bash" }, { "input", { { "command", "make deploy" } } } }), 1100);
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(state).size() == member_room.calls && flood.busy() > 0; }));

    auto query = testing::RawConnection(bridge.port(), answer_deadline_seconds);
    query.send(proven_request(bridge, "carol", "/db_query", { { "database", "app" }, { "query", "SELECT 1 AS a" } }));
    auto queried = query.read_reply();
    EXPECT_EQ(Json::parse(queried.body)["ok"], true) << queried.body;
    auto message = testing::RawConnection(bridge.port(), answer_deadline_seconds);
    message.send(proven_request(bridge, "carol", "/send", { { "to", "alice" }, { "text", "ตรวจแล้ว" } }));
    auto sent = message.read_reply();
    EXPECT_EQ(Json::parse(sent.body)["ok"], true) << sent.body;
    auto owner = bridge.core().app().invoke("get_state", Json::object(), std::chrono::seconds(answer_deadline_seconds));
    EXPECT_TRUE(owner.ok) << owner.error;
    EXPECT_EQ(list_pending_approvals(state).size(), member_room.calls);

    flood.stop_sending_again();
    // What is left open: the waiting calls' connections, and the flood's thread.
    EXPECT_TRUE(testing::eventually([&] { return testing::accepted_connections(bridge.port()) == member_room.calls; }));
    EXPECT_LT(testing::threads_of_this_process(), threads_before + 8);
    EXPECT_LT(peak.rise_mib(), 64);
    size_t shown = 0;
    for (auto const& entry : testing::team_log_lines(state, "t1"))
        shown += entry["kind"] == "approval" && entry["data"]["state"] == "pending";
    EXPECT_EQ(shown, member_room.calls);

    for (auto const& pending : list_pending_approvals(state))
        answer_approval(state, pending["id"], "allow", "ได้");
    ASSERT_TRUE(testing::eventually([&] { return flood.answered().size() == member_room.calls; }));
    for (auto const& answer : flood.answered())
        EXPECT_EQ(answer, bridge_reply_json({ true, "ได้" }));
}

// Bob's writes on a connection shared with "ask" wait for the owner in his room as approvals do:
// past it the next is told at once that the bridge is busy. An allowed write runs and answers its
// result, a denied one the owner's note, and one whose member hangs up is withdrawn: its card
// leaves the owner's list and nothing of it runs.
TEST(BridgeWaitingCalls, WritesTheOwnerMustAllowWaitInTheMembersRoomAndRunOnceAllowed)
{
    BridgeApp bridge;
    bridge.config()["teams"][0]["dbs"] = Json::array({ Json {
        { "id", "app" }, { "name", "app" }, { "kind", "sqlite" }, { "path", "app.db" }, { "ai", "ask" } } });
    bridge.start();
    std::ofstream(bridge.project() / "app.db").flush();
    auto& state = *bridge.state();
    auto write = [&](std::string const& text) {
        return proven_request(bridge, "bob", "/db_query", { { "database", "app" }, { "query", text } });
    };
    auto allowed = std::make_unique<RawConnection>(bridge.port(), answer_deadline_seconds);
    allowed->send(write("CREATE TABLE made (a INTEGER)"));
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(state).size() == 1; }));
    auto const allowed_id = list_pending_approvals(state).at(0)["id"].get<std::string>();
    auto hung_up = std::make_unique<RawConnection>(bridge.port(), answer_deadline_seconds);
    hung_up->send(write("CREATE TABLE withdrawn (a INTEGER)"));
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(state).size() == 2; }));
    // Each is sent once the one before waits for the owner: sent all at once, those past the
    // room's bodies would wait for room, and on a busy machine could wait past the server's
    // time for that and be answered busy, which is not what this test is about.
    std::vector<std::unique_ptr<RawConnection>> denied;
    while (denied.size() + 2 < member_room.calls) {
        denied.push_back(std::make_unique<RawConnection>(bridge.port(), answer_deadline_seconds));
        denied.back()->send(write("DROP TABLE made"));
        ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(state).size() == denied.size() + 2; }));
    }

    auto busy = testing::raw_exchange(bridge.port(), write("DROP TABLE made"));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, bridge_reply_json(bridge_busy()));

    hung_up.reset();
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(state).size() == member_room.calls - 1; }));
    answer_approval(state, allowed_id, "allow", "");
    EXPECT_EQ(Json::parse(allowed->read_reply().body)["ok"], true);
    for (auto const& pending : list_pending_approvals(state))
        answer_approval(state, pending["id"], "deny", "ไม่ลบ");
    for (auto& connection : denied)
        EXPECT_EQ(connection->read_reply().body, bridge_reply_json({ false, "ไม่ลบ" }));

    auto tables = testing::raw_exchange(bridge.port(),
        write("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    EXPECT_EQ(Json::parse(tables.body)["ok"], true) << tables.body;
    auto const listed = Json::parse(tables.body)["text"].get<std::string>();
    EXPECT_NE(listed.find("made"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("withdrawn"), std::string::npos) << listed;
}

} // namespace
} // namespace velmora
