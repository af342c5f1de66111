// What a caller can hold of the server: a head within its bytes and fields and its time, a body
// at a least rate, a place among a bounded number of connections.
#include "bridge/raw_http.h"
#include "db/check_peak.h"
#include "http_server/http_limits.h"
#include "http_server/http_server.h"
#include "support/patience.h"
#include "support/process_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stop_token>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using testing::RawConnection;

struct TestSettings {
    size_t connection_limit { 64 };
    size_t body_bytes_limit { request_bodies_held_limit };
    std::chrono::milliseconds body_room_wait { velmora::body_room_wait };
    bool proven_callers_wait { false };
    std::optional<CallerRoom> caller_room;
    size_t body_limit { size_t(256) << 20 };
};

// The field by which a caller proves who it is to the test server; its value names the caller.
constexpr char const* proof_field = "X-Proof: yes\r\n";

// A server that reads bodies up to 256 MiB (unless told otherwise) and answers "ok"; a request
// to /hold waits until the test lets it go, and one to /later hands its answer on for the test to
// give. A caller with the field "X-Proof" is proven, as the caller the field names; a target
// that starts with "/as-<name>" has its handler count the call among <name>'s, and answer 503
// "busy" when <name> holds all it may. Callers hanging up while handled or awaiting their answer
// are counted.
class TestServer {
public:
    explicit TestServer(TestSettings const& settings = {})
    {
        int listening = listen_on_loopback(m_port);
        if (listening < 0)
            throw std::runtime_error("cannot listen on loopback");
        m_server = std::make_unique<HttpServer>(listening,
            HttpServerSettings {
                .connection_limit = settings.connection_limit,
                .body_bytes_limit = settings.body_bytes_limit,
                .body_room_wait = settings.body_room_wait,
                .proven_callers_wait = settings.proven_callers_wait,
                .caller_room = settings.caller_room,
                .judge_head = [limit = settings.body_limit](HttpHead const& head) {
                    auto proof = head.fields.find("X-Proof");
                    return proof ? HeadVerdict::read_proven(limit, std::string(*proof)) : HeadVerdict::read(limit);
                },
                .plain_refusal = [](unsigned status) { return HttpAnswer { status, {}, "refused" }; },
                .handle = [this](HttpRequest request, HttpExchange& exchange) {
                    std::string_view target = request.head.path();
                    if (target.starts_with("/as-")) {
                        auto name_end = target.find('/', 1);
                        if (!exchange.count_caller(std::string(target.substr(4, name_end - 4))))
                            return exchange.answer({ 503, {}, "busy" });
                        target.remove_prefix(name_end == std::string_view::npos ? target.size() : name_end);
                    }
                    auto gone = std::make_unique<std::stop_callback<std::function<void()>>>(exchange.caller_gone(), [this] {
                        std::lock_guard lock(m_mutex);
                        ++m_gone;
                        m_changed.notify_all();
                    });
                    if (target == "/later") {
                        std::lock_guard lock(m_mutex);
                        m_later.push_back({ exchange.answer_later(), std::move(gone), request.head.target });
                        m_changed.notify_all();
                        return;
                    }
                    if (target == "/hold") {
                        std::unique_lock lock(m_mutex);
                        ++m_holding;
                        m_most_holding = std::max(m_most_holding, m_holding);
                        m_changed.notify_all();
                        m_changed.wait(lock, [this] { return m_released; });
                        --m_holding;
                    }
                    // The room is given back before the caller learns its answer.
                    request.body_hold.let_go();
                    exchange.answer({ 200, {}, "ok" });
                },
            });
        m_thread = std::thread([this] { m_server->run(); });
    }
    ~TestServer()
    {
        release();
        m_server->stop();
        m_thread.join();
    }

    uint16_t port() const { return static_cast<uint16_t>(m_port); }

