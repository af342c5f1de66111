#include "db/call_end.h"
#include "db/members/member_db_list.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_child.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "db_project.h"
#include "check_peak.h"
#include "postgres_session.h"
#include "runner/approvals.h"
#include "server_conn.h"
#include "support/patience.h"
#include "support/running_member_readers.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// Whatever number of members' reads run at once, the desktop holds at most this much more.
constexpr double any_number_at_once_mib = 128;

using testing::member_answer;

// The heaviest texts a member can send to the PostgreSQL check: 256 KiB of what makes its
// parse tree largest.
std::string worst_text(std::string const& head, std::string const& piece, size_t size = member_query_text_limit)
{
    std::string text = head;
    while (text.size() + piece.size() < size)
        text += (text.size() > head.size() ? "," : "") + piece;
    return text;
}

using testing::running_member_readers;

// The CPU time a process has used, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long user = 0;
    for (int at = 3; at <= 14 && rest >> field; ++at) {
        if (at == 14)
            user = std::stol(field);
    }
    return user;
}

// A PostgreSQL login shared with the members, "read" as "pg" and "ask" as "pg_ask", over a
// table of the owner's.
class PostgresMemberCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        VELMORA_NEED_TEST_SERVER(m_password, "VELMORA_TEST_PG_PASSWORD");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_table = testing::unique_name("check_t");
        m_owner = testing::connect_postgres(m_port);
        ASSERT_EQ(PQstatus(m_owner), CONNECTION_OK) << PQerrorMessage(m_owner);
        owner("CREATE TABLE " + m_table + " (name text, call_count int, \"copy\" text)");
        owner("INSERT INTO " + m_table + " VALUES ('banana', 2, 'c1'), ('kiwi', 0, 'c2')");
        auto reading = shared("pg", "read");
        auto asking = shared("pg_ask", "ask");
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { reading, asking },
            std::vector<std::pair<std::string, std::string>> { { "pg", m_password }, { "pg_ask", m_password } });
    }

    void TearDown() override
    {
        m_project.reset();
        if (!m_owner)
            return;
        owner("DROP TABLE IF EXISTS " + m_table);
        PQfinish(m_owner);
    }

    std::string owner(std::string const& text) { return testing::first_cell(m_owner, text); }

    DbConn shared(std::string const& id, std::string const& ai) const
    {
        auto conn = db_conn(id, "postgres");
        conn.host = "127.0.0.1";
        conn.port = m_port;
        conn.user = "postgres";
        conn.database = "postgres";
        conn.ai = ai;
        return conn;
    }

    std::string query(std::string const& conn, std::string const& text, CallEnd* call = nullptr)
    {
        return member_answer(testing::member_query_answer(m_project->databases(), "p1", "m1", conn, text, call));
    }

    uint16_t m_port {};
    std::string m_password, m_table;
    PGconn* m_owner { nullptr };
    std::unique_ptr<DbProject> m_project;
};

// Words our own lexer once found in names and strings ("replace", "call", "copy") are no
// writes to the tree: these reads answer on a "read" share.
TEST_F(PostgresMemberCheck, ReadsThatHoldWriteWordsInNamesAnswer)
{
    std::string t = m_table;
    std::vector<std::pair<std::string, std::string>> reads {
        { "WITH x AS (SELECT replace(name, 'a', 'b') AS r FROM " + t + " ORDER BY name) SELECT * FROM x",
            R"("rows":[["bbnbnb"],["kiwi"]])" },
        { "SELECT t.name FROM " + t + " t WHERE t.call_count > 0", R"("rows":[["banana"]])" },
        { "SELECT \"copy\" FROM " + t + " ORDER BY 1", R"({"columns":["copy"],"rows":[["c1"],["c2"]])" },
    };
    for (auto const& [text, expected] : reads) {
        SCOPED_TRACE(text);
        auto answer = query("pg", text);
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
    }
}

