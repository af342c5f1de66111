/*
 * Tests drive a running bridge over raw HTTP and check what it answers and what it leaves in the
 * shared application state. They cover project files served under /fs/<fs_token>/<team>, the
 * member credential check, dispatch on the exact target, the /send, /preview, /approve and
 * /db_query routes, malformed or oversized requests, and several requests sent together on one
 * connection. Each test builds its own BridgeApp, prepares files or state before start(), then
 * talks to port() through raw_exchange or a RawConnection. Effects are read back through
 * bridge.state(), whose guarded fields are locked or copied before reading.
 */
#include "base/fs.h"
#include "bridge/bridge_server.h"
#include "bridge/json_route.h"
#include "http_server/http_limits.h"
#include "bridge_app.h"
#include "db/members/member_db_query.h"
#include "lib/app_state.h"
#include "runner/approvals.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace velmora {
namespace {

using testing::BridgeApp;
using testing::eventually;
using testing::get_request;
using testing::member_request;
using testing::raw_exchange;
using testing::RawReply;

// The exact body of every 404, whether the miss is a file under /fs or an unknown member route.
std::string const not_found = "not found";

// Member routes always answer with a JSON body, so tests read ok and text from it; it is never
// used on /fs replies, whose bodies are raw file bytes.
Json reply_json(RawReply const& reply)
{
    return Json::parse(reply.body);
}

// Tests take back() as the most recent event the bridge logged for the team.
std::vector<Json> log_lines(AppState& state, std::string const& team)
{
    return testing::team_log_lines(state, team);
}

// Files are laid out before start(). Cases cover percent-decoding, the query and fragment being
// dropped, extensions matched in any case, folders served through their index.html, and symlinks
// followed only while they end inside the project.
TEST(BridgeFiles, ServesProjectFilesByTypeAndNothingThatResolvesOutsideTheProject)
{
    BridgeApp bridge;
    auto const project = bridge.project();
    auto& core = bridge.core();
    // An odd size past 3 MiB, so the whole file has to arrive and a short read shows up as a size
    // mismatch.
    std::string const big(3 * 1024 * 1024 + 17, 'x');
    core.write(project / "index.html", "<h1>home</h1>");
    core.write(project / "a" / "b.HTML", "<p>b</p>");
    core.write(project / "site" / "index.html", "site");
    core.write(project / "notes#1.txt", "hash");
    core.write(project / "q?.txt", "question");
    core.write(project / ".env", "KEY=1");
    core.write(project / "app.JS", "js");
    core.write(project / "big.bin", big);
    std::filesystem::create_directories(project / "docs");
    std::filesystem::create_directories(project / "site2");
    // Two links lead outside, one to a file and one to a folder; link_in stays inside and must
    // still be served.
    std::filesystem::create_symlink(bridge.outside() / "secret.txt", project / "link_out");
    std::filesystem::create_symlink(bridge.outside(), project / "dir_out");
    std::filesystem::create_symlink(project / "index.html", project / "link_in");
    // The folder's index.html leads out: the folder step must be checked like any other.
    std::filesystem::create_symlink(bridge.outside() / "secret.txt", project / "site2" / "index.html");
    // A FIFO is not a regular file, and the case for pipe.txt expects 404.
    ASSERT_EQ(::mkfifo((project / "pipe.txt").c_str(), 0600), 0);
    bridge.start();
    // The first path segment is the fs token, the second the team id; a case below shows
    // bridge_token in its place is a plain 404.
    auto const base = "/fs/" + bridge.state()->fs_token + "/t1";

    struct Case {
        std::string target;
        int status;
        std::string content_type; // "" = no header
        std::string body;
    };
    // A raw '#' or '?' starts the fragment or query, so notes#1.txt reads as /notes and q?.txt as
    // /q, both missing. The same name percent-encoded is found. An absolute path that spells the
    // project's own folder is served; the same form for the outside folder is not.
    std::vector<Case> const cases {
        { base, 200, "text/html; charset=utf-8", "<h1>home</h1>" },
        { base + "/", 200, "text/html; charset=utf-8", "<h1>home</h1>" },
        { base + "/a%2Fb.HTML?v=2", 200, "text/html; charset=utf-8", "<p>b</p>" },
        { base + "/a/b.HTML#top", 200, "text/html; charset=utf-8", "<p>b</p>" },
        { base + "/site", 200, "text/html; charset=utf-8", "site" },
        { base + "/link_in", 200, "text/html; charset=utf-8", "<h1>home</h1>" },
        { base + "/notes%231.txt", 200, "text/plain; charset=utf-8", "hash" },
        { base + "/q%3F.txt", 200, "text/plain; charset=utf-8", "question" },
        { base + "/.env", 200, "application/octet-stream", "KEY=1" },
        { base + "/app.JS", 200, "text/javascript; charset=utf-8", "js" },
        { base + "/big.bin", 200, "application/octet-stream", big },
        { base + "/" + project.string() + "/index.html", 200, "text/html; charset=utf-8", "<h1>home</h1>" },
        { base + "/notes#1.txt", 404, "", not_found },
        { base + "/q?.txt", 404, "", not_found },
        { base + "/%2E%2E/outside/secret.txt", 404, "", not_found },
        { base + "/../outside/secret.txt", 404, "", not_found },
        { base + "/" + bridge.outside().string() + "/secret.txt", 404, "", not_found },
        { base + "/link_out", 404, "", not_found },
        { base + "/dir_out/secret.txt", 404, "", not_found },
        { base + "/site2", 404, "", not_found },
        { base + "/docs", 404, "", not_found },
        { base + "/pipe.txt", 404, "", not_found },
        { base + "/missing.txt", 404, "", not_found },
        { base + "/index.html%00.png", 404, "", not_found },
        { base + "/index.html%00", 404, "", not_found },
        { "/fs/" + bridge.state()->fs_token + "/nope/index.html", 404, "", not_found },
        { "/fs/" + bridge.state()->bridge_token + "/t1/index.html", 404, "", not_found },
        { "/fs/" + bridge.state()->fs_token, 404, "", not_found },
        { "/fs/", 404, "", not_found },
        { "/send", 404, "", not_found },
    };
    // Each case uses a fresh connection through raw_exchange, so one refusal cannot affect the
    // next case.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.target);
        auto reply = raw_exchange(bridge.port(), get_request(c.target));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.size(), c.body.size());
        // Compared with EXPECT_TRUE so a failing 3 MiB body is not printed; the size check above
        // already shows how far it differs.
        EXPECT_TRUE(reply.body == c.body);
        if (c.status == 200) {
            EXPECT_EQ(reply.headers["content-type"], c.content_type);
            EXPECT_EQ(reply.headers["cache-control"], "no-store");
            EXPECT_EQ(reply.headers["content-length"], std::to_string(c.body.size()));
        } else {
            // Refusals carry no content type at all, not even text/plain.
            EXPECT_EQ(reply.headers.count("content-type"), 0u);
        }
    }
}

