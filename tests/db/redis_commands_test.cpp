/*
 * Tests the owner app's Redis commands (db_exec, db_redis_keys, db_redis_get, db_redis_edit,
 * db_test) in two ways. The first runs against a real Redis server whose port and password come
 * from the environment. The second uses RespCommandServer scripts that answer each command by hand
 * and record every command they receive. The RedisKeys fixture gives each test its own key prefix,
 * opens an OwnerApp on database "3" of the "cache" connection, and on tear-down deletes every key
 * under that prefix with one Lua script. The scripted tests check how the key listing and the
 * connection test behave when the server's replies go wrong part way.
 */
#include "owner_app.h"
#include "resp_command_server.h"

#include <gtest/gtest.h>

#include <regex>

namespace velmora {
namespace {

using testing::OwnerApp;
using testing::RespCommandServer;
using testing::server_conn;

// The real Redis 7 of the test run. Every key of a test starts with a prefix of its own, so
// tests running side by side on the one server never see each other's keys.
class RedisKeys : public ::testing::Test {
protected:
    // The port arrives as text and is narrowed to uint16_t after std::stoi. The password is handed
    // to OwnerApp separately, keyed by the connection name "cache", rather than inside the DbConn.
    void SetUp() override
    {
        std::string port, password;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_REDIS_PORT");
        VELMORA_NEED_TEST_SERVER(password, "VELMORA_TEST_REDIS_PASSWORD");
        // key() and the TearDown pattern (prefix + "*") are both built on this prefix, so cleanup
        // reaches exactly the keys the test made through key().
        m_prefix = testing::unique_name("owner") + ":";
        m_app = std::make_unique<OwnerApp>(std::vector<DbConn> { server_conn("cache", "redis", static_cast<uint16_t>(std::stoi(port)), "3") },
            std::vector<std::pair<std::string, std::string>> { { "cache", password } });
    }

    void TearDown() override
    {
        // Cleanup runs only if SetUp got as far as building the app. Its Answer is discarded, so a
        // failed cleanup checks nothing. The EVAL passes zero KEYS and the match pattern as
        // ARGV[1], then DELs each KEYS match inside the server.
        if (m_app)
            (void)m_app->call("db_exec", "cache",
                { { "text", "EVAL \"for _, k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end\" 0 \"" + m_prefix + "*\"" } });
    }

    // With a prefix P, key("a") is P + "a". Every helper except run() and keys() applies this
    // itself.
    std::string key(std::string const& name) const { return m_prefix + name; }
    // Sends one raw command line through db_exec and keeps only the "reply" member, so tests
    // compare bare values such as "new" or 0.
    Json run(std::string const& line) { return m_app->exec("cache", line)["reply"]; }
    // The pattern goes through unprefixed, so callers add m_prefix themselves. A cursor of 0
    // starts a new SCAN iteration.
    Json keys(std::string pattern, uint64_t cursor = 0)
    {
        return m_app->ok("db_redis_keys", "cache", { { "pattern", std::move(pattern) }, { "cursor", cursor } });
    }
    Json get(std::string const& name) { return m_app->ok("db_redis_get", "cache", { { "key", key(name) } }); }
    // Returns the whole Answer (ok, value, error) so a test can inspect failures. Only the key is
    // prefixed; action, field and value are passed through exactly as given.
    desktop::testing::TestApp::Answer edit(std::string action, std::string const& name, std::string field, std::string value)
    {
        return m_app->call("db_redis_edit", "cache",
            { { "action", std::move(action) }, { "key", key(name) }, { "field", std::move(field) }, { "value", std::move(value) } });
    }

