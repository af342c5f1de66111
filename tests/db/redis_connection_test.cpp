/*
 * Tests the Redis client layer beneath the app: split_redis_command, run_redis_command,
 * RedisConnection::open with its separate set-up and per-command limits, command and pipeline,
 * redis_database_number, and scan_until_keys. The RedisServer fixture uses a real server with a
 * plain and a TLS port, a default password, an ACL user and a CA file, all named by environment
 * variables. Its run() parses each successful reply's text as JSON holding a "reply" member. The
 * standalone tests use ScriptedRespServer, which sends fixed bytes and then closes, stays silent
 * or streams forever, and RespCommandServer, which answers per command and records what it was
 * asked. Together they pin down timeouts, length bounds, the shared answer-size limit, newer
 * protocol reply kinds and replies cut short.
 */
#include "db/redis/redis_browser.h"
#include "db/redis/redis_command.h"
#include "db/redis/redis_connection.h"
#include "db/resp_command_server.h"
#include "db/scripted_resp_server.h"
#include "db/test_servers.h"
#include "db/work_limits.h"
#include "support/patience.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::RespCommandServer;
using testing::ScriptedRespServer;

// This is the single expected failure text for any answer past the per-answer limit, whether
// announced in a header or streamed. It names 64 MiB and the commands that read a value one part
// at a time.
constexpr char too_large[] = "คำตอบของ Redis ใหญ่เกิน 64 MiB จึงหยุดอ่าน: อ่านทีละส่วนแทน เช่น GETRANGE, LRANGE, HSCAN, SSCAN หรือ ZRANGE";

DbTarget redis_target(uint16_t port, std::optional<std::string> password, std::string user = {}, std::string database = {})
{
    DbTarget target;
    target.conn.kind = "redis";
    target.conn.host = "127.0.0.1";
    target.conn.port = port;
    target.conn.user = std::move(user);
    target.conn.database = std::move(database);
    target.password = std::move(password);
    return target;
}

// Points OpenSSL's default trust file at a file for the life of the object.
class TrustFile {
public:
    // The prior value is copied into a std::string because the pointer getenv returns may not
    // survive the setenv that follows.
    explicit TrustFile(std::string const& path)
    {
        if (char const* previous = std::getenv("SSL_CERT_FILE"))
            m_previous = previous;
        ::setenv("SSL_CERT_FILE", path.c_str(), 1);
    }
    // Restoring the old value, or unsetting it if there was none, keeps one test's trust file from
    // leaking into later tests. The TLS test's two nested scopes depend on this running at each
    // closing brace.
    ~TrustFile()
    {
        if (m_previous)
            ::setenv("SSL_CERT_FILE", m_previous->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }

private:
    // Empty means SSL_CERT_FILE was unset before the object existed.
    std::optional<std::string> m_previous;
};

// All six values must be present. m_password is for the default user, and m_user_password belongs
// with m_user.
class RedisServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        std::string tls_port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_REDIS_PORT");
        VELMORA_NEED_TEST_SERVER(tls_port, "VELMORA_TEST_REDIS_TLS_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_REDIS_PASSWORD");
        VELMORA_NEED_TEST_SERVER(m_user, "VELMORA_TEST_REDIS_USER");
        VELMORA_NEED_TEST_SERVER(m_user_password, "VELMORA_TEST_REDIS_USER_PASSWORD");
        VELMORA_NEED_TEST_SERVER(m_ca_file, "VELMORA_TEST_CA_FILE");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_tls_port = static_cast<uint16_t>(std::stoi(tls_port));
    }

    // The line is split by split_redis_command, so a quoted argument such as "v 2" stays one
    // argument. A failure is returned untouched, and success parses answer->text into Json.
    Result<Json> run(DbTarget const& target, std::string const& line)
    {
        auto answer = run_redis_command(target, split_redis_command(line));
        if (!answer.ok())
            return answer.error();
        return Json::parse(answer->text);
    }

    // Both ports stay 0 until SetUp parses them.
    uint16_t m_port { 0 };
    uint16_t m_tls_port { 0 };
    std::string m_password;
    std::string m_user;
    std::string m_user_password;
    std::string m_ca_file;
};