// Every answer is status 200, accepted or not; a refusal is told only by the exact JSON body. The
// credential must match the team and agent it is sent with, in full and in its own case.
TEST(BridgeRequests, OnlyTheMembersOwnCredentialForTheClaimedTeamAndAgentIsAccepted)
{
    BridgeApp bridge;
    bridge.start();
    auto const token = bridge.state()->bridge_token;
    auto const alice = bridge.credential("t1", "alice");
    auto body = [](Json const& token_value, std::string const& team, std::string const& agent) {
        return Json { { "token", token_value }, { "team", team }, { "agent", agent } }.dump();
    };

    struct Case {
        char const* name;
        std::string body;
        bool accepted;
    };
    std::vector<Case> const cases {
        { "own credential", body(alice, "t1", "alice"), true },
        { "keys in another order, extra keys ignored", Json { { "agent", "alice" }, { "x", 1 }, { "token", alice }, { "team", "t1" } }.dump(), true },
        { "the raw bridge token", body(token, "t1", "alice"), false },
        { "alice's credential claiming to be bob", body(alice, "t1", "bob"), false },
        { "alice's credential claiming the boss of another team", body(alice, "t2", "alice"), false },
        { "credential in upper case", body([&] { auto t = alice; for (auto& c : t) c = static_cast<char>(std::toupper(c)); return t; }(), "t1", "alice"), false },
        { "credential cut short", body(alice.substr(0, 63), "t1", "alice"), false },
        { "empty token", body("", "t1", "alice"), false },
        { "token as a number", body(12345, "t1", "alice"), false },
        { "no token", Json { { "team", "t1" }, { "agent", "alice" } }.dump(), false },
        { "team as a number reads as empty", Json { { "token", alice }, { "team", 1 }, { "agent", "alice" } }.dump(), false },
        { "empty body", "", false },
        { "JSON array", "[" + body(alice, "t1", "alice") + "]", false },
        { "JSON string", "\"" + alice + "\"", false },
        { "not JSON", "token=" + alice, false },
        { "truncated JSON", body(alice, "t1", "alice").substr(0, 40), false },
        { "invalid UTF-8", R"({"token":")" + alice + R"(","team":"t1","agent":"alice","x":")" + "\xc3\x28" + R"("})", false },
        { "nested far too deep", std::string(30000, '[') + std::string(30000, ']'), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = raw_exchange(bridge.port(), member_request("POST", "/team", c.body));
        EXPECT_EQ(reply.status, 200);
        // Member replies are JSON text sent with a text/plain content type.
        EXPECT_EQ(reply.headers["content-type"], "text/plain; charset=UTF-8");
        auto answer = reply_json(reply);
        EXPECT_EQ(answer["ok"], c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(reply.body, R"({"ok":false,"text":"unauthorized"})");
        }
    }
}

// The method is ignored and the target must match exactly: a trailing slash, a query or another
// case is "not found", even with a valid credential.
TEST(BridgeRequests, DispatchOnTheExactTargetWhateverTheMethod)
{
    BridgeApp bridge;
    bridge.start();
    auto const body = Json { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } }.dump();
    // A credential asked for t9, a project the config does not hold.
    auto const other = Json { { "token", bridge.credential("t9", "bob") }, { "team", "t9" }, { "agent", "bob" } }.dump();

    struct Case {
        std::string method;
        std::string target;
        std::string body;
        bool ok;
        std::optional<std::string> text; // none: only `ok` is checked
    };
    std::vector<Case> const cases {
        { "POST", "/team", body, true, std::nullopt },
        { "PUT", "/team", body, true, std::nullopt },
        { "DELETE", "/team", body, true, std::nullopt },
        { "PATCH", "/team", body, true, std::nullopt },
        // A project that does not exist has no members: its credential is no one's.
        { "POST", "/team", other, false, "unauthorized" },
        { "POST", "/team/", body, false, "not found" },
        { "POST", "/team?x=1", body, false, "not found" },
        { "POST", "/send?x=1", body, false, "not found" },
        { "POST", "/Team", body, false, "not found" },
        { "POST", "/", body, false, "not found" },
        { "POST", "/fs/x/t1/index.html", body, false, "not found" },
        { "POST", "/merge", body, false, "เฉพาะ boss เท่านั้นที่รวมงานได้ แจ้ง boss แทน" },
        { "POST", "/db_list", body, true, "เจ้าของยังไม่ได้เปิดฐานข้อมูลใดให้ใช้ (เปิดได้ที่หน้า ข้อมูล ของ Velmora)" },
        { "POST", "/db_list", other, false, "unauthorized" },
        { "POST", "/db_query", body, false, "ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto reply = raw_exchange(bridge.port(), member_request(c.method, c.target, c.body));
        ASSERT_EQ(reply.status, 200);
        auto answer = reply_json(reply);
        EXPECT_EQ(answer["ok"], c.ok);
        // With no expected text, the /team answer for bob must mention the display name "Bob".
        if (c.text)
            EXPECT_EQ(answer["text"], *c.text);
        else
            EXPECT_NE(answer["text"].get<std::string>().find("Bob"), std::string::npos) << answer.dump();
    }
}

// "@bob" is accepted and logged as "bob", and the queued message carries the sender's display
// name, "Alice". An unknown recipient is refused.
TEST(BridgeRequests, SendQueuesTheMessageOnTheRecipientAndLogsIt)
{
    BridgeApp bridge;
    bridge.start();
    auto reply = bridge.post("/send", "t1", "alice", Json { { "to", "@bob" }, { "text", "ตรวจงานด้วย" } });
    EXPECT_EQ(reply.body, R"({"ok":true,"text":"ส่งถึง Bob แล้ว"})");
    {
        // The lock on member_runs lives only in this block and is released before the log is read.
        auto runs = bridge.state()->member_runs.lock();
        auto const& queue = (*runs)[member_key("t1", "bob")].queue;
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue.front().text, "ตรวจงานด้วย");
        EXPECT_EQ(queue.front().from, "Alice");
    }
    // log_lines reads what the bridge logged for t1; back() is the /send just made.
    auto lines = log_lines(*bridge.state(), "t1");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["kind"], "msg");
    EXPECT_EQ(lines.back()["data"]["to"], "bob");

    // A recipient that is not a member of t1 gets ok:false.
    auto refused = reply_json(bridge.post("/send", "t1", "alice", Json { { "to", "nobody" }, { "text", "x" } }));
    EXPECT_EQ(refused["ok"], false);
}