    std::string m_prefix;
    std::unique_ptr<OwnerApp> m_app;
};

// Byte-wise order puts "B" (0x42) before "a" (0x61). "a:1" sorts before "aa" because ':' (0x3A) is
// below 'a'. A key with no expiry reports a ttl of -1.
TEST_F(RedisKeys, AListingSortsItsKeysByteWiseWithTheirTypesAndTimesToLive)
{
    run("SET " + key("a") + " 1");
    run("SET " + key("B") + " 1");
    run("RPUSH " + key("aa") + " x");
    run("HSET " + key("a:1") + " f v");
    run("SET " + key("t") + " 1");
    // An expiry of 100 seconds with a check for more than 90 leaves room for a slow run.
    run("EXPIRE " + key("t") + " 100");

    // One SCAN step of COUNT 300 covers a small database whole; the pattern is trimmed.
    Json all = keys("  " + m_prefix + "*  ");
    // Stripping the prefix makes the expected order independent of the unique prefix this run
    // received.
    std::vector<std::string> names;
    for (auto const& entry : all["keys"])
        names.push_back(entry["key"].get<std::string>().substr(m_prefix.size()));
    EXPECT_EQ(names, (std::vector<std::string> { "B", "a", "a:1", "aa", "t" }));
    ASSERT_EQ(all["keys"].size(), 5u);
    EXPECT_EQ(all["keys"][2], Json({ { "key", key("a:1") }, { "type", "hash" }, { "ttl", -1 } }));
    EXPECT_EQ(all["keys"][3]["type"], "list");
    EXPECT_EQ(all["keys"][0]["type"], "string");
    EXPECT_GT(all["keys"][4]["ttl"].get<int64_t>(), 90);
}

// The bounds show here: a 1000-element list comes back as its first 500, and a 150-entry stream as
// 100 entries. Hash fields and sorted-set members come back as [name, value] pairs, and the score
// 2 is shown as "2".
TEST_F(RedisKeys, EachTypeIsReadByItsOwnCommandWithinItsBound)
{
    run("SET " + key("s") + " hello");
    run("HSET " + key("h") + " name Ann age 30");
    // The Lua loop pushes 1 through 1000 in one round trip, so the list holds them head to tail in
    // that order.
    run("EVAL \"for i = 1, 1000 do redis.call('RPUSH', KEYS[1], i) end\" 1 " + key("l"));
    run("SADD " + key("set") + " x");
    run("ZADD " + key("z") + " 1.5 one 2 two");
    run("EVAL \"for i = 1, 150 do redis.call('XADD', KEYS[1], '*', 'n', i) end\" 1 " + key("st"));

    EXPECT_EQ(get("s"), Json({ { "key", key("s") }, { "type", "string" }, { "ttl", -1 }, { "value", "hello" } }));
    EXPECT_EQ(get("h")["value"], Json::array({ Json::array({ "name", "Ann" }), Json::array({ "age", "30" }) }));
    Json list = get("l")["value"];
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list[0], "1");
    EXPECT_EQ(list[499], "500");
    EXPECT_EQ(get("set")["value"], Json({ "x" }));
    EXPECT_EQ(get("z")["value"], Json::array({ Json::array({ "one", "1.5" }), Json::array({ "two", "2" }) }));
    Json stream = get("st");
    EXPECT_EQ(stream["type"], "stream");
    EXPECT_EQ(stream["value"].size(), 100u);

    // A key that does not exist fails with a fixed message rather than being read as type "none".
    EXPECT_EQ(m_app->fails("db_redis_get", "cache", { { "key", key("missing") } }), "ไม่พบ key นี้แล้ว");
}

// "set" must keep the existing time to live. The key gets 300 seconds, and anything above 290
// afterwards shows it was not cleared.
TEST_F(RedisKeys, EditsSetDeleteAndSetAFieldKeepingTheTimeToLive)
{
    run("SET " + key("k") + " old");
    run("EXPIRE " + key("k") + " 300");
    ASSERT_TRUE(edit("set", "k", "", "new").ok);
    EXPECT_EQ(run("GET " + key("k")), "new");
    EXPECT_GT(run("TTL " + key("k")).get<int64_t>(), 290); // KEEPTTL

    // "hset" on a key that does not exist yet creates the hash.
    ASSERT_TRUE(edit("hset", "h", "name", "Ann").ok);
    EXPECT_EQ(run("HGET " + key("h") + " name"), "Ann");
    // "set" replaces a value of any type; "hset" on a string is the server's wrong-type error.
    ASSERT_TRUE(edit("set", "h", "ignored", "plain").ok);
    EXPECT_EQ(run("TYPE " + key("h")), "string");
    auto wrong = edit("hset", "k", "f", "v");
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("WRONGTYPE"), std::string::npos) << wrong.error;

