/*
 * Checks how a member's MongoDB command on a shared connection is judged before it runs. Commands
 * that reach another database, carry session or transaction fields, use server-state stages, name
 * system collections or use fields off a command's list are refused with a text naming the dotted
 * path where the rule fired. Reads that stay in the shared database run. The fixture opens three
 * connections to one server: "mg" shared for reading, "mg_ask" shared with owner approval, and
 * "other" on a second database. Its ask helper reports whether the owner was asked, and tests
 * compare the other database before and after to show that refused commands changed nothing.
 */
#include "db/member_query_answer.h"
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
    // Each match is replaced left to right, and the search resumes after the inserted text, so a
    // replacement that contains the pattern is not scanned again. Example: "OTHER.OTHER" with
    // OTHER→db1 gives "db1.db1".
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
        // Names unique to this run, so runs sharing the server never see each other's documents.
        m_shared = testing::unique_name("shared");
        m_other = testing::unique_name("elsewhere");
        auto number = static_cast<uint16_t>(std::stoi(port));
        auto shared = testing::server_conn("mg", "mongodb", number, m_shared);
        // The members' mode for this connection: "read" on "mg", "ask" on "mg_ask"; both point at
        // the same database.
        shared.ai = "read";
        auto asking = testing::server_conn("mg_ask", "mongodb", number, m_shared);
        asking.ai = "ask";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { shared, asking,
            testing::server_conn("other", "mongodb", number, m_other) });
        // The orders document has a data field named "db" that holds the other database's name.
        // Later tests use it to show that a field called "db" inside a filter is not read as a
        // database. The "other-secret" value is what a leaked read would show.
        testing::expect_ok(m_project->run("mg", R"({"insert": "orders", "documents": [{"a": 1, "db": ")" + m_other + "\"}]}"));
        testing::expect_ok(m_project->run("other", R"({"insert": "secrets", "documents": [{"s": "other-secret"}]})"));
    }

    // The text with OTHER and SHARED replaced by the two databases' names.
    std::string text(std::string const& pattern) const
    {
        // Example: "OTHER.secrets" becomes the other database's name followed by ".secrets".
        return replace_all(replace_all(pattern, "OTHER", m_other), "SHARED", m_shared);
    }

    // The owner's view of the whole secrets collection, dumped as text for before-and-after
    // comparison.
    std::string other_state() { return testing::expect_ok(m_project->run("other", R"({"find": "secrets"})")).dump(); }

    // A member's command on the connection shared as "ask": whether the owner was asked (and
    // refused it), and what the member was told.
    struct AskOutcome {
        bool asked { false };
        std::string answer;
    };
    AskOutcome ask(std::string const& sent)
    {
        // The member's call runs on its own thread because on "ask" it blocks until the owner
        // answers. The lambda captures sent and the fixture by reference, which holds because
        // pending.get() below waits for it before returning.
        auto pending = std::async(std::launch::async, [&] { return testing::member_query_answer(m_project->databases(), "p1", "m1", "mg_ask", sent); });
        // Waits until the call has finished (refused without asking) or an approval is pending.
        EXPECT_TRUE(testing::eventually([&] {
            return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                || !list_pending_approvals(m_project->state()).empty();
        }));
        auto asked = list_pending_approvals(m_project->state());
        // Each pending request is denied before pending.get(); otherwise get() would wait for an
        // answer that never comes.
        for (auto const& request : asked)
            answer_approval(m_project->state(), request["id"], "deny", "");
        // asked is true only if some approval was pending when checked.
        return AskOutcome { .asked = !asked.empty(), .answer = member_answer(pending.get()) };
    }

    std::string m_shared;
    std::string m_other;
    std::unique_ptr<DbProject> m_project;
};