// On "ask", a write is the owner's to allow, with no reader waiting meanwhile; allowed, it runs
// as the member typed it, comment and all.
TEST_F(PostgresMemberCheck, AnAllowedWriteRunsAsTyped)
{
    std::string write = "INSERT INTO " + m_table + " /* from a member */ VALUES ('fig', 1, 'c3')";
    auto& state = m_project->state();
    auto pending = std::async(std::launch::async, [&] { return query("pg_ask", write); });
    ASSERT_TRUE(testing::eventually([&] { return list_pending_approvals(state).size() == 1; }));
    auto request = list_pending_approvals(state).at(0);
    EXPECT_EQ(request["args"]["command"], write);
    // Readers of earlier reads may still be exiting; none stays to wait for the owner.
    EXPECT_TRUE(testing::eventually([] { return running_member_readers().size() <= 1; }))
        << "a reader other than the spare waits for the owner";
    answer_approval(state, request["id"], "allow", "");
    auto answer = pending.get();
    EXPECT_EQ(answer.find("อ่านข้อมูลไม่สำเร็จ"), std::string::npos) << answer;
    EXPECT_EQ(owner("SELECT string_agg(name, ',' ORDER BY name) FROM " + m_table), "banana,fig,kiwi");
    EXPECT_EQ(query("pg", write), "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว");
}

// The worst kinds of text the check can be given, four and eight at once: the trees are built
// in the readers, so the desktop stays within the bound, and each member gets an answer, the
// check's refusal or the memory text, never a reader that stopped mid-way. An eighth of the
// largest text, with an eighth of the bound, shows it within seconds (the desktop rises by about
// 4 MiB); the whole size is bench/member_memory_bench's.
TEST_F(PostgresMemberCheck, TheWorstTextsAtOnceLeaveTheDesktopWithinTheBound)
{
    constexpr size_t text_bytes = member_query_text_limit / 8;
    constexpr double bound_mib = any_number_at_once_mib / 8;
    std::vector<std::string> worst {
        worst_text("SELECT ", "a<a", text_bytes),
        worst_text("SELECT 1 FROM " + m_table + " ORDER BY ", "name", text_bytes),
        worst_text("SELECT ", "-a", text_bytes),
    };
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
#ifdef VELMORA_TEST_ASAN
    // A sanitized reader runs without its memory limit, so each check runs whole and slowly.
    std::vector<size_t> const sizes { 4 };
#else
    std::vector<size_t> const sizes { 4, 8 };
#endif
    for (size_t at_once : sizes) {
        SCOPED_TRACE(at_once);
        testing::PeakMemory peak;
        EXPECT_TRUE(peak.reset()) << "the kernel did not reset the peak memory";
        std::vector<std::future<std::string>> answers;
        for (size_t index = 0; index < at_once; ++index)
            answers.push_back(std::async(std::launch::async, [&, index] { return query("pg", worst[index % worst.size()]); }));
        for (auto& answer : answers) {
            auto text = answer.get();
            EXPECT_EQ(text.find("อ่านข้อมูลไม่สำเร็จ"), std::string::npos) << text.substr(0, 300);
        }
        EXPECT_LT(peak.rise_mib(), bound_mib);
    }
}

