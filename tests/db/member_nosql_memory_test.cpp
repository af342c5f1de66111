// A member's Redis and MongoDB reads hold little memory whatever they read: the answer a member
// gets is cut after 30,000 characters, so a reply is kept and converted only up to the cut. The
// answer is still exactly the owner's answer cut there.

#include "base/text.h"
#include "db/find_db_connection.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/mongo/mongo_client.h"
#include "db/run_query.h"
#include "db_project.h"
#include "peak_memory.h"
#include "server_conn.h"
#include "test_servers.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::DbProject;
using testing::PeakMemory;

// The memory one member read may raise the peak by here, with the sanitizers' own overhead: the
// reads keep about a megabyte, while a reply held whole costs the value's size twice or more.
constexpr double member_read_mib = 8;

// The owner's answer to the text, whole.
std::string owner_answer(DbProject& project, std::string const& conn, std::string const& text)
{
    auto target = find_db_connection(project.databases(), "p1", conn);
    EXPECT_TRUE(target.ok()) << target.error().message;
    if (!target.ok())
        return {};
    auto answer = run_query(*target, text, DbAccess::ReadWrite);
    EXPECT_TRUE(answer.ok()) << answer.error().message;
    return answer.ok() ? std::move(answer->text) : std::string();
}

// Runs the text as `readers` members at once; their answers, and the rise of the peak.
std::pair<std::vector<Result<std::string>>, double> member_reads(DbProject& project, std::string const& conn,
    std::string const& text, int readers)
{
    PeakMemory peak;
    EXPECT_TRUE(peak.reset()) << "the kernel did not reset the peak memory";
    std::vector<std::future<Result<std::string>>> running;
    for (int reader = 0; reader < readers; ++reader) {
        running.push_back(std::async(std::launch::async, [&, reader] {
            return testing::member_query_answer(project.databases(), "p1", "m" + std::to_string(reader), conn, text);
        }));
    }
    std::vector<Result<std::string>> answers;
    for (auto& answer : running)
        answers.push_back(answer.get());
    return { std::move(answers), peak.rise_mib() };
}

class RedisMemberMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        std::string password;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_REDIS_PORT");
        VELMORA_NEED_TEST_SERVER(password, "VELMORA_TEST_REDIS_PASSWORD");
        auto conn = testing::server_conn("cache", "redis", static_cast<uint16_t>(std::stoi(port)));
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn },
            std::vector<std::pair<std::string, std::string>> { { "cache", password } });
        m_key = testing::unique_name("member_memory");
    }

    void TearDown() override
    {
        if (m_project)
            (void)owner_answer(*m_project, "cache", "DEL " + m_key);
    }

    std::unique_ptr<DbProject> m_project;
    std::string m_key;
};

TEST_F(RedisMemberMemory, ALongStringIsReadAsItsCutAnswerWithoutHoldingIt)
{
    // Made by the server, so the test's own memory never holds it.
    (void)owner_answer(*m_project, "cache", "EVAL \"return redis.call('SET', KEYS[1], string.rep('ab', ARGV[1]))\" 1 " + m_key + " 8388608");
    std::string const owner = owner_answer(*m_project, "cache", "GET " + m_key);
    ASSERT_EQ(owner.size(), (16u << 20) + 12);

    for (int readers : { 1, 4 }) {
        SCOPED_TRACE(std::to_string(readers) + " at once");
        auto [answers, rise] = member_reads(*m_project, "cache", "GET " + m_key, readers);
        for (auto const& answer : answers) {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_EQ(*answer, truncate_chars(owner, member_result_max_chars));
        }
        EXPECT_LT(rise, readers * member_read_mib);
    }
}

TEST_F(RedisMemberMemory, AListOfManyElementsIsReadAsItsCutAnswerWithoutHoldingIt)
{
    (void)owner_answer(*m_project, "cache",
        "EVAL \"local t = {} for i = 1, 1000 do t[i] = ARGV[1] end for j = 1, 1000 do redis.call('RPUSH', KEYS[1], unpack(t)) end\" 1 "
            + m_key + " element");
    std::string const owner = owner_answer(*m_project, "cache", "LRANGE " + m_key + " 0 -1");
    ASSERT_EQ(owner.size(), 1'000'000 * 10 + 11);

    auto [answers, rise] = member_reads(*m_project, "cache", "LRANGE " + m_key + " 0 -1", 1);
    ASSERT_TRUE(answers.at(0).ok()) << answers.at(0).error().message;
    EXPECT_EQ(*answers.at(0), truncate_chars(owner, member_result_max_chars));
    EXPECT_LT(rise, member_read_mib);
}

class MongoMemberMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_PORT");
        auto conn = testing::server_conn("docs", "mongodb", static_cast<uint16_t>(std::stoi(port)));
        conn.database = testing::unique_name("member_memory");
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
    }

    // Stores one document holding a string of `size` bytes in the collection "big".
    void store_large_document(size_t size)
    {
        auto target = find_db_connection(m_project->databases(), "p1", "docs");
        ASSERT_TRUE(target.ok());
        auto database = open_mongo_client(*target);
        ASSERT_TRUE(database.ok()) << database.error().message;
        BsonDocument document;
        std::string const text(size, 'd');
        bson_append_utf8(document.get(), "text", -1, text.data(), static_cast<int>(text.size()));
        auto stored = database->insert_one("big", document);
        ASSERT_TRUE(stored.ok()) << stored.error().message;
    }

    std::unique_ptr<DbProject> m_project;
};

TEST_F(MongoMemberMemory, ALargeDocumentIsReadAsItsCutAnswerWithoutConvertingItWhole)
{
    size_t const size = 8u << 20;
    store_large_document(size);
    std::string const find = R"({"find": "big", "projection": {"_id": 0}})";
    std::string const owner = owner_answer(*m_project, "docs", find);
    ASSERT_GT(owner.size(), size);

    auto [answers, rise] = member_reads(*m_project, "docs", find, 1);
    ASSERT_TRUE(answers.at(0).ok()) << answers.at(0).error().message;
    EXPECT_EQ(*answers.at(0), truncate_chars(owner, member_result_max_chars));
    // The client library reads a reply into a buffer and copies it out, so two copies of it
    // are its own; a conversion held whole adds two more.
    EXPECT_LT(rise, 2 * double(size >> 20) + member_read_mib);
}

} // namespace
} // namespace velmora