    // A successful delete answers with a null value.
    auto del = edit("del", "k", "", "");
    EXPECT_TRUE(del.ok);
    EXPECT_EQ(del.value, nullptr);
    EXPECT_TRUE(edit("del", "k", "", "").ok); // already gone: still no failure
    EXPECT_EQ(run("EXISTS " + key("k")), 0);
    // Actions match case-sensitively. "DEL" is refused before anything runs, as EXISTS still
    // returning 1 for h shows.
    EXPECT_EQ(edit("DEL", "h", "", "").error, "unknown action");
    EXPECT_EQ(run("EXISTS " + key("h")), 1);
}

TEST_F(RedisKeys, AKeyThatIsNotUtf8FailsTheListingInsteadOfStandingForAnotherKey)
{
    // string.char(255) appends a byte that is not valid UTF-8 to the prefixed name. The failure
    // text then shows that byte escaped as the four characters \xff.
    run("EVAL \"redis.call('SET', KEYS[1] .. string.char(255), 1)\" 1 " + key("bad"));
    auto error = m_app->fails("db_redis_keys", "cache", { { "pattern", key("bad*") }, { "cursor", 0 } });
    EXPECT_EQ(error, "Redis ส่ง key ที่ไม่ใช่ข้อความ UTF-8 มา จึงแสดงรายการนี้ไม่ได้: " + key("bad") + "\\xff");
}

// SCAN answers cursor 42 with 600 keys, k1000 to k1599. The listing keeps the first 500 and hands
// back the server's cursor, not the caller's 7. Each kept key costs one TYPE and one TTL, so there
// are 1 + 500 × 2 = 1001 commands, with TYPE before TTL for each key. A refused TYPE gives type ""
// while TTL is still asked. TTL values such as -2 and -5 pass through unchanged.
TEST(RedisKeysScripted, OneStepShowsAtMost500KeysAndKeepsTheServersCursor)
{
    // The RESP reply is a two-element array: the cursor as a bulk string, then an array of 600
    // bulk keys.
    std::string scan = "*2\r\n" + RespCommandServer::bulk("42") + "*600\r\n";
    for (int index = 0; index < 600; ++index)
        scan += RespCommandServer::bulk("k" + std::to_string(1000 + index));
    RespCommandServer server([&](std::vector<std::string> const& command) -> std::string {
        if (command[0] == "SCAN")
            return scan;
        // k1000 went away between SCAN and TYPE; k1001's TYPE is refused.
        if (command[0] == "TYPE")
            return command[1] == "k1000" ? "+none\r\n" : command[1] == "k1001" ? "-ERR no\r\n" : "+string\r\n";
        if (command[0] == "TTL")
            return RespCommandServer::integer(command[1] == "k1000" ? -2 : command[1] == "k1002" ? -5 : 60);
        return "-ERR unexpected\r\n";
    });
    OwnerApp app({ server_conn("cache", "redis", server.port()) });

    // A pattern of only whitespace trims to empty and is sent as MATCH "*".
    Json page = app.ok("db_redis_keys", "cache", { { "pattern", " \t" }, { "cursor", 7 } });
    EXPECT_EQ(page["cursor"], 42);
    ASSERT_EQ(page["keys"].size(), 500u);
    EXPECT_EQ(page["keys"][0], Json({ { "key", "k1000" }, { "type", "none" }, { "ttl", -2 } }));
    EXPECT_EQ(page["keys"][1], Json({ { "key", "k1001" }, { "type", "" }, { "ttl", 60 } }));
    EXPECT_EQ(page["keys"][2]["ttl"], -5);
    EXPECT_EQ(page["keys"][499]["key"], "k1499");

    auto commands = server.commands();
    ASSERT_EQ(commands.size(), 1u + 1000u);
    EXPECT_EQ(commands[0], (std::vector<std::string> { "SCAN", "7", "MATCH", "*", "COUNT", "300" }));
    EXPECT_EQ(commands[1], (std::vector<std::string> { "TYPE", "k1000" }));
    EXPECT_EQ(commands[2], (std::vector<std::string> { "TTL", "k1000" }));
    EXPECT_EQ(commands.back(), (std::vector<std::string> { "TTL", "k1499" }));
}