    size_t holding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }

    size_t most_holding()
    {
        std::lock_guard lock(m_mutex);
        return m_most_holding;
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    /// Calls handed on and not yet answered.
    size_t later()
    {
        std::lock_guard lock(m_mutex);
        return m_later.size();
    }

    /// Gives the call handed on with this target its answer, from this thread.
    void answer_call(std::string const& target, std::string body)
    {
        std::unique_lock lock(m_mutex);
        auto found = std::find_if(m_later.begin(), m_later.end(), [&](Later const& call) { return call.target == target; });
        auto call = std::move(*found);
        m_later.erase(found);
        lock.unlock();
        call.answer.answer({ 200, {}, std::move(body) });
    }

    /// Gives every call handed on its own target as its answer, from this thread.
    void answer_each_with_its_target()
    {
        std::unique_lock lock(m_mutex);
        auto calls = std::exchange(m_later, {});
        lock.unlock();
        for (auto& call : calls)
            call.answer.answer({ 200, {}, call.target });
    }

    /// Callers that hung up while handled or awaiting their answer.
    size_t gone()
    {
        std::lock_guard lock(m_mutex);
        return m_gone;
    }

private:
    int m_port { 0 };
    std::unique_ptr<HttpServer> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_holding { 0 };
    size_t m_most_holding { 0 };
    bool m_released { false };
    struct Later {
        LaterAnswer answer;
        std::unique_ptr<std::stop_callback<std::function<void()>>> gone;
        std::string target;
    };
    std::vector<Later> m_later;
    size_t m_gone { 0 };
};

// Whether the server has closed the connection: it is readable and gives its end.
bool closed_by_server(int fd, std::chrono::milliseconds wait)
{
    pollfd readable { fd, POLLIN, 0 };
    if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

std::string const request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(HttpServer, PastTheLimitTheConnectionWaitingLongestForItsRequestMakesRoom)
{
    TestServer server({ .connection_limit = 4 });
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(server.port()));
        waiting.back()->send("GET / HTTP/1.1\r\nX-Unfinished: ");
    }
    ASSERT_TRUE(testing::eventually([&] { return testing::accepted_connections(server.port()) == 4; }));
    // A caller that sends its request whole is answered, and the oldest caller is dropped.
    auto reply = testing::raw_exchange(server.port(), request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
    EXPECT_EQ(waiting.front()->read_to_end(), "");
}

TEST(HttpServer, ConnectionsBeingHandledStayWithinTheLimitAndTheRestWaitTheirTurn)
{
    TestServer server({ .connection_limit = 4 });
    std::vector<std::future<testing::RawReply>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [&] {
            return testing::raw_exchange(server.port(), "GET /hold HTTP/1.0\r\n\r\n");
        }));
    ASSERT_TRUE(testing::eventually([&] { return server.holding() == 4; }));
    // The others wait in the listening queue, not as connections of the server.
    EXPECT_EQ(testing::accepted_connections(server.port()), 4u);
    server.release();
    for (auto& caller : callers)
        EXPECT_EQ(caller.get().body, "ok");
}

// Bodies are held within the server's room for them: while a handler holds one, the next that
// does not fit beside it stays unread in its caller's socket, whatever the callers send at once.
TEST(HttpServer, BodiesHeldAtOnceStayWithinTheServersRoomForThem)
{
    // The callers wait their turn for as long as the test holds the room.
    TestServer server({ .body_bytes_limit = size_t(1) << 20, .body_room_wait = std::chrono::minutes(10) });
    std::string const body(900 << 10, 'b');
    std::string const held_request
        = "POST /hold HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Each caller on a thread of its own: a body the server does not read may fill the socket.
    std::vector<std::future<testing::RawReply>> callers;
    for (int i = 0; i < 6; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return testing::raw_exchange(server.port(), held_request); }));
    ASSERT_TRUE(testing::eventually([&] { return server.holding() == 1; }));
    // A request without a body needs no room: it is answered while the bodies wait.
    EXPECT_EQ(testing::raw_exchange(server.port(), request).body, "ok");
    server.release();
    for (auto& caller : callers)
        EXPECT_EQ(caller.get().body, "ok");
    EXPECT_EQ(server.most_holding(), 1u);
}