TEST_F(RedisServer, LogsInWithThePasswordAloneOrWithAUser)
{
    auto reply = run(redis_target(m_port, m_password), "PING");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, Json::parse(R"({"reply":"PONG"})"));

    // ACL WHOAMI returning m_user proves the login used the named user, not the default one.
    reply = run(redis_target(m_port, m_user_password, m_user), "ACL WHOAMI");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ((*reply)["reply"], m_user);
}

// The message starts with the server's own WRONGPASS text, and the wrong password itself must not
// appear anywhere in it.
TEST_F(RedisServer, AWrongPasswordFailsWithTheServersTextAndNeverShowsThePassword)
{
    auto reply = run(redis_target(m_port, std::string("not the password"), m_user), "PING");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().message.starts_with("WRONGPASS")) << reply.error().message;
    EXPECT_EQ(reply.error().message.find("not the password"), std::string::npos);
}

// With a user but no password nothing authenticates, so the server refuses the first command with
// NOAUTH.
TEST_F(RedisServer, AUserWithoutAStoredPasswordConnectsWithoutCredentials)
{
    auto reply = run(redis_target(m_port, std::nullopt, m_user), "PING");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().message.starts_with("NOAUTH")) << reply.error().message;
}

// "3", "+3" and " 3 " all reach database 3 and see the marker. "-1", "x", "" and "4294967296"
// (2^32, one past the largest uint32_t) still open the connection but do not land in database 3,
// so GET answers null.
TEST_F(RedisServer, SelectsTheDatabaseNumberAsTheConnectionSpellsIt)
{
    auto marker = run(redis_target(m_port, m_password, {}, "3"), "SET velmora:database-marker three");
    ASSERT_TRUE(marker.ok()) << marker.error().message;

    struct Case {
        char const* database;
        Json marker;
    };
    std::vector<Case> const cases = {
        { "3", "three" },
        { "+3", "three" },
        { " 3 ", "three" },
        { "-1", nullptr },
        { "x", nullptr },
        { "", nullptr },
        { "4294967296", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.database);
        auto reply = run(redis_target(m_port, m_password, {}, c.database), "GET velmora:database-marker");
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ((*reply)["reply"], c.marker);
    }
    // 4294967295 is the largest value that parses, one below the "4294967296" case above that does
    // not reach database 3.
    EXPECT_EQ(redis_database_number("4294967295"), 4294967295u);
}

TEST_F(RedisServer, ADatabaseTheServerDoesNotHaveFailsTheOpen)
{
    // The server's error for a database it does not have becomes the open failure word for word.
    auto reply = run(redis_target(m_port, m_password, {}, "16"), "PING");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "ERR DB index is out of range");
}

TEST_F(RedisServer, RepliesBecomeJson)
{
    auto target = redis_target(m_port, m_password, {}, "5");
    // Deleting h first lets the test run again on the same server with the same result.
    ASSERT_TRUE(run(target, "DEL h").ok());
    ASSERT_TRUE(run(target, "HSET h f1 v1 f2 \"v 2\"").ok());
    auto all = run(target, "HGETALL h");
    ASSERT_TRUE(all.ok()) << all.error().message;
    // HGETALL's flat field/value array comes through as a JSON array, and a nil reply becomes
    // null.
    EXPECT_EQ((*all)["reply"], Json::parse(R"(["f1","v1","f2","v 2"])"));

    auto missing = run(target, "GET no-such-key");
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ((*missing)["reply"], nullptr);

    auto failure = run(target, "NOSUCHCOMMAND a");
    ASSERT_FALSE(failure.ok());
    EXPECT_TRUE(failure.error().message.starts_with("ERR unknown command")) << failure.error().message;

    // A command that switches the connection to protocol version 3 gets a map back.
    auto hello = run(target, "HELLO 3");
    ASSERT_TRUE(hello.ok()) << hello.error().message;
    ASSERT_TRUE((*hello)["reply"].is_array());
    // The map reply of protocol 3 arrives as an array of [key, value] pairs, the first being
    // ["server","redis"].
    EXPECT_EQ((*hello)["reply"][0], Json::parse(R"(["server","redis"])"));
}

