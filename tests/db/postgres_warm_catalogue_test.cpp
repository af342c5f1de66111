// The desktop's warm catalogue sessions, which answer the catalogue questions of members'
// PostgreSQL reads: what they see of the owner's changes, how many there are and how long they
// live, what ends their questions, and what they take from a member reader.
#include "base/json.h"
#include "db/call_end.h"
#include "db/exit_cancel.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_child.h"
#include "db/members/postgres_catalogue_wire.h"
#include "db/members/postgres_member_catalogue_check.h"
#include "db/members/postgres_member_text.h"
#include "db/members/postgres_warm_session.h"
#include "db/members/postgres_warm_sessions.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/sql/postgres_parse.h"
#include "db/work_limits.h"
#include "db_project.h"
#include "postgres_session.h"
#include "server_conn.h"
#include "support/member_reader_for_tests.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::DbProject;
using testing::member_answer;

constexpr char refusal_start[] = "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว";

std::string rows_of(std::string const& answer) { return answer.substr(0, answer.find(",\"affected\"")); }

// A database of its own on the test server with a table of people, whose warm catalogue
// sessions the test watches in the server's list of sessions.
class WarmCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_database = testing::unique_name("warm");
        m_admin = testing::connect_postgres(m_port);
        ASSERT_EQ(PQstatus(m_admin), CONNECTION_OK) << PQerrorMessage(m_admin);
        admin("CREATE DATABASE " + m_database);
        m_owner = testing::connect_postgres(m_port, m_database);
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
        owner("CREATE TABLE people (id int PRIMARY KEY, code varchar(8), name text)");
        owner("INSERT INTO people VALUES (1, 'ab', 'Ann'), (2, 'cd', 'Bob')");
    }

    void TearDown() override
    {
        if (m_owner)
            PQfinish(m_owner);
        if (m_admin) {
            admin("DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
            for (auto const& role : m_roles)
                admin("DROP ROLE IF EXISTS " + role);
            PQfinish(m_admin);
        }
    }

    std::string owner(std::string const& text) { return testing::first_cell(m_owner, text); }
    std::string admin(std::string const& text) { return testing::first_cell(m_admin, text); }

    // A login that may read the people, and nothing more.
    std::string reading_role()
    {
        auto role = testing::unique_name("warm_reader");
        m_roles.push_back(role);
        admin("CREATE ROLE " + role + " LOGIN");
        owner("GRANT SELECT ON people TO " + role);
        return role;
    }

    DbConn shared(std::string const& id, std::string const& user = "") const
    {
        auto conn = testing::server_conn(id, "postgres", m_port, m_database, user);
        conn.ai = "read";
        return conn;
    }

    // The warm catalogue sessions on the test's database, as "<login>:<pid>", in pid order.
    std::vector<std::string> warm_sessions()
    {
        PGresult* result = PQexec(m_admin,
            ("SELECT usename || ':' || pid FROM pg_stat_activity WHERE application_name = 'velmora catalogue'"
             " AND datname = '" + m_database + "' ORDER BY pid")
                .c_str());
        std::vector<std::string> sessions;
        for (int row = 0; row < PQntuples(result); ++row)
            sessions.push_back(PQgetvalue(result, row, 0));
        PQclear(result);
        return sessions;
    }

    uint16_t m_port { 0 };
    std::string m_database;
    PGconn* m_admin { nullptr };
    PGconn* m_owner { nullptr };
    std::vector<std::string> m_roles;
};