// Cases run in order on one bridge. The second omits command, so the first case's "npm run dev"
// stays. The third sends a non-string command and a blank url, so both stored values stay while
// the log records empty strings. Every case answers the same text.
TEST(BridgeRequests, PreviewStoresTrimmedValuesKeepsWhatIsEmptySavesAndLogs)
{
    BridgeApp bridge;
    bridge.start();
    auto& state = *bridge.state();
    std::string const done = R"json({"ok":true,"text":"ตั้งค่า Preview แล้ว เจ้าของจะกดรันและเปิดดูเองจากแอป (อย่ารันค้างไว้เอง)"})json";

    struct Case {
        std::string team;
        Json fields;
        std::string run_cmd;
        std::string preview_url;
        Json logged; // the event's data
    };
    std::vector<Case> const cases {
        { "t1", { { "command", "  npm run dev\n" }, { "url", "\thttp://localhost:5173 " } }, "npm run dev",
            "http://localhost:5173", { { "command", "npm run dev" }, { "url", "http://localhost:5173" } } },
        { "t1", { { "url", "dist/index.html" } }, "npm run dev", "dist/index.html",
            { { "command", "" }, { "url", "dist/index.html" } } },
        { "t1", { { "command", 7 }, { "url", "   " } }, "npm run dev", "dist/index.html",
            { { "command", "" }, { "url", "" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.team + " " + c.fields.dump());
        EXPECT_EQ(bridge.post("/preview", c.team, "bob", c.fields).body, done);
        // Read through a copy of the locked config, then checked against the file written at
        // config_path.
        auto project = state.config.copy().teams.at(0);
        EXPECT_EQ(project.run_cmd, c.run_cmd);
        EXPECT_EQ(project.preview_url, c.preview_url);
        auto saved = Json::parse(read_file(state.config_path).value());
        EXPECT_EQ(saved["teams"][0]["preview_url"], c.preview_url);
        auto lines = log_lines(state, c.team);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["kind"], "preview");
        EXPECT_EQ(lines.back()["agent"], "bob");
        EXPECT_EQ(lines.back()["text"], c.logged["url"]);
        EXPECT_EQ(lines.back()["data"].dump(), c.logged.dump());
    }
}

// Polls until `done` holds; false once the test has waited long enough to call it a failure.

TEST(BridgeApprovals, WaitingApprovalsBlockNothingElseAndEachGetsItsOwnAnswer)
{
    // A file to serve, showing that /fs still answers while every approval is waiting.
    BridgeApp bridge;
    bridge.core().write(bridge.project() / "index.html", "home");
    bridge.start();
    auto& state = *bridge.state();
    // As many as one member may hold at once.
    int const waiting = static_cast<int>(member_room.calls);
    // Each post runs on its own thread and blocks until the owner answers its approval.
    std::vector<std::future<RawReply>> replies;
    for (int i = 0; i < waiting; ++i) {
        replies.push_back(std::async(std::launch::async, [&bridge, i] {
            return bridge.post("/approve", "t1", "bob",
                Json { { "tool", "Bash" }, { "input", { { "command", "step " + std::to_string(i) } } } });
        }));
    }
    // Proceeds only once every request is listed as pending, so none is answered before it is
    // registered.
    ASSERT_TRUE(eventually([&] { return list_pending_approvals(state).size() == size_t(waiting); }));

    // Every waiting approval holds a connection; members and the page are still served.
    EXPECT_EQ(reply_json(bridge.post("/team", "t1", "alice"))["ok"], true);
    EXPECT_EQ(raw_exchange(bridge.port(), get_request("/fs/" + state.fs_token + "/t1/index.html")).body, "home");
    // wait_for(0) returning timeout shows no reply has come back yet.
    for (auto& reply : replies)
        EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Even steps are allowed with a note, odd ones denied without one.
    for (auto const& request : list_pending_approvals(state)) {
        // Commands read "step N"; substr(5) skips the five characters of "step " to reach N.
        auto command = request["args"]["command"].get<std::string>();
        int step = std::stoi(command.substr(5));
        if (step % 2 == 0)
            answer_approval(state, request["id"], "allow", "ทำได้ " + std::to_string(step));
        else
            answer_approval(state, request["id"], "deny", "");
    }
    for (int i = 0; i < waiting; ++i) {
        SCOPED_TRACE(i);
        // replies[i] sent "step i", so its parity tells which answer it must receive.
        auto answer = reply_json(replies[i].get());
        if (i % 2 == 0)
            EXPECT_EQ(answer, (Json { { "ok", true }, { "text", "ทำได้ " + std::to_string(i) } }));
        else
            EXPECT_EQ(answer, (Json { { "ok", false }, { "text", "เจ้าของไม่อนุญาต" } }));
    }
}

// A member whose crew server goes away while its request waits for the owner takes the request
// back: the card leaves the owner's list, and answering it afterwards changes nothing.
TEST(BridgeApprovals, AMemberThatHangsUpWithdrawsItsWaitingApproval)
{
    // The request goes out on a raw connection that is closed once it is pending, as a crew server
    // going away would close it.
    BridgeApp bridge;
    bridge.start();
    auto& state = *bridge.state();
    Json fields { { "tool", "Bash" }, { "input", { { "command", "make deploy" } } } };
    fields["token"] = bridge.credential("t1", "bob");
    fields["team"] = "t1";
    fields["agent"] = "bob";
    std::string id;
    {
        // Leaving this block destroys the connection and closes its socket.
        testing::RawConnection connection(bridge.port());
        connection.send(member_request("POST", "/approve", fields.dump()));
        ASSERT_TRUE(eventually([&] { return list_pending_approvals(state).size() == 1; }));
        id = list_pending_approvals(state).at(0)["id"];
    }
    // The card leaves the list once the bridge sees the hang-up; the late answer to its id leaves
    // the list empty.
    ASSERT_TRUE(eventually([&] { return list_pending_approvals(state).empty(); }));
    answer_approval(state, id, "allow", "");
    EXPECT_TRUE(list_pending_approvals(state).empty());

    // Another member's request that stays connected still waits for its own answer.
    auto waiting = std::async(std::launch::async, [&] { return bridge.post("/approve", "t1", "bob", Json { { "tool", "Bash" } }); });
    ASSERT_TRUE(eventually([&] { return list_pending_approvals(state).size() == 1; }));
    answer_approval(state, list_pending_approvals(state).at(0)["id"], "allow", "ได้");
    EXPECT_EQ(reply_json(waiting.get()), (Json { { "ok", true }, { "text", "ได้" } }));
}

// A member's command text is bounded before anything holds it: the query route refuses a
// body that could only carry a longer one from its announced length, without reading it, and a
// text past the bound inside a body that fits is refused before it is looked at. A text at the
// bound goes on to the usual checks (here: no such database).
TEST(BridgeDbRoutes, AMembersTextPastItsBoundIsRefusedBeforeItIsRead)
{
    // member_query_text_limit is the longest query text accepted; one more byte is refused with
    // member_query_too_long_text.
    BridgeApp bridge;
    bridge.start();
    Json const refused { { "ok", false }, { "text", member_query_too_long_text } };
    auto fields = [&](std::string query) {
        return Json { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" },
            { "database", "nowhere" }, { "query", std::move(query) } }
            .dump();
    };

    {
        testing::RawConnection connection(bridge.port());
        // Announces 16 MiB and sends one byte; the refusal comes from the announced length alone.
        connection.send("POST /db_query HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n{");
        auto reply = connection.read_reply();
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply_json(reply), refused);
        // The announced body is left unread, so the bridge closes the connection after answering.
        EXPECT_EQ(reply.headers["connection"], "close");
    }
    // One byte past the limit is refused; exactly at the limit reaches the database lookup, which
    // finds no database named "nowhere".
    EXPECT_EQ(reply_json(raw_exchange(bridge.port(), member_request("POST", "/db_query", fields(std::string(member_query_text_limit + 1, 'x'))))),
        refused);
    EXPECT_EQ(reply_json(raw_exchange(bridge.port(), member_request("POST", "/db_query", fields(std::string(member_query_text_limit, 'x'))))),
        (Json { { "ok", false }, { "text", "ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ" } }));
    // Every byte escaped, the longest text still fits its route's body.
    EXPECT_EQ(reply_json(raw_exchange(bridge.port(), member_request("POST", "/db_query", fields(std::string(member_query_text_limit, '\x01'))))),
        (Json { { "ok", false }, { "text", "ไม่พบฐานข้อมูลชื่อนี้ ใช้ db_list ดูรายชื่อ" } }));
    // Other routes keep their own bound, with a text of their own.
    auto team = Json { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" },
        { "pad", std::string(member_body_limit("/team"), 'x') } };
    EXPECT_EQ(reply_json(raw_exchange(bridge.port(), member_request("POST", "/team", team.dump()))),
        (Json { { "ok", false }, { "text", "คำขอนี้ยาวเกิน 64 KiB ที่ Velmora รับได้ ย่อข้อความหรือข้อมูลที่ส่งแล้วลองใหม่" } }));
}