// A caller that sends a byte now and then never finishes its head, or sends its body slower than
// the least rate: the server ends the connection, the caller's pace notwithstanding.
TEST(HttpServer, ADrippedHeadOrASlowBodyIsDropped)
{
    TestServer server;
    struct Drip {
        char const* name;
        std::string start;
        std::string piece;
        std::chrono::milliseconds pace;
    };
    // Each piece keeps a per-read wait alive; at their pace a whole head or body takes minutes.
    std::vector<Drip> const drips {
        { "head", "GET / HTTP/1.1\r\n", "X", std::chrono::milliseconds(500) },
        { "body", "POST / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", std::string(1024, 'b'), std::chrono::milliseconds(200) },
    };
    std::vector<std::future<size_t>> dripping;
    for (auto const& drip : drips) {
        dripping.push_back(std::async(std::launch::async, [&server, &drip] {
            RawConnection connection(server.port());
            connection.send(drip.start);
            size_t pieces = 0;
            while (!closed_by_server(connection.fd(), drip.pace) && connection.send(drip.piece))
                ++pieces;
            return pieces;
        }));
    }
    for (size_t i = 0; i < drips.size(); ++i) {
        SCOPED_TRACE(drips[i].name);
        // The head's ten seconds, or the body's grace and rate, are a few dozen pieces; the
        // bound leaves room for a busy machine, far below what the whole would take.
        EXPECT_LT(dripping[i].get(), 150u);
    }
}

// A head of thousands of tiny fields costs no more than its bound, however many callers send one.
TEST(HttpServer, AHeadOfManyTinyFieldsIsRefusedWithinItsBound)
{
    TestServer server;
    std::string head = "GET / HTTP/1.1\r\n";
    while (head.size() < 50'000)
        head += "a:b\r\n";
    head += "\r\n";
    constexpr int callers = 32;
    testing::CheckPeak peak;
    std::vector<std::future<testing::RawReply>> replies;
    for (int i = 0; i < callers; ++i)
        replies.push_back(std::async(std::launch::async, [&] { return testing::raw_exchange(server.port(), head); }));
    for (auto& reply : replies)
        EXPECT_EQ(reply.get().status, 431);
    // Each caller's head and fields within their 64 KiB bounds, with room for the threads.
    EXPECT_LT(peak.rise_mib(), callers * 2.0 * request_head_limit / (1 << 20) + 8);
}

std::string post(std::string_view target, size_t length, std::string_view fields = {})
{
    return "POST " + std::string(target) + " HTTP/1.0\r\n" + std::string(fields) + "Content-Length: " + std::to_string(length)
        + "\r\n\r\n" + std::string(length, 'b');
}

// A body that finds no room is not kept waiting without end: its caller is told the server is
// busy while the room is still held, and a body that comes after the room is given back is read.
TEST(HttpServer, ABodyThatFindsNoRoomInTimeIsAnsweredBusy)
{
    TestServer server({ .body_bytes_limit = size_t(1) << 20, .body_room_wait = std::chrono::milliseconds(300) });
    auto holder = std::async(std::launch::async, [&] { return testing::raw_exchange(server.port(), post("/hold", 900 << 10)); });
    ASSERT_TRUE(testing::eventually([&] { return server.holding() == 1; }));
    auto refused = testing::raw_exchange(server.port(), post("/", 900 << 10));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "refused");
    EXPECT_EQ(server.holding(), 1u);
    server.release();
    EXPECT_EQ(holder.get().body, "ok");
    EXPECT_EQ(testing::raw_exchange(server.port(), post("/", 900 << 10)).body, "ok");
}