// Each change of the owner's is seen by the very next read, on the same warm session: a new
// overload the read's call now picks, a new row policy, a function replaced by another body;
// and undone, the read answers again.
TEST_F(WarmCatalogue, AnOwnersChangeIsSeenByTheNextReadOnTheSameSession)
{
    auto role = reading_role();
    owner("ALTER TABLE people ENABLE ROW LEVEL SECURITY; CREATE POLICY everyone ON people USING (true)");
    owner("CREATE FUNCTION public.visible(int) RETURNS bool LANGUAGE plpgsql STABLE AS $$BEGIN RETURN true; END$$");
    struct Change {
        std::string what;
        std::string read;
        std::string make;
        std::string undo;
    };
    std::vector<Change> changes {
        { "an overload the call now picks", "SELECT upper(code) FROM people ORDER BY id",
            "CREATE FUNCTION public.upper(varchar) RETURNS text LANGUAGE plpgsql AS $$BEGIN RETURN 'x'; END$$",
            "DROP FUNCTION public.upper(varchar)" },
        { "a row policy", "SELECT id FROM people ORDER BY id",
            "CREATE POLICY checked ON people AS RESTRICTIVE USING (public.visible(id))", "DROP POLICY checked ON people" },
        { "a function replaced", "SELECT lower(code) FROM people ORDER BY id",
            "CREATE OR REPLACE FUNCTION public.lower(varchar) RETURNS text LANGUAGE plpgsql AS $$BEGIN RETURN 'x'; END$$",
            "CREATE OR REPLACE FUNCTION public.lower(varchar) RETURNS text LANGUAGE sql AS $$SELECT pg_catalog.lower($1::text)$$" },
    };
    owner("CREATE FUNCTION public.lower(varchar) RETURNS text LANGUAGE sql AS $$SELECT pg_catalog.lower($1::text)$$");
    DbProject project({ shared("pg", role) });
    auto read = [&](std::string const& text) { return member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text)); };
    ASSERT_TRUE(read(changes.front().read).starts_with("{"));
    auto sessions = warm_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    for (auto const& change : changes) {
        SCOPED_TRACE(change.what);
        auto before = read(change.read);
        EXPECT_TRUE(before.starts_with("{")) << before;
        owner(change.make);
        auto after = read(change.read);
        EXPECT_TRUE(after.starts_with(refusal_start)) << after;
        owner(change.undo);
        EXPECT_EQ(read(change.read), before);
        EXPECT_EQ(warm_sessions(), sessions);
    }
}

// A warm session keeps its answers while the catalogue stands still: the same read asked again
// is decided on kept answers alone, and once the owner commits a change (an overload the call
// now picks, then a body replaced) the very next verdict is read anew and follows it. The test
// servers are shared with tests that write at the same time, and any transaction they complete
// moves the snapshot on as well: a step that expects kept answers asks again until the snapshot
// stood still for a whole verdict, each verdict the same meanwhile.
TEST_F(WarmCatalogue, AKeptAnswerServesOnlyWhileNoTransactionHasCompleted)
{
    auto role = reading_role();
    auto session = PostgresWarmSession::open({ .conn = shared("pg", role), .password = "", .project_dir = "/" },
        std::chrono::seconds(60));
    ASSERT_TRUE(session.ok()) << session.error().message;
    std::vector<bool> kept;
    PostgresCatalogueRunner run = [&](PostgresCatalogueStatement const& statement,
                                      std::vector<std::string> const& parameters) -> Result<std::vector<PostgresCatalogueRow>> {
        auto answer = (*session)->answer({ &statement, parameters }, std::chrono::steady_clock::now() + testing::patience, nullptr);
        kept.push_back(answer.kept);
        auto reply = parse_postgres_catalogue_reply_line(answer.line);
        if (!reply || reply->failure)
            return make_error(answer.line);
        return std::move(reply->rows);
    };
    auto checked = read_postgres_member_text("SELECT upper(code) FROM people ORDER BY id");
    ASSERT_TRUE(checked.ok() && checked->reading == PostgresMemberReading::Read);
    // The verdict, and whether all, or none, of the answers behind it were kept ones.
    struct Verdict {
        bool refused;
        bool all_kept;
        bool none_kept;
    };
    auto verdict = [&] {
        kept.clear();
        auto refusal = postgres_member_catalogue_refusal(run, *checked);
        EXPECT_TRUE(refusal.ok()) << refusal.error().message;
        EXPECT_FALSE(kept.empty());
        return Verdict { refusal.ok() && refusal->has_value(), std::ranges::all_of(kept, [](bool k) { return k; }),
            std::ranges::none_of(kept, [](bool k) { return k; }) };
    };
    struct Step {
        std::string owner_does; // empty: nothing
        bool refused;
        bool kept;
    };
    std::vector<Step> steps {
        { "", false, false },
        { "", false, true },
        { "CREATE FUNCTION public.upper(varchar) RETURNS text LANGUAGE plpgsql AS $$BEGIN RETURN 'x'; END$$", true, false },
        { "", true, true },
        { "CREATE OR REPLACE FUNCTION public.upper(varchar) RETURNS text LANGUAGE sql AS $$SELECT pg_catalog.upper($1::text)$$",
            false, false },
        { "", false, true },
    };
    for (size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + ": " + steps[step].owner_does);
        if (!steps[step].owner_does.empty())
            owner(steps[step].owner_does);
        if (!steps[step].kept) {
            auto anew = verdict();
            EXPECT_EQ(anew.refused, steps[step].refused);
            EXPECT_TRUE(anew.none_kept);
            continue;
        }
        bool served_kept = testing::eventually([&] {
            auto again = verdict();
            EXPECT_EQ(again.refused, steps[step].refused);
            return again.refused == steps[step].refused && again.all_kept;
        });
        EXPECT_TRUE(served_kept);
    }
}