// The stand-in runs a command where its "$db" says, as the server does: the owner's own command
// reaches the other database's secret, which is what a member's must never do.
TEST_F(MongoMemberDatabase, AMembersCommandThatNamesAnotherDatabaseRunsNowhere)
{
    // The owner's own command with "$db" runs in the other database and returns the secret. This
    // shows the server honours "$db", so only the member check keeps a member's command out.
    auto owners = testing::expect_ok(m_project->run("mg", text(R"({"find": "secrets", "$db": "OTHER"})")));
    ASSERT_NE(owners.dump().find("other-secret"), std::string::npos) << owners.dump();
    auto before = other_state();

    struct Case {
        std::string text;
        std::string field; // as the refusal names it
        bool write { false }; // "read" refuses it with its own text; "ask" with the field's, unasked
    };
    // Variants spell $db with JSON unicode escapes, wrap the value in $symbol, append a NUL to the
    // shared name, nest it under explain, reach the other database through $lookup, $graphLookup,
    // $unionWith and $facet, write through $out, $merge, mapReduce, renameCollection in either
    // direction and applyOps, or open a cluster-wide change stream. Each expected field is the
    // dotted path through keys and stage names, without array indices, e.g.
    // "pipeline.$facet.f.$lookup.pipeline.$unionWith.db".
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
        auto answer = member_answer(testing::member_query_answer(m_project->databases(), "p1", "m1", "mg", sent));
        EXPECT_EQ(answer.find("other-secret"), std::string::npos) << answer;
        // A write is first refused on "read" with the read-only text. It is then sent on "ask" to
        // check that the owner is not asked and that the refusal names the field instead.
        if (c.write) {
            EXPECT_EQ(answer, "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว");
            auto outcome = ask(sent);
            EXPECT_FALSE(outcome.asked) << "the owner was asked about: " << sent;
            answer = outcome.answer;
        }
        // Every refusal starts with a fixed prefix naming the field and then the value found.
        EXPECT_TRUE(answer.starts_with("คำสั่ง MongoDB นี้ให้ " + c.field + " เป็น ")) << answer;
        EXPECT_NE(answer.find("สมาชิกใช้ได้เฉพาะฐานข้อมูลนี้"), std::string::npos) << answer;
    }
    // Nothing reached the other database, including the write cases.
    EXPECT_EQ(other_state(), before);
}

// What names the shared database, or a field of the data that happens to be called "db", runs.
TEST_F(MongoMemberDatabase, CommandsThatStayInTheSharedDatabaseRun)
{
    // Each command names only the shared database, uses "db" as a data field in a filter or
    // $match, looks up the same collection, or adds $readPreference.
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
        auto answer = member_answer(testing::member_query_answer(m_project->databases(), "p1", "m1", "mg", sent));
        // A run read shows the seeded document ("a":1) or a count of one ("n":1).
        EXPECT_TRUE(answer.find("\"a\":1") != std::string::npos || answer.find("\"n\":1") != std::string::npos) << answer;
    }
}

// On a connection shared as "ask" the owner is never asked about a command that leaves the
// database: it is refused at once, and the other database keeps its documents.
TEST_F(MongoMemberDatabase, TheOwnerIsNotAskedAboutACommandThatLeavesTheDatabase)
{
    auto before = other_state();
    // A delete of every secret aimed at the other database through "$db".
    auto sent = text(R"({"delete": "secrets", "deletes": [{"q": {}, "limit": 0}], "$db": "OTHER"})");
    auto outcome = ask(sent);
    EXPECT_FALSE(outcome.asked) << "the owner was asked about: " << sent;
    // Even as a write on "ask", the command is refused before approval, and the refusal quotes the
    // other database's name.
    EXPECT_TRUE(outcome.answer.starts_with("คำสั่ง MongoDB นี้ให้ $db เป็น \"" + m_other + "\""));
    EXPECT_EQ(other_state(), before);
}

// A session of the stand-in, as a member would take it from another client.
constexpr char const* session = R"({"id": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "04"}}})";

std::string with_session(std::string const& pattern)
{
    return replace_all(pattern, "SESSION", session);
}