// 300 TYPE/TTL pairs plus one HGET make 601 commands. replies[599] is the TTL of the last pair (2
// × 299 + 1). An error reply inside a pipeline stays as a reply of kind Error instead of failing
// the whole pipeline.
TEST_F(RedisServer, APipelineAnswersEveryCommandInOrderAndKeepsErrorReplies)
{
    auto connection = open_redis_connection(redis_target(m_port, m_password, {}, "6"));
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    // The 100-second expiry makes a TTL above 90 the sign that the pipeline's TTLs read this key.
    ASSERT_TRUE(connection->command({ "SET", "s", "v", "EX", "100" }).ok());
    std::vector<std::vector<std::string>> commands;
    for (int index = 0; index < 300; ++index) {
        commands.push_back({ "TYPE", "s" });
        commands.push_back({ "TTL", "s" });
    }
    commands.push_back({ "HGET", "s", "f" });
    auto answers = connection->pipeline(commands);
    ASSERT_FALSE(answers.failure) << answers.failure->message;
    auto const& replies = answers.replies;
    ASSERT_EQ(replies.size(), commands.size());
    EXPECT_EQ(replies[0].text(), "string");
    EXPECT_EQ(replies[599].kind(), RedisKind::Integer);
    EXPECT_GT(replies[599].integer(), 90);
    EXPECT_EQ(replies.back().kind(), RedisKind::Error);
    EXPECT_TRUE(replies.back().text().starts_with("WRONGTYPE"));
    // The connection is still in step after the pipeline.
    auto ping = connection->command({ "PING" });
    ASSERT_TRUE(ping.ok());
    EXPECT_EQ(ping->text(), "PONG");
}

TEST_F(RedisServer, TlsVerifiesTheServerAgainstTheTrustedRoots)
{
    auto target = redis_target(m_tls_port, m_password);
    target.conn.tls = true;
    {
        TrustFile trust(m_ca_file);
        auto reply = run(target, "PING");
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ((*reply)["reply"], "PONG");

        auto by_name = target;
        by_name.conn.host = "localhost";
        reply = run(by_name, "PING");
        ASSERT_TRUE(reply.ok()) << reply.error().message;

        // The certificate names 127.0.0.1 and localhost, not this address of the same server.
        auto other_address = target;
        other_address.conn.host = "127.0.0.2";
        reply = run(other_address, "PING");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, "TLS handshake failed: certificate verify failed: IP address mismatch");
    }
    {
        // Roots that do not include the test CA: the certificate is untrusted.
        TrustFile trust("/dev/null");
        auto reply = run(target, "PING");
        ASSERT_FALSE(reply.ok());
        EXPECT_TRUE(reply.error().message.starts_with("TLS handshake failed: certificate verify failed: ")) << reply.error().message;
    }
}

// The set-up limit is reported in seconds, so 500 ms appears as "0.5 seconds".
TEST_F(RedisServer, TlsToAPlainPortNeverFallsBackToPlainText)
{
    // The plain port reads the TLS greeting as the start of a command and waits for its end,
    // so the set-up runs into its limit; nothing is ever sent in the clear.
    RedisEndpoint endpoint;
    endpoint.tls = true;
    endpoint.host = "127.0.0.1";
    endpoint.port = m_port;
    endpoint.password = m_password;
    auto connection = RedisConnection::open(endpoint, std::chrono::milliseconds(500));
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().message, "connecting to Redis at 127.0.0.1:" + std::to_string(m_port) + " timed out after 0.5 seconds");
}

TEST(RedisConnection, ARefusedPortFailsWithTheSystemsText)
{
    // Building and destroying the server inside the block yields a port that nothing is listening
    // on when the command runs.
    uint16_t port = 0;
    {
        ScriptedRespServer closed("", ScriptedRespServer::After::Close);
        port = closed.port();
    }
    auto reply = run_redis_command(redis_target(port, std::nullopt), { "PING" });
    ASSERT_FALSE(reply.ok());
    // The system's text, including its error number, is reported unchanged.
    EXPECT_EQ(reply.error().message, "Connection refused (os error 111)");
}