// A login whose search path the owner changes after its warm session opened: the fresh session
// of the next read searches the new schema, where the owner's function of the called name now
// lies, and the read is decided as that session would resolve it; the stale session is closed
// and the next read opens one that searches the new path too.
TEST_F(WarmCatalogue, ASessionOpenedBeforeTheLoginsPathChangedDecidesNothing)
{
    auto role = reading_role();
    owner("CREATE SCHEMA app; GRANT USAGE ON SCHEMA app TO " + role);
    owner("CREATE FUNCTION app.upper(varchar) RETURNS text LANGUAGE plpgsql AS $$BEGIN RETURN 'x'; END$$");
    DbProject project({ shared("pg", role) });
    auto text = "SELECT upper(code) FROM people ORDER BY id";
    auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
    EXPECT_EQ(rows_of(answer), R"({"columns":["upper"],"rows":[["AB"],["CD"]])");
    auto opened = warm_sessions();
    ASSERT_EQ(opened.size(), 1u);

    admin("ALTER ROLE " + role + " IN DATABASE " + m_database + " SET search_path = app, public");
    for (int read = 0; read < 2; ++read) {
        answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        EXPECT_TRUE(answer.starts_with(refusal_start)) << answer;
        EXPECT_NE(answer.find(" upper(character varying) "), std::string::npos) << answer;
    }
    auto now = warm_sessions();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now, opened);
}

// However many reads run at once on one saved connection, its warm sessions stay within their
// bound; a connection with another login gets sessions of its own.
TEST_F(WarmCatalogue, SessionsAreBoundedPerConnectionAndKeyedByWhatShapesThem)
{
    auto first = reading_role();
    auto second = reading_role();
    DbProject project({ shared("pg", first), shared("pg_other", second) });
    // Half of the reads wait for the other half's turn: the limit leaves room for a slow machine.
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
    std::vector<std::future<std::string>> reads;
    for (int read = 0; read < 8; ++read) {
        reads.push_back(std::async(std::launch::async, [&] {
            return member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", "SELECT name FROM people WHERE id = 2"));
        }));
    }
    for (auto& read : reads)
        EXPECT_EQ(rows_of(read.get()), R"({"columns":["name"],"rows":[["Bob"]])");
    auto sessions = warm_sessions();
    EXPECT_GE(sessions.size(), 1u);
    EXPECT_LE(sessions.size(), postgres_catalogue_sessions_per_connection);
    for (auto const& session : sessions)
        EXPECT_TRUE(session.starts_with(first + ":")) << session;

    auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg_other", "SELECT name FROM people WHERE id = 1"));
    EXPECT_EQ(rows_of(answer), R"({"columns":["name"],"rows":[["Ann"]])");
    std::set<std::string> logins;
    for (auto const& session : warm_sessions())
        logins.insert(session.substr(0, session.find(':')));
    EXPECT_EQ(logins, (std::set<std::string> { first, second }));
}