// A read passes the lists of commands, of each command's fields, of stages and of the owner's
// collections, and reaches the server; anything off them is refused with a text naming what it
// reached. The stand-in lacks some reads (explain, collStats, dbStats, listCollections, a
// pipeline without a collection): its own answer shows that the read reached it.
TEST_F(MongoMemberDatabase, AMembersReadIsDecidedOnTheListsOfCommandsFieldsStagesAndCollections)
{
    struct Case {
        std::string text;
        std::string answer_part;
    };
    // answer_part is text the reply must contain. For commands the test server lacks, its own
    // error text shows that the command passed the checks and reached it. In the $unionWith case,
    // $match keeps the one order and $unionWith adds the same order again, so $group counts n:2.
    std::vector<Case> const allowed {
        { R"({"find": "orders", "filter": {"a": 1}, "sort": {"a": 1}, "projection": {"a": 1}, "skip": 0, "limit": 5, "batchSize": 10, "maxTimeMS": 500, "comment": "m1"})",
            R"("a":1)" },
        { R"({"count": "orders", "query": {"a": 1}, "$db": "SHARED"})", R"("n":1)" },
        { R"({"find": "orders", "filter": {"a": 1}, "readConcern": {"level": "local"}})", R"("a":1)" },
        { R"({"count": "orders", "query": {"a": 1}, "readConcern": {"level": "majority"}})", R"("n":1)" },
        { R"({"distinct": "orders", "key": "a", "readConcern": {"level": "available"}})", R"("values":[1])" },
        { R"({"distinct": "orders", "key": "a", "query": {}})", R"("values":[1])" },
        { R"({"aggregate": "orders", "pipeline": [{"$match": {"a": 1}}, {"$lookup": {"from": "orders", "pipeline": [{"$project": {"a": 1}}], "as": "same"}}, {"$unionWith": {"coll": "orders", "pipeline": [{"$set": {"u": true}}]}}, {"$group": {"_id": null, "n": {"$sum": 1}}}], "cursor": {}})",
            R"("n":2)" },
        { R"({"aggregate": 1, "pipeline": [{"$documents": [{"x": 7}]}], "cursor": {}})", "aggregate must be a string" },
        { R"({"listIndexes": "orders"})", "_id_" },
        { R"({"ping": 1})", R"("ok":1)" },
        { R"({"buildInfo": 1})", "version" },
        { R"({"explain": {"find": "orders", "filter": {}}, "verbosity": "queryPlanner"})", "no such command: explain" },
        { R"({"collStats": "orders", "scale": 1})", "no such command" },
        { R"({"dbStats": 1})", "no such command" },
        { R"({"listCollections": 1, "nameOnly": true})", "no such command" },
    };
    // One rule per case: session and transaction fields, also escaped or inside explain; fields
    // off a command's list; readConcern only as an object whose level is local, majority or
    // available, matched case-sensitively, without cluster times; system collections, also
    // escaped, through $lookup or $facet; a collection given as a non-string; server-state stages
    // at any depth; explain of a non-read or of a string.
    std::vector<Case> const refused {
        { R"({"find": "orders", "lsid": SESSION})", "ให้ lsid ซึ่งเป็นของเซสชัน ทรานแซกชัน" },
        { R"({"find": "orders", "txnNumber": 1})", "ให้ txnNumber ซึ่งเป็นของเซสชัน" },
        { R"({"find": "orders", "startTransaction": true})", "ให้ startTransaction ซึ่งเป็นของเซสชัน" },
        { R"({"find": "orders", "autocommit": false})", "ให้ autocommit ซึ่งเป็นของเซสชัน" },
        { R"({"find": "orders", "\u006csid": SESSION})", "ให้ lsid ซึ่งเป็นของเซสชัน" },
        { R"({"explain": {"find": "orders", "txnNumber": 1}})", "ให้ explain.txnNumber ซึ่งเป็นของเซสชัน" },
        { R"({"find": "orders", "noCursorTimeout": true})", "ให้ฟิลด์ noCursorTimeout ซึ่งไม่อยู่ในฟิลด์ที่สมาชิกใช้กำหนดการอ่านของ find" },
        { R"({"find": "orders", "readConcern": {"level": "snapshot"}})", "ให้ readConcern ที่ไม่ใช่ของการอ่านธรรมดา" },
        { R"({"find": "orders", "readConcern": {"level": "majority", "afterClusterTime": {"$timestamp": {"t": 1, "i": 1}}}})",
            "ให้ readConcern ที่ไม่ใช่ของการอ่านธรรมดา" },
        { R"({"find": "orders", "readConcern": {"level": "local", "atClusterTime": {"$timestamp": {"t": 1, "i": 1}}}})",
            "ให้ readConcern ที่ไม่ใช่ของการอ่านธรรมดา" },
        { R"({"find": "orders", "readConcern": "local"})", "ให้ readConcern ที่ไม่ใช่ของการอ่านธรรมดา" },
        { R"({"find": "orders", "readConcern": {"level": "Local"}})", "ให้ readConcern ที่ไม่ใช่ของการอ่านธรรมดา" },
        { R"({"explain": {"find": "orders", "readConcern": {"level": "local"}}})", "ให้ฟิลด์ explain.readConcern" },
        { R"({"find": "orders", "readConcern": {"level": "local"}, "lsid": SESSION})", "ให้ lsid ซึ่งเป็นของเซสชัน" },
        { R"({"count": "orders", "filter": {}})", "ให้ฟิลด์ filter ซึ่งไม่อยู่ในฟิลด์ที่สมาชิกใช้กำหนดการอ่านของ count" },
        { R"({"explain": {"find": "orders", "maxTimeMS": 600000}})", "ให้ฟิลด์ explain.maxTimeMS ซึ่งไม่อยู่ในฟิลด์ที่สมาชิกใช้กำหนดการอ่านของ find" },
        { R"({"explain": {"insert": "orders", "documents": [{"x": 1}]}})", "ให้ explain อธิบายคำสั่ง \"insert\"" },
        { R"({"explain": "orders"})", "ให้ explain เป็น \"orders\" แทนคำสั่งอ่าน" },
        { R"({"find": "system.profile"})", "คอลเลกชัน \"system.profile\" ที่ find ซึ่งเป็นคอลเลกชันของเซิร์ฟเวอร์" },
        { R"({"find": "system\u002eprofile"})", "คอลเลกชัน \"system.profile\" ที่ find" },
        { R"({"aggregate": "system.profile", "pipeline": [], "cursor": {}})", "คอลเลกชัน \"system.profile\" ที่ aggregate" },
        { R"({"explain": {"count": "system.js"}})", "คอลเลกชัน \"system.js\" ที่ explain.count" },
        { R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": "system.profile", "pipeline": [], "as": "p"}}], "cursor": {}})",
            "คอลเลกชัน \"system.profile\" ที่ pipeline.$lookup.from" },
        { R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": {"db": "SHARED", "coll": "system.views"}, "pipeline": [], "as": "v"}}], "cursor": {}})",
            "คอลเลกชัน \"system.views\" ที่ pipeline.$lookup.from.coll" },
        { R"({"aggregate": "orders", "pipeline": [{"$facet": {"f": [{"$unionWith": "system.profile"}]}}], "cursor": {}})",
            "คอลเลกชัน \"system.profile\" ที่ pipeline.$facet.f.$unionWith" },
        { R"({"find": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "04"}}})", "ให้ find เป็น {...} สมาชิกอ่านได้เฉพาะคอลเลกชันที่ระบุด้วยชื่อ" },
        { R"({"aggregate": 1, "pipeline": [{"$listLocalSessions": {"allUsers": true}}], "cursor": {}})",
            "ใช้สเตจ \"$listLocalSessions\" ที่ pipeline.$listLocalSessions" },
        { R"({"aggregate": "orders", "pipeline": [{"$planCacheStats": {}}], "cursor": {}})", "ใช้สเตจ \"$planCacheStats\"" },
        { R"({"aggregate": 1, "pipeline": [{"$\u0063urrentOp": {"allUsers": true}}], "cursor": {}})", "ใช้สเตจ \"$currentOp\"" },
        { R"({"aggregate": "orders", "pipeline": [{"$lookup": {"from": "orders", "as": "x", "pipeline": [{"$facet": {"f": [{"$indexStats": {}}]}}]}}], "cursor": {}})",
            "ใช้สเตจ \"$indexStats\" ที่ pipeline.$lookup.pipeline.$facet.f.$indexStats" },
        { R"({"explain": {"aggregate": "orders", "pipeline": [{"$listSessions": {}}], "cursor": {}}})", "ใช้สเตจ \"$listSessions\" ที่ explain.pipeline.$listSessions" },
    };
    for (auto const& c : allowed) {
        auto sent = text(c.text);
        SCOPED_TRACE(sent);
        auto answer = member_answer(testing::member_query_answer(m_project->databases(), "p1", "m1", "mg", sent));
        EXPECT_NE(answer.find(c.answer_part), std::string::npos) << answer;
    }
    for (auto const& c : refused) {
        // with_session runs first so SESSION is replaced before the database names; only refused
        // cases contain SESSION.
        auto sent = text(with_session(c.text));
        SCOPED_TRACE(sent);
        auto answer = member_answer(testing::member_query_answer(m_project->databases(), "p1", "m1", "mg", sent));
        EXPECT_NE(answer.find(c.answer_part), std::string::npos) << answer;
        // Each refusal either ends with the same closing words, or has those words followed by the
        // list of readable stages.
        EXPECT_TRUE(answer.ends_with("จึงไม่รัน") || answer.find("จึงไม่รัน สเตจที่อ่านได้คือ") != std::string::npos) << answer;
    }
}