// The hang-up at b's TYPE does not fail the listing. Key a keeps its answers, while b and every
// key after it get type "" and ttl -1.
TEST(RedisKeysScripted, AServerLostHalfwayKeepsWhatTheKeysBeforeItAnswered)
{
    RespCommandServer server([](std::vector<std::string> const& command) -> std::string {
        if (command[0] == "SCAN")
            return "*2\r\n" + RespCommandServer::bulk("0") + "*3\r\n" + RespCommandServer::bulk("a") + RespCommandServer::bulk("b")
                + RespCommandServer::bulk("c");
        if (command[0] == "TYPE" && command[1] == "b")
            return RespCommandServer::hang_up;
        return command[0] == "TYPE" ? "+hash\r\n" : RespCommandServer::integer(30);
    });
    OwnerApp app({ server_conn("cache", "redis", server.port()) });

    Json page = app.ok("db_redis_keys", "cache", { { "pattern", "" }, { "cursor", 0 } });
    EXPECT_EQ(page, Json({ { "cursor", 0 },
                        { "keys",
                            { { { "key", "a" }, { "type", "hash" }, { "ttl", 30 } }, { { "key", "b" }, { "type", "" }, { "ttl", -1 } },
                                { { "key", "c" }, { "type", "" }, { "ttl", -1 } } } } }));
}

// The fake server allows only PING. Every other command gets a NOPERM error, yet db_test still
// succeeds and reports 0 keys.
TEST(RedisKeysScripted, TheConnectionTestNeedsOnlyPing)
{
    RespCommandServer server([](std::vector<std::string> const& command) -> std::string {
        if (command[0] == "PING")
            return "+PONG\r\n";
        return "-NOPERM this user has no permissions to run the '" + command[0] + "' command\r\n";
    });
    OwnerApp app({ server_conn("cache", "redis", server.port()) });
    EXPECT_EQ(app.ok("db_test", "cache"), "เชื่อมต่อได้ (PONG) · 0 keys");
    // Editing opens the connection first, so an action of the wrong name is still reported.
    EXPECT_EQ(app.fails("db_redis_edit", "cache", { { "action", "rename" }, { "key", "k" }, { "field", "" }, { "value", "" } }),
        "unknown action");
    // A known action does reach the server, and the server's NOPERM text is passed through in the
    // failure.
    EXPECT_NE(app.fails("db_redis_edit", "cache", { { "action", "del" }, { "key", "k" }, { "field", "" }, { "value", "" } }).find("NOPERM"),
        std::string::npos);
}

// Runs against database 3 of the real server. The probe key guarantees at least one key exists
// while db_test counts.
TEST(RedisKeysScripted, TheRealServerCountsItsKeys)
{
    std::string port, password;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_REDIS_PORT");
    VELMORA_NEED_TEST_SERVER(password, "VELMORA_TEST_REDIS_PASSWORD");
    OwnerApp app({ server_conn("cache", "redis", static_cast<uint16_t>(std::stoi(port)), "3") }, { { "cache", password } });
    std::string probe = testing::unique_name("owner-test");
    app.exec("cache", "SET " + probe + " 1");
    std::string answer = app.ok("db_test", "cache");
    app.exec("cache", "DEL " + probe);
    // Other tests share the server, so only the form and a count of at least one are known.
    std::smatch match;
    ASSERT_TRUE(std::regex_match(answer, match, std::regex("เชื่อมต่อได้ \\(PONG\\) · ([0-9]+) keys"))) << answer;
    EXPECT_GE(std::stoi(match[1]), 1);
}

} // namespace
} // namespace velmora