// A session unused for the idle while closes; one the server ended (here the owner) is replaced
// by the next read, which answers as before.
TEST_F(WarmCatalogue, AnIdleSessionClosesAndABrokenOneIsReplaced)
{
    DbProject project({ shared("pg") });
    auto read = [&] {
        return rows_of(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", "SELECT name FROM people WHERE id = 1")));
    };
    auto const ann = R"({"columns":["name"],"rows":[["Ann"]])";
    ASSERT_EQ(read(), ann);
    auto opened = warm_sessions();
    ASSERT_EQ(opened.size(), 1u);
    auto pid = opened.front().substr(opened.front().find(':') + 1);
    admin("SELECT pg_terminate_backend(" + pid + ")");
    ASSERT_TRUE(testing::eventually([&] { return warm_sessions().empty(); }));
    EXPECT_EQ(read(), ann);
    auto reopened = warm_sessions();
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_NE(reopened, opened);

    {
        WarmCatalogueIdleLimitForTests idle(std::chrono::milliseconds(1));
        EXPECT_TRUE(testing::eventually([&] { return warm_sessions().empty(); }));
    }
    EXPECT_EQ(read(), ann);
    EXPECT_EQ(warm_sessions().size(), 1u);
}

// While the catalogue is locked by the owner, a read's question waits on the warm session; the
// member's hang-up, and in a process of its own the application's end, cancel it on the server
// at once, and the session goes, the lock still held.
class WarmCatalogueCalledOff : public WarmCatalogue {
protected:
    // Runs a read whose question waits for the lock, calls it off with `end` once the session
    // waits, and answers what the member was told.
    std::string called_off_read(std::function<void(CallEnd&)> const& end)
    {
        DbProject project({ shared("pg") });
        // The question waits until the test calls it off, however long the machine takes to show it waiting.
        TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
        auto text = "SELECT name FROM people WHERE id = 1";
        EXPECT_TRUE(member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text)).starts_with("{"));
        owner("BEGIN; LOCK TABLE pg_catalog.pg_class IN ACCESS EXCLUSIVE MODE");
        CallEnd call;
        auto answer = std::async(std::launch::async, [&] {
            return member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text, &call));
        });
        auto waiting = [&] {
            return admin("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'velmora catalogue' AND datname = '"
                       + m_database + "' AND wait_event_type = 'Lock'")
                == "1";
        };
        EXPECT_TRUE(testing::eventually(waiting));
        end(call);
        auto told = answer.get();
        EXPECT_TRUE(testing::eventually([&] { return warm_sessions().empty(); }));
        owner("ROLLBACK");
        return told;
    }
};

TEST_F(WarmCatalogueCalledOff, TheMembersHangUpCancelsTheQuestion)
{
    EXPECT_EQ(called_off_read([](CallEnd& call) { call.end(); }), cancelled_text);
}