// Because a password is set, open must send AUTH and wait. The silent server makes open itself
// fail at the 300 ms limit.
TEST(RedisConnection, ASetUpThatHangsEndsAtTheLimit)
{
    ScriptedRespServer silent("", ScriptedRespServer::After::StayOpen);
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = silent.port();
    endpoint.password = "secret";
    auto connection = RedisConnection::open(endpoint, std::chrono::milliseconds(300));
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().message, "connecting to Redis at 127.0.0.1:" + std::to_string(silent.port()) + " timed out after 0.3 seconds");
}

TEST(RedisConnection, AServerThatNeverAnswersIsFoundOutByTheFirstCommandWithinTheSetUpLimit)
{
    // Database 0 without a password: the set-up itself sends nothing.
    ScriptedRespServer silent("", ScriptedRespServer::After::StayOpen);
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = silent.port();
    // Open succeeds because it sends nothing. The first command then fails with the set-up limit's
    // "connecting to" text, not the per-command text.
    auto connection = RedisConnection::open(endpoint, std::chrono::milliseconds(300));
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    auto reply = connection->command({ "PING" });
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "connecting to Redis at 127.0.0.1:" + std::to_string(silent.port()) + " timed out after 0.3 seconds");
}

TEST(RedisConnection, EveryCommandAndPipelineEndsAtItsLimitAndTheConnectionIsNotUsedAgain)
{
    // Logs in, then answers nothing more.
    RespCommandServer server([](std::vector<std::string> const& command) -> std::string { return command[0] == "AUTH" ? "+OK\r\n" : ""; });
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = server.port();
    endpoint.password = "secret";
    // The per-command limit has a different text from the set-up limit: "did not answer within".
    std::string const limit_text
        = "the Redis server at 127.0.0.1:" + std::to_string(server.port()) + " did not answer within 0.2 seconds";

    {
        // The third argument is the per-command limit. Set-up gets 60 seconds, so only the command
        // limit can end the wait.
        auto connection = RedisConnection::open(endpoint, std::chrono::seconds(60), std::chrono::milliseconds(200));
        ASSERT_TRUE(connection.ok()) << connection.error().message;
        auto reply = connection->command({ "GET", "k" });
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, limit_text);
        // A late reply would be taken for the next command's: nothing more is sent.
        auto again = connection->command({ "GET", "other" });
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().message, limit_text);
    }
    // The server serves one connection at a time: the first one is closed now.
    auto fresh = RedisConnection::open(endpoint, std::chrono::seconds(60), std::chrono::milliseconds(200));
    ASSERT_TRUE(fresh.ok()) << fresh.error().message;
    // After a timeout the pipeline returns no partial replies, only the failure.
    auto answers = fresh->pipeline({ { "TYPE", "a" }, { "TTL", "a" } });
    EXPECT_TRUE(answers.replies.empty());
    ASSERT_TRUE(answers.failure);
    EXPECT_EQ(answers.failure->message, limit_text);
    // The recorded commands prove that the second GET never reached the server.
    for (auto const& command : server.commands())
        EXPECT_NE(command, (std::vector<std::string> { "GET", "other" }));
}