// On "ask", a session or transaction field and a stage that shows the server's state run
// nowhere, whatever the command; what the lists refuse for another reason, and every other
// command that is no read, goes to the owner.
TEST_F(MongoMemberDatabase, OnAskSessionFieldsAndServerStagesRunNowhereWhileOtherNonReadsGoToTheOwner)
{
    struct Case {
        std::string text;
        bool asked;
        std::string answer_part;
    };
    // Not asked: session fields even on an insert, and server-state stages even beside $out,
    // inside an update pipeline or inside a view definition. Asked: commands refused for other
    // reasons, such as noCursorTimeout, system.profile, $out or a plain insert. Every asked case
    // is denied, so orders must be unchanged afterwards.
    std::vector<Case> const cases {
        { R"({"insert": "orders", "documents": [{"x": 1}], "lsid": SESSION, "txnNumber": 1, "startTransaction": true, "autocommit": false})", false,
            "ให้ lsid ซึ่งเป็นของเซสชัน" },
        { R"({"find": "orders", "autocommit": false})", false, "ให้ autocommit ซึ่งเป็นของเซสชัน" },
        { R"({"aggregate": "orders", "pipeline": [{"$currentOp": {}}, {"$out": "copied"}], "cursor": {}})", false, "ใช้สเตจ \"$currentOp\"" },
        { R"({"update": "orders", "updates": [{"q": {}, "u": [{"$listLocalSessions": {}}]}]})", false,
            "ใช้สเตจ \"$listLocalSessions\" ที่ updates.u.$listLocalSessions" },
        { R"({"create": "sessions_view", "viewOn": "orders", "pipeline": [{"$planCacheStats": {}}]})", false, "ใช้สเตจ \"$planCacheStats\"" },
        { R"({"find": "orders", "noCursorTimeout": true})", true, "เจ้าของไม่อนุญาต" },
        { R"({"find": "system.profile"})", true, "เจ้าของไม่อนุญาต" },
        { R"({"aggregate": "orders", "pipeline": [{"$match": {}}, {"$out": "copied"}], "cursor": {}})", true, "เจ้าของไม่อนุญาต" },
        { R"({"insert": "orders", "documents": [{"x": 1}], "writeConcern": {"w": 1}})", true, "เจ้าของไม่อนุญาต" },
    };
    auto before = testing::expect_ok(m_project->run("mg", R"({"find": "orders"})")).dump();
    for (auto const& c : cases) {
        auto sent = text(with_session(c.text));
        SCOPED_TRACE(sent);
        auto outcome = ask(sent);
        EXPECT_EQ(outcome.asked, c.asked);
        EXPECT_NE(outcome.answer.find(c.answer_part), std::string::npos) << outcome.answer;
    }
    EXPECT_EQ(testing::expect_ok(m_project->run("mg", R"({"find": "orders"})")).dump(), before);
}