TEST_F(WarmCatalogueCalledOff, TheApplicationsEndCancelsTheQuestionAndClosesTheSessions)
{
    // Ending the application cancels all database work of the process for good: a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto told = called_off_read([](CallEnd&) { cancel_database_work_at_exit(); });
            bool passed = told == cancelled_text && !::testing::Test::HasFailure();
            TearDown();
            std::exit(passed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The desktop reads the catalogue's answer within its bounds; a read whose answer passes them
// (here a row holding the long body of an owner's SQL function the call may pick) is decided on
// the reader's own session instead, alike.
TEST_F(WarmCatalogue, AReadWhoseAnswerPassesTheDesktopsBoundIsDecidedAlike)
{
    // A body just short of the row's bound, whose row (the body with the function's name and
    // signature beside it) passes it, is still a text the check reads.
    static_assert(postgres_catalogue_row_byte_limit <= postgres_checked_text_bytes);
    DbProject project({ shared("pg") });
    auto text = "SELECT upper(code) FROM people ORDER BY id";
    struct Case {
        std::string calls;
        bool long_body;
        bool answers;
    };
    for (auto const& [calls, long_body, answers] : {
             Case { "pg_catalog.upper($1::text)", false, true },
             Case { "pg_catalog.upper($1::text)", true, true },
             Case { "pg_catalog.upper(pg_catalog.pg_read_file('x'))", false, false },
             Case { "pg_catalog.upper(pg_catalog.pg_read_file('x'))", true, false },
         }) {
        SCOPED_TRACE(calls + (long_body ? ", a long body" : ""));
        auto body = "SELECT " + calls + " /**/";
        body.insert(body.size() - 2, long_body ? postgres_catalogue_row_byte_limit - 1 - body.size() : 1, 'x');
        owner("CREATE OR REPLACE FUNCTION public.upper(varchar) RETURNS text LANGUAGE sql AS $$" + body + "$$");
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", text));
        if (answers) {
            EXPECT_EQ(rows_of(answer), R"({"columns":["upper"],"rows":[["AB"],["CD"]])");
        } else {
            EXPECT_TRUE(answer.starts_with(refusal_start)) << answer;
            EXPECT_NE(answer.find(" upper(character varying) "), std::string::npos) << answer;
        }
    }
}

// A reader is untrusted: it may ask only the fixed statements, in their shape, within the
// bound on a question's size, and only while it checks; any other line ends it. Past the number
// of questions one read may ask, and for an answer past its bound, it is told there is none.
// Its questions are answered on its own request's connection.
TEST_F(WarmCatalogue, AReaderIsAnsweredOnlyWithinItsBounds)
{
    testing::MemberReaderForTest reader(VELMORA_CATALOGUE_ASKING_READER);
    DbProject project({ shared("pg") });
    // Sixty-six questions in one read: the limit leaves room for a slow machine.
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
    auto question = [](std::string statement, size_t parameters, std::string extra = "") {
        Json line = Json::object();
        line["catalogue"]["statement"] = statement;
        line["catalogue"]["parameters"] = Json::array();
        for (size_t at = 0; at < parameters; ++at)
            line["catalogue"]["parameters"].push_back(at == 4 ? "" : at < 3 || at == 7 ? "{}" : "[]");
        if (!extra.empty())
            line["catalogue"][extra] = "other";
        return line.dump();
    };
    auto asked = [](std::string const& line, size_t times) { return Json { { "ask", line }, { "times", times } }; };
    auto repeated = [](std::string const& word, size_t times) {
        std::string words;
        for (size_t at = 0; at < times; ++at)
            words += (at ? " " : "") + word;
        return words;
    };
    auto const& closure_statement = postgres_closure_statement();
    auto closure_parameters = closure_statement.parameter_types.size();
    auto closure = question(std::string(closure_statement.name), closure_parameters);
    // A call of upper on a varchar, which the owner's function of a long body answers.
    owner("CREATE FUNCTION public.upper(varchar) RETURNS text LANGUAGE sql AS $$SELECT pg_catalog.upper($1::text) /*"
        + std::string(postgres_catalogue_row_byte_limit, 'x') + "*/$$");
    // Asked as the call resolution is, where the owner's overload is described whole.
    auto const& resolution = postgres_call_resolution_statement();
    Json long_body_question = Json::parse(question(std::string(resolution.name), 0));
    long_body_question["catalogue"]["parameters"] = Json::array(
        { R"([{"o":false,"s":null,"n":"upper","a":1,"x":false,"t":["\"varchar\""],"c":[null],"f":[null],"q":[null]}])", "[]", "[]",
            "{}", "{}", "{}", "{}", "{}" });
    auto long_body = long_body_question.dump();
    auto failed = member_reader_failed_text();
    struct Case {
        std::string what;
        Json steps;
        std::string told;
    };
    std::vector<Case> cases {
        { "questions up to their number", Json::array({ asked(closure, postgres_catalogue_questions_per_read + 2) }),
            repeated("rows", postgres_catalogue_questions_per_read) + " failed failed" },
        { "an answer past its bound", Json::array({ asked(long_body, 1), asked(closure, 1) }), "failed rows" },
        { "a statement not on the list", Json::array({ asked(question("other", closure_parameters), 1) }), failed },
        { "too few parameters", Json::array({ asked(question(std::string(closure_statement.name), closure_parameters - 1), 1) }), failed },
        { "a connection named", Json::array({ asked(question(std::string(closure_statement.name), closure_parameters, "conn"), 1) }), failed },
        { "a question after the check", Json::array({ Json { { "checked", true } }, asked(closure, 1) }), failed },
        { "a question past its size", Json::array({ Json { { "long", postgres_catalogue_question_byte_limit } } }), failed },
        { "a word of a stale session", Json::array({ Json { { "send", postgres_catalogue_stale } }, asked(closure, 1) }), "rows" },
    };
    for (auto const& [what, steps, told] : cases) {
        SCOPED_TRACE(what);
        auto answer = member_answer(testing::member_query_answer(project.databases(), "p1", "m1", "pg", steps.dump()));
        EXPECT_EQ(answer, told);
    }
}

} // namespace
} // namespace velmora