// Lengths of 2^62 are beyond what Redis can hold and fail as invalid replies. Lengths Redis allows
// but that exceed one answer's limit fail with too_large; 100 MiB is past the 64 MiB named there.
// The nested set shows the check applies at any depth. Each failure comes from the header alone,
// while the server keeps the socket open.
TEST(RedisConnection, AnnouncedLengthsPastTheBoundsFailAtOnceWithoutWaitingForTheBytes)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::string error;
    };
    std::vector<Case> const cases = {
        { "bulk string of 2^62 bytes", "$4611686018427387904\r\n",
            "invalid reply from the Redis server: a string of 4611686018427387904 bytes, longer than the 512 MiB Redis allows" },
        { "map of 2^62 pairs", "%4611686018427387904\r\n",
            "invalid reply from the Redis server: an aggregate of 4611686018427387904 elements, more than Redis holds" },
        { "attribute of 2^62 pairs", "|4611686018427387904\r\n",
            "invalid reply from the Redis server: an aggregate of 4611686018427387904 elements, more than Redis holds" },
        { "blob error of 2^62 bytes", "!4611686018427387904\r\n",
            "invalid reply from the Redis server: a string of 4611686018427387904 bytes, longer than the 512 MiB Redis allows" },
        // Within what Redis allows, past what one answer may hold.
        { "bulk string of 100 MiB", "$104857600\r\n", too_large },
        { "array of 10 million elements", "*10000000\r\n", too_large },
        { "set inside an array", "*2\r\n:1\r\n~10000000\r\n", too_large },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps the connection open: a client that waited for the bytes would hang.
        ScriptedRespServer server(c.bytes, ScriptedRespServer::After::StayOpen);
        auto reply = run_redis_command(redis_target(server.port(), std::nullopt), { "GET", "k" });
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, c.error);
    }
}

TEST(RedisConnection, AnEndlessReplyStopsAtTheAnswerLimitAndClosesTheConnection)
{
    // 1000 bulk strings of one megabyte each stream far past the 64 MiB limit.
    std::string const megabyte(size_t(1) << 20, 'x');
    struct Case {
        char const* name;
        std::string head;
        std::string endless;
    };
    std::vector<Case> const cases = {
        { "a simple string without CRLF", "+", std::string(65536, 'a') },
        { "an array of large bulk strings", "*1000\r\n", "$" + std::to_string(megabyte.size()) + "\r\n" + megabyte + "\r\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRespServer server(c.head, ScriptedRespServer::After::Stream, c.endless);
        auto reply = run_redis_command(redis_target(server.port(), std::nullopt), { "GET", "k" });
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, too_large);
        // What the server managed to send before the client hung up: the limit and what the
        // sockets hold, never an unbounded amount.
        EXPECT_LT(server.streamed_until_closed(), owner_answer_byte_limit + (size_t(16) << 20));
    }
}

// Each GET answers with 30 MiB. Two replies (60 MiB) stay within the shared 64 MiB, and the third
// would reach 90 MiB, so only two replies come back, followed by the too_large failure.
TEST(RedisConnection, TheRepliesOfAPipelineShareOneLimit)
{
    std::string const value = RespCommandServer::bulk(std::string(size_t(30) << 20, 'v'));
    RespCommandServer server([&](std::vector<std::string> const&) { return value; });
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = server.port();
    // Nothing is asked while connecting, so the first command runs under the connection's set-up
    // limit: sixty megabytes through a sanitized build on a busy machine need the tests' patience.
    auto connection = RedisConnection::open(endpoint, velmora::testing::patience);
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    auto answers = connection->pipeline({ { "GET", "a" }, { "GET", "b" }, { "GET", "c" } });
    EXPECT_EQ(answers.replies.size(), 2u);
    ASSERT_TRUE(answers.failure);
    EXPECT_EQ(answers.failure->message, too_large);
}

// A map becomes an array of [key, value] pairs and a set becomes an array. A verbatim string of 8
// bytes ("mkd:" plus "*hi*") becomes "(verbatim mkd) *hi*". A big number stays text behind "(big
// number)", so digits beyond 64 bits are not lost.
TEST(RedisConnection, ReplyKindsOfTheNewerProtocolReachJson)
{
    struct Case {
        char const* name;
        std::string bytes;
        Json reply;
    };
    std::vector<Case> const cases = {
        { "map", "%1\r\n+k\r\n:1\r\n", Json::parse(R"([["k",1]])") },
        { "set", "~1\r\n+m\r\n", Json::parse(R"(["m"])") },
        { "double", ",2.5\r\n", 2.5 },
        { "boolean", "#t\r\n", true },
        { "verbatim", "=8\r\nmkd:*hi*\r\n", "(verbatim mkd) *hi*" },
        { "big number", "(-12345678901234567890\r\n", "(big number) -12345678901234567890" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRespServer server(c.bytes, ScriptedRespServer::After::Close);
        auto reply = run_redis_command(redis_target(server.port(), std::nullopt), { "ANY" });
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(Json::parse(reply->text)["reply"], c.reply);
    }
}

// A reply cut off mid-array, mid-bulk or before it starts gives one common text. A first byte that
// is not a RESP type is named in the error, and an error reply loses its leading '-'.
TEST(RedisConnection, AServerThatStopsInTheMiddleOfAReplyFailsTheCommand)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::string error;
    };
    std::vector<Case> const cases = {
        { "inside an array", "*3\r\n:1\r\n:2\r\n", "the Redis server closed the connection before its reply was complete" },
        { "inside a bulk string", "$10\r\nabc", "the Redis server closed the connection before its reply was complete" },
        { "before any reply", "", "the Redis server closed the connection before its reply was complete" },
        { "garbage", "HTTP/1.1 400 Bad Request\r\n", "invalid reply from the Redis server: unknown reply type 'H'" },
        { "an error reply", "-ERR nope\r\n", "ERR nope" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRespServer server(c.bytes, ScriptedRespServer::After::Close);
        auto reply = run_redis_command(redis_target(server.port(), std::nullopt), { "GET", "k" });
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().message, c.error);
    }
}

