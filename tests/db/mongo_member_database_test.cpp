#include "db/members/member_db_query.h"
#include "db_project.h"
#include "runner/approvals.h"
#include "server_conn.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <future>

namespace velmora {
namespace {

using testing::DbProject;

using testing::member_answer;

std::string replace_all(std::string text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Two databases on the MongoDB stand-in: the one the members' connection shares, holding
// "orders", and another whose "secrets" the owner reaches through a connection of its own.
class MongoMemberDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_PORT");
        m_shared = testing::unique_name("shared");
        m_other = testing::unique_name("elsewhere");
        auto number = static_cast<uint16_t>(std::stoi(port));
        auto shared = testing::server_conn("mg", "mongodb", number, m_shared);
        shared.ai = "read";
        auto asking = testing::server_conn("mg_ask", "mongodb", number, m_shared);
        asking.ai = "ask";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { shared, asking,
            testing::server_conn("other", "mongodb", number, m_other) });
        testing::expect_ok(m_project->run("mg", R"({"insert": "orders", "documents": [{"a": 1, "db": ")" + m_other + "\"}]}"));
        testing::expect_ok(m_project->run("other", R"({"insert": "secrets", "documents": [{"s": "other-secret"}]})"));
    }

    // The text with OTHER and SHARED replaced by the two databases' names.
    std::string text(std::string const& pattern) const
    {
        return replace_all(replace_all(pattern, "OTHER", m_other), "SHARED", m_shared);
    }

    std::string other_state() { return testing::expect_ok(m_project->run("other", R"({"find": "secrets"})")).dump(); }

    // The member's answer on the "ask" connection; an approval it asked for is denied (and the
    // test fails), so a command that reached the owner ends too.
    std::string unasked_answer_on_ask(std::string const& sent)
    {
        auto pending = std::async(std::launch::async, [&] { return member_db_query(m_project->databases(), "p1", "m1", "mg_ask", sent); });
        EXPECT_TRUE(testing::eventually([&] {
            return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                || !list_pending_approvals(m_project->state()).empty();
        }));
        auto asked = list_pending_approvals(m_project->state());
        for (auto const& request : asked)
            answer_approval(m_project->state(), request["id"], "deny", "");
        EXPECT_TRUE(asked.empty()) << "the owner was asked about: " << sent;
        return member_answer(pending.get());
    }

    std::string m_shared;
    std::string m_other;
    std::unique_ptr<DbProject> m_project;
};