// Header lines of a few bytes each, `bytes` in all.
std::string many_headers(size_t bytes)
{
    // Whole lines are appended until the size reaches bytes, so the result may pass it by up to
    // one line; "X-0: y\r\n" alone is 8 bytes.
    std::string lines;
    for (int i = 0; lines.size() < bytes; ++i)
        lines += "X-" + std::to_string(i) + ": y\r\n";
    return lines;
}

TEST(BridgeRobustness, MalformedHttpGetsAClearAnswerAndTheBridgeKeepsServing)
{
    BridgeApp bridge;
    bridge.start();
    auto const good = Json { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } }.dump();

    // Cut short: the client stops sending and shuts its side, as a crashed crew server would.
    enum class Then { Wait, HalfClose };
    struct Case {
        char const* name;
        std::string request;
        Then then;
        int status; // 0: closed without a reply
    };
    // Status 0 means the bridge closed without answering. Bounds on the announced length are
    // answered with a 200 JSON refusal, even when the number does not fit any integer. A target of
    // 10000 bytes gets 414, while one of about 8000 is still read and is a plain 404. A bare line
    // feed ending a line is 400.
    std::vector<Case> const cases {
        { "garbage request line", "GARBAGE\r\n\r\n", Then::Wait, 400 },
        { "unknown method", "BREW /team HTTP/1.0\r\nHost: x\r\n\r\n", Then::Wait, 400 },
        { "request line only, then closed", "POST /team HTTP/1.0\r\n", Then::HalfClose, 0 },
        { "body shorter than its length, then closed", "POST /team HTTP/1.0\r\nContent-Length: 500\r\n\r\n" + good,
            Then::HalfClose, 0 },
        { "announced body beyond the route's bound", "POST /team HTTP/1.0\r\nContent-Length: 1000000000000\r\n\r\n",
            Then::Wait, 200 },
        { "announced length beyond any size", "POST /team HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
            Then::Wait, 200 },
        { "target beyond the limit", "GET /fs/" + std::string(10000, 'a') + " HTTP/1.0\r\n\r\n", Then::Wait, 414 },
        { "header line beyond the limit", "POST /team HTTP/1.0\r\nX-Long: " + std::string(10000, 'h') + "\r\n\r\n",
            Then::Wait, 400 },
        { "head beyond its bound in short lines", "POST /team HTTP/1.0\r\n" + many_headers(request_head_limit), Then::Wait,
            431 },
        { "head within its bound in short lines",
            "POST /team HTTP/1.0\r\n" + many_headers(request_head_limit / 2) + "Content-Length: "
                + std::to_string(good.size()) + "\r\n\r\n" + good,
            Then::Wait, 200 },
        { "request line feed without its carriage return", "GET / HTTP/1.0\nHost: x\n\n", Then::Wait, 400 },
        { "invalid UTF-8 in the target",
            "POST /te\xffm HTTP/1.0\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good, Then::Wait,
            200 },
        { "longest target the server reads", "GET /fs/" + bridge.state()->fs_token + "/t1/" + std::string(8000, 'a') + " HTTP/1.0\r\n\r\n",
            Then::Wait, 404 },
        { "encoded line feed in a file path", "GET /fs/" + bridge.state()->fs_token + "/t1/a%0Ab HTTP/1.0\r\n\r\n", Then::Wait,
            404 },
        { "encoded line feed in a member request's target",
            "POST /te%0Am HTTP/1.0\r\nContent-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good, Then::Wait, 200 },
        { "encoded NUL in a file path", "GET /fs/" + bridge.state()->fs_token + "/t1/%00 HTTP/1.0\r\n\r\n", Then::Wait,
            404 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::RawConnection connection(bridge.port());
        connection.send(c.request);
        // Shutting the sending side makes the bridge see the end of input while it still waits for
        // the rest of the request.
        if (c.then == Then::HalfClose)
            connection.finish_sending();
        auto reply = connection.read_reply();
        EXPECT_EQ(reply.status, c.status);
        // A 404 always carries the plain not_found body.
        if (c.status == 404) {
            EXPECT_EQ(reply.body, not_found);
        }
        if (c.status == 431) {
            EXPECT_EQ(reply.body, bridge_reply_json(request_too_long(request_head_limit)));
        }
        // Whatever came before, the next member request is answered as usual.
        auto after = raw_exchange(bridge.port(), member_request("POST", "/team", good));
        EXPECT_EQ(reply_json(after)["ok"], true);
    }
}

// Requests a caller sends without waiting for each answer are answered in turn on the
// connection, the bytes read ahead of one request kept for the next.
TEST(BridgeRobustness, RequestsSentTogetherOnOneConnectionAreEachAnswered)
{
    // Three requests are written in one send, and all three answers are read from the same
    // connection.
    BridgeApp bridge;
    bridge.start();
    auto const good = Json { { "token", bridge.credential("t1", "bob") }, { "team", "t1" }, { "agent", "bob" } }.dump();
    auto const keep_alive = [&](std::string_view method, std::string_view target, std::string_view body) {
        auto request = member_request(method, target, body);
        // member_request writes HTTP/1.0; swapping to HTTP/1.1 keeps the connection open after the
        // answer, so the next request on it is read.
        request.replace(request.find("HTTP/1.0"), 8, "HTTP/1.1");
        return request;
    };
    testing::RawConnection connection(bridge.port());
    // The last one, in HTTP/1.0, ends the connection once answered.
    connection.send(keep_alive("POST", "/team", good) + keep_alive("GET", "/fs/nothing", "") + member_request("POST", "/team", good));
    auto raw = connection.read_to_end();
    std::vector<std::string> statuses;
    // Each status line starts with the 9 bytes of "HTTP/1.1 ", followed by the three-digit status.
    for (auto at = raw.find("HTTP/1.1 "); at != std::string::npos; at = raw.find("HTTP/1.1 ", at + 1))
        statuses.push_back(raw.substr(at + 9, 3));
    EXPECT_EQ(statuses, (std::vector<std::string> { "200", "404", "200" })) << raw;
    size_t answered = 0;
    // Both /team answers are JSON with ok:true; the 404 in between answers only "not found".
    for (auto at = raw.find(R"({"ok":true,)"); at != std::string::npos; at = raw.find(R"({"ok":true,)", at + 1))
        ++answered;
    EXPECT_EQ(answered, 2u) << raw;
}

} // namespace
} // namespace velmora