// The transaction the fields would open is not on the server afterwards: committing it there
// fails, while one the owner's own command opened the same way commits.
TEST_F(MongoMemberDatabase, AMembersTransactionFieldsNeverReachTheServer)
{
    // A find that opens transaction 1 on the session whose id is given; commit then commits that
    // transaction in "admin" on the same session.
    auto opening = [](std::string const& id) {
        return R"({"find": "orders", "lsid": {"id": {"$binary": {"base64": ")" + id
            + R"(", "subType": "04"}}}, "txnNumber": 1, "startTransaction": true, "autocommit": false})";
    };
    auto commit = [&](std::string const& id) {
        return m_project->run("mg", R"({"commitTransaction": 1, "lsid": {"id": {"$binary": {"base64": ")" + id
                + R"(", "subType": "04"}}}, "txnNumber": 1, "autocommit": false, "$db": "admin"})");
    };
    // The owner opens and commits a transaction this way, which shows the pair works, so a failed
    // commit below means the member's opening never reached the server.
    std::string const owners = "EREREREREREREREREREREQ==";
    testing::expect_ok(m_project->run("mg", opening(owners)));
    testing::expect_ok(commit(owners));

    for (std::string const conn : { "mg", "mg_ask" }) {
        // A separate session id per connection, so one connection's outcome cannot affect the
        // other's commit.
        std::string const members = conn == "mg" ? "IiIiIiIiIiIiIiIiIiIiIg==" : "MzMzMzMzMzMzMzMzMzMzMw==";
        SCOPED_TRACE(conn);
        auto answer = member_answer(testing::member_query_answer(m_project->databases(), "p1", "m1", conn, opening(members)));
        EXPECT_NE(answer.find("ให้ lsid ซึ่งเป็นของเซสชัน"), std::string::npos) << answer;
        // The member's opening was refused, so the server has no such transaction to commit.
        EXPECT_FALSE(commit(members).ok());
    }
}

} // namespace
} // namespace velmora