// Callers that did not prove who they are hold half the room at most, and each proven caller's
// small body has room of its own: neither kind of proven request waits behind the held bodies,
// while an unproven one that finds no room does.
TEST(HttpServer, AProvenCallersBodyIsReadBesideTheBodiesOthersHold)
{
    struct Case {
        char const* name;
        std::string held_fields; // of the bodies of 256 KiB that fill what room they may
        size_t held;
        std::string fields; // of the request that comes next
        size_t bytes;
        int status;
    };
    std::vector<Case> const cases {
        { "unproven bodies hold their half; a proven large body", "", 2, proof_field, 450 << 10, 200 },
        { "unproven bodies hold their half; a proven small body", "", 2, proof_field, 1 << 10, 200 },
        { "unproven bodies hold their half; an unproven body", "", 2, "", 1 << 10, 503 },
        { "proven bodies fill the room; a proven small body", proof_field, 4, proof_field, 1 << 10, 200 },
        { "proven bodies fill the room; an unproven small body", proof_field, 4, "", 1 << 10, 503 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server({ .body_bytes_limit = size_t(1) << 20, .body_room_wait = std::chrono::milliseconds(300) });
        std::vector<std::future<testing::RawReply>> holders;
        for (size_t i = 0; i < c.held; ++i)
            holders.push_back(std::async(std::launch::async, [&] {
                return testing::raw_exchange(server.port(), post("/hold", 256 << 10, c.held_fields));
            }));
        size_t const fitting = c.held;
        ASSERT_TRUE(testing::eventually([&] { return server.holding() == fitting; }));
        auto reply = testing::raw_exchange(server.port(), post("/", c.bytes, c.fields));
        EXPECT_EQ(reply.status, c.status);
        // Answered while the room stayed held.
        EXPECT_EQ(server.holding(), fitting);
        server.release();
        for (auto& holder : holders)
            holder.get();
    }
}

// One proven caller holds its own room at most, however many bodies it sends: past its bodies
// and bytes its next ones wait, past its waiting ones it is told at once that the server is
// busy, and another proven caller's large body is read meanwhile from the room left.
TEST(HttpServer, EachProvenCallerHoldsItsOwnRoomAtMostAndOthersAreReadBesideIt)
{
    TestServer server({ .body_bytes_limit = size_t(4) << 20,
        .body_room_wait = std::chrono::minutes(10),
        .caller_room = CallerRoom { .bodies = 3, .bytes = 600 << 10, .waiting = 1, .calls = 8 } });
    std::vector<std::future<testing::RawReply>> flood;
    for (int i = 0; i < 6; ++i)
        flood.push_back(std::async(std::launch::async, [&] {
            return testing::raw_exchange(server.port(), post("/hold", 256 << 10, "X-Proof: flood\r\n"));
        }));
    auto ready = [&] {
        return std::count_if(flood.begin(), flood.end(),
            [](auto& caller) { return caller.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    };
    // Two bodies fit its bytes, one waits; the other three are refused without waiting out the wait.
    ASSERT_TRUE(testing::eventually([&] { return server.holding() == 2 && ready() == 3; }));
    auto other = testing::raw_exchange(server.port(), post("/", 900 << 10, "X-Proof: other\r\n"));
    EXPECT_EQ(other.body, "ok");
    EXPECT_EQ(server.holding(), 2u);
    server.release();
    size_t refused = 0;
    for (auto& caller : flood) {
        auto reply = caller.get();
        refused += reply.status == 503;
        EXPECT_TRUE(reply.status == 503 || reply.body == "ok") << reply.status;
    }
    EXPECT_EQ(refused, 3u);
}

// A server whose proven callers wait for room waits as long as it takes: while a body holds the
// room, the next proven body is neither read nor refused, though an unproven one has been
// refused at the end of its wait, and it is read once the room is given back.
TEST(HttpServer, ProvenCallersThatWaitForRoomAreNeverRefusedForWantOfIt)
{
    TestServer server({ .body_bytes_limit = size_t(1) << 20,
        .body_room_wait = std::chrono::milliseconds(100),
        .proven_callers_wait = true });
    auto holder = std::async(std::launch::async, [&] { return testing::raw_exchange(server.port(), post("/hold", 900 << 10, proof_field)); });
    ASSERT_TRUE(testing::eventually([&] { return server.holding() == 1; }));
    auto waiter = std::async(std::launch::async, [&] { return testing::raw_exchange(server.port(), post("/", 900 << 10, proof_field)); });
    EXPECT_EQ(testing::raw_exchange(server.port(), post("/", 900 << 10)).status, 503);
    EXPECT_NE(waiter.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    server.release();
    EXPECT_EQ(holder.get().body, "ok");
    EXPECT_EQ(waiter.get().body, "ok");
}

// The next reply on a connection that stays open: its head line by line, then its body to its
// length, nothing of what follows it.
testing::RawReply next_reply(RawConnection& connection)
{
    testing::RawReply reply;
    auto status = connection.first_line();
    if (status.size() < 12)
        return reply;
    reply.status = std::stoi(status.substr(9, 3));
    for (auto line = connection.first_line(); !line.empty(); line = connection.first_line()) {
        auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        reply.headers[name] = line.substr(colon + 2);
    }
    reply.body.resize(std::stoull(reply.headers["content-length"]));
    for (size_t got = 0; got < reply.body.size();) {
        auto read = ::recv(connection.fd(), reply.body.data() + got, reply.body.size() - got, 0);
        if (read <= 0)
            break;
        got += static_cast<size_t>(read);
    }
    return reply;
}

// Handlers that hand their answers on return at once: however many calls then wait for their
// answers, none holds a thread, each gets the very answer it is given, a keep-alive connection
// carries its next request (sent ahead while it waited) once answered, and no caller is taken
// for gone meanwhile.
TEST(HttpServer, CallsWhoseAnswerComesLaterHoldNoThreadAndGetTheirOwnAnswer)
{
    TestServer server;
    constexpr size_t calls = 48;
    auto const before = testing::threads_of_this_process();
    std::vector<std::unique_ptr<RawConnection>> callers;
    for (size_t i = 0; i < calls; ++i) {
        callers.push_back(std::make_unique<RawConnection>(server.port()));
        callers.back()->send("GET /later?" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n" + request);
    }
    ASSERT_TRUE(testing::eventually([&] { return server.later() == calls; }));
    // Each handler's thread has ended (or is ending): no thread waits for an answer.
    ASSERT_TRUE(testing::eventually([&] { return testing::threads_of_this_process() < before + calls / 4; }));
    server.answer_each_with_its_target();
    for (size_t i = 0; i < calls; ++i) {
        auto first = next_reply(*callers[i]);
        EXPECT_EQ(first.status, 200);
        EXPECT_EQ(first.body, "/later?" + std::to_string(i));
        EXPECT_EQ(first.headers["connection"], "keep-alive");
        EXPECT_EQ(next_reply(*callers[i]).body, "ok");
    }
    EXPECT_EQ(server.gone(), 0u);
}

// A caller that hangs up is seen without a thread of its own, while its handler still works and
// while its answer is still to come; an answer given afterwards goes nowhere and harms nothing.
TEST(HttpServer, ACallerThatHangsUpIsToldToTheHandlerWhileHandledOrAwaitingItsAnswer)
{
    TestServer server;
    struct Case {
        char const* target;
        std::function<bool()> taken;
    };
    std::vector<Case> const cases {
        { "/later", [&] { return server.later() == 1; } },
        { "/hold", [&] { return server.holding() == 1; } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        auto const gone_before = server.gone();
        {
            RawConnection caller(server.port());
            caller.send("GET " + std::string(c.target) + " HTTP/1.0\r\n\r\n");
            ASSERT_TRUE(testing::eventually(c.taken));
        }
        ASSERT_TRUE(testing::eventually([&] { return server.gone() == gone_before + 1; }));
    }
    server.answer_call("/later", "to no one");
    server.release();
    EXPECT_EQ(testing::raw_exchange(server.port(), request).body, "ok");
}

// A proven caller holds at most its calls at once, from its head to its answer, whatever they
// wait for: the next one is told at once that the server is busy, and so is a call its handler
// counts among that caller's (one it learned of from the body); another caller is served
// meanwhile, and once one of the calls is answered the caller's next call is taken.
TEST(HttpServer, EachProvenCallerHoldsAtMostItsCallsFromHeadToAnswer)
{
    TestServer server({ .caller_room = CallerRoom { .bodies = 8, .bytes = size_t(8) << 20, .waiting = 8, .calls = 3 } });
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        held.back()->send(post("/later?" + std::to_string(i), 16, "X-Proof: a\r\n"));
    }
    ASSERT_TRUE(testing::eventually([&] { return server.later() == 3; }));
    struct Case {
        char const* name;
        std::string request;
        int status;
    };
    std::vector<Case> const cases {
        { "the caller's next call", post("/", 16, "X-Proof: a\r\n"), 503 },
        { "the caller's next call, without a body", "GET / HTTP/1.0\r\nX-Proof: a\r\n\r\n", 503 },
        { "a call counted as the caller's by its handler", post("/as-a/", 16), 503 },
        { "another caller's call", post("/", 16, "X-Proof: b\r\n"), 200 },
        { "a call counted as another caller's", post("/as-b/", 16), 200 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::raw_exchange(server.port(), c.request).status, c.status);
    }
    server.answer_call("/later?0", "one");
    EXPECT_EQ(held[0]->read_reply().body, "one");
    EXPECT_EQ(testing::raw_exchange(server.port(), post("/as-a/", 16)).body, "ok");
    EXPECT_EQ(testing::raw_exchange(server.port(), post("/", 16, "X-Proof: a\r\n")).body, "ok");
}

// A chunk line, its extensions or the trailer that never end, and a body of tiny chunks whose
// framing passes the body's bound: each is cut at its bound, answered and closed, and what the
// server held meanwhile stays small, however much the caller sends.
TEST(HttpServer, ChunkLinesAndTrailersCountAgainstTheBoundsFromTheirFirstByte)
{
    TestServer server({ .body_limit = size_t(1) << 20 });
    std::string const chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string tiny_chunks;
    while (tiny_chunks.size() < (64u << 10))
        tiny_chunks += "1;a=b\r\nx\r\n";
    struct Flood {
        char const* name;
        std::string start;
        std::string piece;
        int status;
    };
    std::vector<Flood> const floods {
        { "chunk extension", chunked + "1;ext=", std::string(64u << 10, 'e'), 431 },
        { "chunk size", chunked, std::string(64u << 10, '0'), 431 },
        { "trailer", chunked + "1\r\nx\r\n0\r\nX-Trailer: ", std::string(64u << 10, 't'), 431 },
        { "trailer of many fields", chunked + "0\r\n", [] {
             std::string fields;
             while (fields.size() < (64u << 10))
                 fields += "a:b\r\n";
             return fields;
         }(), 431 },
        { "tiny chunks past the body's bound", chunked, tiny_chunks, 413 },
    };
    for (auto const& flood : floods) {
        SCOPED_TRACE(flood.name);
        testing::CheckPeak peak;
        std::vector<std::future<testing::RawReply>> callers;
        for (int i = 0; i < 4; ++i)
            callers.push_back(std::async(std::launch::async, [&] {
                RawConnection connection(server.port());
                connection.send(flood.start);
                for (size_t sent = 0; sent < (size_t(64) << 20) && connection.send(flood.piece); sent += flood.piece.size()) { }
                auto reply = connection.read_reply();
                EXPECT_EQ(connection.read_to_end(), "");
                return reply;
            }));
        for (auto& caller : callers)
            EXPECT_EQ(caller.get().status, flood.status);
        EXPECT_LT(peak.rise_mib(), 16);
    }
}

} // namespace
} // namespace velmora