// The script advances each cursor by one and returns the key "found" only at cursor 5. With
// "end*", cursor 3 answers 0. Scanning from 0 therefore asks 0 to 5 and returns cursor 6 with the
// key, while "end*" from 1 stops at 3 with cursor 0 and no keys. A zero window still asks one
// step, returning cursor 1 and nothing.
TEST(RedisKeySearch, KeepsScanningFromEachCursorUntilKeysArriveTheIterationEndsOrTheWindowPasses)
{
    // Cursors 0 to 4 find nothing; 5 finds one key; with "end" in the pattern cursor 3 ends the
    // iteration.
    RespCommandServer server([](std::vector<std::string> const& command) -> std::string {
        auto cursor = std::stoi(command[1]);
        bool ends = command[3] == "end*";
        auto next = ends && cursor == 3 ? 0 : cursor + 1;
        std::string keys = cursor == 5 ? "*1\r\n" + RespCommandServer::bulk("found") : "*0\r\n";
        return "*2\r\n" + RespCommandServer::bulk(std::to_string(next)) + keys;
    });
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = server.port();
    auto connection = RedisConnection::open(endpoint, std::chrono::seconds(60));
    ASSERT_TRUE(connection.ok()) << connection.error().message;

    struct Case {
        char const* match;
        uint64_t cursor;
        std::chrono::milliseconds window;
        uint64_t answer_cursor;
        std::vector<std::string> keys;
        std::vector<std::string> cursors_asked;
    };
    std::vector<Case> const cases = {
        { "*", 0, std::chrono::hours(1), 6, { "found" }, { "0", "1", "2", "3", "4", "5" } },
        { "*", 2, std::chrono::hours(1), 6, { "found" }, { "2", "3", "4", "5" } },
        { "end*", 1, std::chrono::hours(1), 0, {}, { "1", "2", "3" } },
        // A window already over still asks one step, as a listing always did.
        { "*", 0, std::chrono::milliseconds(0), 1, {}, { "0" } },
    };
    // The server's record accumulates across cases on the one connection, so each case checks only
    // the commands after the previous count.
    size_t asked_before = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.match) + " from " + std::to_string(c.cursor));
        auto step = scan_until_keys(*connection, c.match, c.cursor, c.window);
        ASSERT_TRUE(step.ok()) << step.error().message;
        EXPECT_EQ(step->cursor, c.answer_cursor);
        EXPECT_EQ(step->keys, c.keys);
        auto commands = server.commands();
        std::vector<std::string> asked;
        for (size_t index = asked_before; index < commands.size(); ++index) {
            // Every step sends SCAN with the current cursor, the case's pattern, and COUNT 300.
            EXPECT_EQ(commands[index], (std::vector<std::string> { "SCAN", commands[index][1], "MATCH", c.match, "COUNT", "300" }));
            asked.push_back(commands[index][1]);
        }
        EXPECT_EQ(asked, c.cursors_asked);
        asked_before = commands.size();
    }
}

} // namespace
} // namespace velmora