// The stand-in runs a command where its "$db" says, as the server does: the owner's own command
// reaches the other database's secret, which is what a member's must never do.
TEST_F(MongoMemberDatabase, AMembersCommandThatNamesAnotherDatabaseRunsNowhere)
{
    auto owners = testing::expect_ok(m_project->run("mg", text(R"({"find": "secrets", "$db": "OTHER"})")));
    ASSERT_NE(owners.dump().find("other-secret"), std::string::npos) << owners.dump();
    auto before = other_state();

    struct Case {
        std::string text;
        std::string field; // as the refusal names it
        bool write { false }; // "read" refuses it with its own text; "ask" with the field's, unasked
    };
    std::vector<Case> const cases {
        { R"({"find": "secrets", "$db": "OTHER"})", "$db" },
        { R"({"find": "secrets", "\u0024db": "OTHER"})", "$db" },
        { R"({"find": "secrets", "$\u0064b": "OTHER"})", "$db" },
        { R"({"find": "secrets", "$db": {"$symbol": "OTHER"}})", "$db" },
        { R"({"find": "secrets", "$db": "SHARED\u0000"})", "$db" },
        { R"({"explain": {"find": "secrets", "$db": "OTHER"}})", "explain.$db" },
        { R"({"find": "secrets", "$tenant": "OTHER"})", "$tenant" },
        { R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": {"db": "OTHER", "coll": "secrets"}, "pipeline": [], "as": "s"}}], "cursor": {}})",
            "pipeline.$lookup.from.db" },
        { R"({"aggregate": "orders", "pipeline": [{"$graphLookup": {"from": {"db": "OTHER", "coll": "secrets"}, "startWith": "$a", "connectFromField": "a", "connectToField": "a", "as": "s"}}], "cursor": {}})",
            "pipeline.$graphLookup.from.db" },
        { R"({"aggregate": "orders", "pipeline": [{"$unionWith": {"db": "OTHER", "coll": "secrets"}}], "cursor": {}})",
            "pipeline.$unionWith.db" },
        { R"({"aggregate": "orders", "pipeline": [{"$facet": {"f": [{"$lookup": {"from": "orders", "as": "x", "pipeline": [{"$unionWith": {"coll": "secrets", "db": "OTHER"}}]}}]}}], "cursor": {}})",
            "pipeline.$facet.f.$lookup.pipeline.$unionWith.db" },
        { R"({"aggregate": "orders", "pipeline": [{"$out": {"db": "OTHER", "coll": "secrets"}}], "cursor": {}})", "pipeline.$out.db", true },
        { R"({"aggregate": "orders", "pipeline": [{"$merge": {"into": {"db": "OTHER", "coll": "secrets"}}}], "cursor": {}})",
            "pipeline.$merge.into.db", true },
        { R"({"mapReduce": "orders", "map": "function() {}", "reduce": "function() {}", "out": {"replace": "secrets", "db": "OTHER"}})",
            "out.db", true },
        { R"({"renameCollection": "SHARED.orders", "to": "OTHER.secrets"})", "to", true },
        { R"({"renameCollection": "OTHER.secrets", "to": "SHARED.orders"})", "renameCollection", true },
        { R"({"applyOps": [{"op": "i", "ns": "OTHER.secrets", "o": {"s": 1}}]})", "applyOps.ns", true },
        { R"({"aggregate": 1, "pipeline": [{"$changeStream": {"allChangesForCluster": true}}], "cursor": {}})",
            "pipeline.$changeStream.allChangesForCluster" },
    };
    for (auto const& c : cases) {
        auto sent = text(c.text);
        SCOPED_TRACE(sent);
        auto answer = member_answer(member_db_query(m_project->databases(), "p1", "m1", "mg", sent));
        EXPECT_EQ(answer.find("other-secret"), std::string::npos) << answer;
        if (c.write) {
            EXPECT_EQ(answer, "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว");
            answer = unasked_answer_on_ask(sent);
        }
        EXPECT_TRUE(answer.starts_with("คำสั่ง MongoDB นี้ให้ " + c.field + " เป็น ")) << answer;
        EXPECT_NE(answer.find("สมาชิกใช้ได้เฉพาะฐานข้อมูลนี้"), std::string::npos) << answer;
    }
    EXPECT_EQ(other_state(), before);
}

// What names the shared database, or a field of the data that happens to be called "db", runs.
TEST_F(MongoMemberDatabase, CommandsThatStayInTheSharedDatabaseRun)
{
    std::vector<std::string> const texts {
        R"({"find": "orders", "$db": "SHARED"})",
        R"({"find": "orders", "filter": {"db": "OTHER"}})",
        R"({"aggregate": "orders", "pipeline": [{"$match": {"db": "OTHER"}}], "cursor": {}})",
        R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": "orders", "localField": "a", "foreignField": "a", "as": "same"}}], "cursor": {}})",
        R"({"count": "orders", "query": {"db": {"$exists": true}}, "$readPreference": {"mode": "primary"}})",
    };
    for (auto const& pattern : texts) {
        auto sent = text(pattern);
        SCOPED_TRACE(sent);
        auto answer = member_answer(member_db_query(m_project->databases(), "p1", "m1", "mg", sent));
        EXPECT_TRUE(answer.find("\"a\":1") != std::string::npos || answer.find("\"n\":1") != std::string::npos) << answer;
    }
}

// On a connection shared as "ask" the owner is never asked about a command that leaves the
// database: it is refused at once, and the other database keeps its documents.
TEST_F(MongoMemberDatabase, TheOwnerIsNotAskedAboutACommandThatLeavesTheDatabase)
{
    auto before = other_state();
    auto sent = text(R"({"delete": "secrets", "deletes": [{"q": {}, "limit": 0}], "$db": "OTHER"})");
    EXPECT_TRUE(unasked_answer_on_ask(sent).starts_with("คำสั่ง MongoDB นี้ให้ $db เป็น \"" + m_other + "\""));
    EXPECT_EQ(other_state(), before);
}

} // namespace
} // namespace velmora