// Texts that drive the parser to its own ends: nesting past any stack, and a tree past the
// reader's memory. The member reads the check's refusal or the memory text.
TEST_F(PostgresMemberCheck, TheParsersOwnFailuresAnswerTheCheckOrTheMemoryText)
{
    std::string deep = "SELECT " + std::string(100'000, '(') + "1" + std::string(100'000, ')');
    std::string deep_arrays = "SELECT " + std::string(60'000, '[');
    for (auto const& text : { deep, deep_arrays }) {
        auto answer = query("pg", text);
        bool refused_by_check = answer.starts_with("PostgreSQL อ่านคำสั่งนี้ไม่ได้") || answer.starts_with("คำสั่งนี้ซ้อนกันลึก")
            || answer.starts_with("ตรวจคำสั่งนี้ไม่สำเร็จ");
        EXPECT_TRUE(refused_by_check || answer == member_memory_text()) << answer.substr(0, 300);
    }
}

// A member that hangs up while its text is checked stops the check: the reader is gone when
// the call returns, and the member's answer is the cancel. The text is one the check takes
// whole, so only the hang-up can end it early.
TEST_F(PostgresMemberCheck, AHangUpDuringTheCheckEndsTheReader)
{
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
    CallEnd call;
    auto pending = std::async(std::launch::async, [&] { return query("pg", worst_text("SELECT ", "a<a", 128 << 10), &call); });
    // The check is under way once a reader has spent far more CPU time than loading takes.
    pid_t checking = 0;
    ASSERT_TRUE(testing::eventually([&] {
        for (auto pid : running_member_readers()) {
            if (cpu_ticks(pid) > 30)
                checking = pid;
        }
        return checking != 0 || pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    ASSERT_NE(checking, 0) << "the check ended before it could be interrupted: " << pending.get();
    call.end();
    EXPECT_EQ(pending.get(), cancelled_text);
    auto after = running_member_readers();
    EXPECT_EQ(std::find(after.begin(), after.end(), checking), after.end());
}

// A SQLite file a member may have written, whose catalogue is huge: one view holding a 100 MB
// string, and many wide tables. The listing reads it in a reader: the desktop stays within one
// read's bound and the answer is cut like every answer.
class SqliteMemberListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto conn = db_conn("app", "sqlite");
        conn.path = "app.db";
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
        ASSERT_EQ(sqlite3_open((m_project->folder() / "app.db").c_str(), &m_db), SQLITE_OK);
    }

    void TearDown() override { sqlite3_close(m_db); }

    void exec(std::string const& sql)
    {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    }

    void expect_bounded_listing()
    {
        // A busy machine may take longer than a member's limit to read such a catalogue: the
        // limit plays no part here.
        TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
        std::string listing;
        {
            testing::PeakMemory peak;
            EXPECT_TRUE(peak.reset()) << "the kernel did not reset the peak memory";
            listing = member_db_list(m_project->databases(), "p1");
            EXPECT_LT(peak.rise_mib(), double(member_read_memory_bound) / (1 << 20));
        }
        EXPECT_TRUE(listing.starts_with("## app-name [sqlite] — อ่านได้อย่างเดียว\n")) << listing.substr(0, 300);
        EXPECT_LE(listing.size(), member_result_max_chars * 4 + 4);
        EXPECT_EQ(listing.find("อ่านข้อมูลไม่สำเร็จ"), std::string::npos) << listing.substr(0, 300);
        m_listing = listing;
    }

    std::unique_ptr<DbProject> m_project;
    sqlite3* m_db { nullptr };
    std::string m_listing;
};

TEST_F(SqliteMemberListing, AViewHoldingAHugeStringStaysInTheReader)
{
    exec("CREATE TABLE small (id INTEGER PRIMARY KEY, name TEXT)");
    exec("CREATE VIEW huge AS SELECT '" + std::string(size_t(100) << 20, 'x') + "' AS s");
    expect_bounded_listing();
    // SQLite reads the whole schema as it opens the file: the reader meets its limit there.
    bool listed = m_listing.find("small(id* INTEGER, name TEXT)") != std::string::npos;
    EXPECT_TRUE(listed || m_listing.find(member_memory_text()) != std::string::npos) << m_listing.substr(0, 300);
}

TEST_F(SqliteMemberListing, ManyWideTablesAreListedCut)
{
    exec("BEGIN");
    for (int table = 0; table < 2000; ++table) {
        std::string sql = "CREATE TABLE t" + std::to_string(table) + " (id INTEGER PRIMARY KEY";
        for (int column = 1; column < 50; ++column)
            sql += ", column_" + std::to_string(column) + " TEXT";
        exec(sql + ")");
    }
    exec("COMMIT");
    expect_bounded_listing();
    EXPECT_TRUE(m_listing.ends_with("…")) << m_listing.substr(m_listing.size() - 200);
    EXPECT_NE(m_listing.find("t0(id* INTEGER, column_1 TEXT"), std::string::npos) << m_listing.substr(0, 300);
}

} // namespace
} // namespace velmora
