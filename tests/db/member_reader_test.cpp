#include "db/find_db_connection.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_child.h"
#include "db/members/member_reader_places.h"
#include "db/members/member_reader_spare.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "postgres_session.h"
#include "tools/child_process.h"
#include "db_project.h"
#include "member_reader/memory_limit.h"
#include "peak_memory.h"
#include "server_conn.h"
#include "sqlite_read_lock_probe.h"
#include "support/member_reader_for_tests.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <future>
#include <set>
#include <sqlite3.h>
#include <unistd.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::DbProject;

constexpr double bound_mib = double(member_read_memory_bound) / (1 << 20);

// A field of /proc/<pid>/stat after the command's closing parenthesis (3: state, 4: ppid).
std::string stat_field(std::string const& pid, int field)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (std::ios_base::failure const&) {
        return ""; // the process went between the open and the read
    }
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return "";
    std::istringstream rest(text.substr(close + 2));
    std::string value;
    for (int at = 3; at <= field && rest >> value; ++at) {
    }
    return value;
}

// The ids of this process's children, zombies included.
std::vector<std::string> our_children()
{
    std::vector<std::string> children;
    auto own = std::to_string(::getpid());
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos && stat_field(name, 4) == own)
            children.push_back(name);
    }
    return children;
}

// The children of process `parent`.
std::vector<std::string> children_of(std::string const& parent)
{
    std::vector<std::string> children;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos && stat_field(name, 4) == parent)
            children.push_back(name);
    }
    return children;
}

// The CPU time process `pid` has used, in clock ticks (user and system).
long long cpu_ticks(std::string const& pid)
{
    auto user = stat_field(pid, 14);
    auto system = stat_field(pid, 15);
    return user.empty() || system.empty() ? 0 : std::stoll(user) + std::stoll(system);
}

// Whether one of `pids` has used half a second of CPU: a reader inside its long call, since
// nothing else a reader does takes that long.
bool one_is_busy(std::vector<std::string> const& pids)
{
    return std::ranges::any_of(pids, [](std::string const& pid) { return cpu_ticks(pid) >= ::sysconf(_SC_CLK_TCK) / 2; });
}

bool gone(std::string const& pid)
{
    auto state = stat_field(pid, 3);
    return state.empty() || state == "Z" || state == "X";
}

// A SQLite read that sits for minutes inside one call of `instr`, which no interrupt reaches
// (some hundred thousand gigabytes compared), within SQLite's allocation budget for a member.
constexpr char one_long_call[] = "instr(printf('%.*c', 10000000, 'a'), printf('%.*c', 4000000, 'a') || 'b')";

size_t code_points(std::string const& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
}

size_t open_descriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
        std::filesystem::directory_iterator()));
}

std::string file_text(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The test server's superuser login shared as "read", with a password that a reader must keep
// to itself, and a SQLite file beside it.
class MemberReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
        auto pg = testing::server_conn("pg", "postgres", static_cast<uint16_t>(std::stoi(port)));
        pg.ai = "read";
        auto lite = testing::db_conn("lite", "sqlite");
        lite.path = "app.db";
        lite.ai = "read";
        m_password = testing::unique_name("password-that-stays-on-the-pipe");
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { pg, lite },
            std::vector<std::pair<std::string, std::string>> { { "pg", m_password } });
        m_marker = testing::unique_name("reader");
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open((m_project->folder() / "app.db").c_str(), &file), SQLITE_OK);
        sqlite3_close(file);
    }

    Result<std::string> member(std::string const& conn, std::string const& text, CallEnd* call = nullptr)
    {
        return testing::member_query_answer(m_project->databases(), "p1", "dev", conn, text, call);
    }

    // How many of this test's statements the server runs now, whoever sent them.
    // The read itself, not the server's analysis of it into a temporary view that comes first.
    int running_on_server()
    {
        auto result = m_project->run("pg",
            "SELECT count(*) AS n FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND query LIKE '%" + m_marker
                + "%' AND query NOT LIKE '%CREATE TEMPORARY VIEW%'");
        return result.ok() ? std::stoi(result.value()["rows"][0][0].get<std::string>()) : -1;
    }

    // A first read leaves a started reader aside, which the next read takes: its process id.
    // The read's own reader exits once it has answered, and the spare starts then: both are
    // done when the spare's place is the only one held.
    std::string warm_spare()
    {
        auto first = member("pg", "SELECT 1 AS one");
        EXPECT_TRUE(first.ok()) << first.error().message;
        std::vector<std::string> children;
        EXPECT_TRUE(testing::eventually([&] {
            auto spare = spare_member_reader_pid();
            children = our_children();
            return spare && member_reader_places_held() == 1 && children == std::vector { std::to_string(*spare) };
        }));
        EXPECT_EQ(children.size(), 1u);
        return children.empty() ? "" : children.front();
    }

    std::string slow_read() const { return "SELECT pg_sleep(60), '" + m_marker + "' AS marker"; }

    std::unique_ptr<DbProject> m_project;
    std::string m_password;
    std::string m_marker;
};

// Whatever the server sends (a value, an error carrying it with its detail and context, a
// notice, a plan), the member gets a bounded text within the time limit and the margin, and
// this process's peak hardly moves.
TEST_F(MemberReader, HugeValuesErrorsNoticesAndPlansComeBackBounded)
{
    struct Case {
        std::string conn;
        std::string text;
    };
    std::vector<Case> cases {
        { "pg", "SELECT repeat('x', 100000000) AS a" },
        { "pg", "SELECT repeat('x', 100000000)::int AS n" },
        { "pg", "SELECT repeat('x', 100000000)::json AS j" },
        { "pg", "SELECT to_regtype(repeat('x', 100000000)) AS t" },
        { "pg", "EXPLAIN (VERBOSE) SELECT repeat('x', 100000000) AS a" },
        { "lite", "SELECT json_extract('{}', printf('%.*c', 8000000, 'x')) AS e" },
    };
    for (auto const& [conn, text] : cases) {
        SCOPED_TRACE(text);
        testing::PeakMemory peak;
        ASSERT_TRUE(peak.reset());
        auto started = Clock::now();
        auto result = member(conn, text);
        auto took = Clock::now() - started;
        auto answer = result.ok() ? *result : result.error().message;
        EXPECT_LE(code_points(answer), member_result_max_chars + 1) << answer.substr(0, 200);
        // The whole call is bounded by the limit and the margin in which the reader is killed.
        // The limit is the tests' long one, so a loaded machine's slow read still answers in
        // full, while a call that outlived its limit shows here.
        EXPECT_LT(took, current_member_query_time_limit() + 5s);
        EXPECT_LT(peak.rise_mib(), bound_mib);
    }
}

// An error that echoes what the member sent is cut like an answer: its first 30,000 characters
// and "…".
TEST_F(MemberReader, AnErrorIsCutLikeAnAnswer)
{
    for (auto const& [conn, text] : std::vector<std::pair<std::string, std::string>> {
             { "pg", "SELECT repeat('x', 100000)::int AS n" },
             { "lite", "SELECT json_extract('{}', printf('%.*c', 100000, 'x')) AS e" },
         }) {
        SCOPED_TRACE(text);
        auto result = member(conn, text);
        ASSERT_FALSE(result.ok());
        auto const& message = result.error().message;
        EXPECT_EQ(code_points(message), member_result_max_chars + 1) << message.substr(0, 200);
        EXPECT_TRUE(message.ends_with("xxx…")) << message.substr(message.size() - 100);
    }
}

// The memory limit holds in the reader itself: a value that would pass it ends in the members'
// memory text, and the reader's own peak stays within its limit.
TEST_F(MemberReader, AReaderThatReachesItsLimitAnswersTheMemoryText)
{
    auto reader = testing::limited_member_reader();
    if (!reader) {
        if (testing::test_servers_required())
            FAIL() << "no member reader built without sanitizers (VELMORA_TEST_LIMITED_MEMBER_READER)";
        GTEST_SKIP() << "no member reader built without sanitizers";
    }
    ASSERT_TRUE(std::filesystem::exists(*reader)) << *reader;
    testing::MemberReaderForTest limited(*reader);
    // The server takes its time to build and send 200 MB beside other work: the limit plays no
    // part here.
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
    // An error too large for the client's input buffer, and one that fits there but not in the
    // copy libpq makes of its text (which it then leaves empty).
    for (auto size : { "200000000", "40000000" }) {
        SCOPED_TRACE(size);
        auto result = member("pg", "SELECT repeat('x', " + std::string(size) + ")::int AS n");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, member_memory_text());
    }

    auto target = find_db_connection(m_project->databases(), "p1", "pg");
    ASSERT_TRUE(target.ok());
    MemberReadRequest request { .target = target.value(), .text = "SELECT repeat('x', 200000000) AS a",
        .access = DbAccess::ReadOnly, .time_limit = testing::patience, .max_chars = member_result_max_chars };
    auto outcome = run_in_member_reader(request, nullptr);
    ASSERT_TRUE(outcome.reader_peak_kib);
    EXPECT_LT(*outcome.reader_peak_kib * 1024, member_reader_memory_limit);
}

// A reader that dies mid-way leaves the mid-way text, no zombie and no descriptor, and its
// query does not go on running on the server.
TEST_F(MemberReader, AReaderKilledMidWayLeavesNothingBehind)
{
    // The connection's warm catalogue session, which the desktop keeps, opens before the count.
    ASSERT_TRUE(member("pg", "SELECT count(*) AS n FROM generate_series(1, 2)").ok());
    auto reader = warm_spare();
    auto descriptors = open_descriptors();
    auto answer = std::async(std::launch::async, [&] { return member("pg", slow_read()); });
    ASSERT_TRUE(testing::eventually([&] { return running_on_server() == 1; }));
    ASSERT_EQ(::kill(std::stoi(reader), SIGKILL), 0);
    auto result = answer.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, member_reader_failed_text());
    // Reaped: the one child left is the next spare, alive, holding what the killed one held.
    auto children = our_children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_NE(children.front(), reader);
    EXPECT_NE(stat_field(children.front(), 3), "Z");
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_TRUE(testing::eventually([&] { return running_on_server() == 0; }));
}

// The password reaches the reader on its input only: neither its command line nor its
// environment holds it.
TEST_F(MemberReader, ThePasswordIsNeitherInTheReadersArgumentsNorItsEnvironment)
{
    auto reader = warm_spare();
    CallEnd call;
    auto answer = std::async(std::launch::async, [&] { return member("pg", slow_read(), &call); });
    ASSERT_TRUE(testing::eventually([&] { return running_on_server() == 1; }));
    auto cmdline = file_text("/proc/" + reader + "/cmdline");
    auto environment = file_text("/proc/" + reader + "/environ");
    EXPECT_NE(cmdline.find("velmora-member-read"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find(m_password), std::string::npos);
    EXPECT_EQ(environment.find(m_password), std::string::npos);
    EXPECT_EQ(environment.find("VELMORA_"), std::string::npos);
    call.end();
    auto result = answer.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, cancelled_text);
}

// A reader starts with the variables its libraries read and nothing else of ours: no key or
// token of the desktop's, no setting that would change a member's session.
TEST_F(MemberReader, AReaderStartsWithTheListedVariablesOnly)
{
    std::vector<std::string> kept_back { "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY",
        "PGPASSWORD", "PGOPTIONS" };
    std::vector<std::unique_ptr<testing::ScopedEnv>> set;
    for (auto const& name : kept_back)
        set.push_back(std::make_unique<testing::ScopedEnv>(name.c_str(), testing::unique_name("secret-" + name)));
    auto zone = testing::unique_name("Zone");
    set.push_back(std::make_unique<testing::ScopedEnv>("TZ", zone));
    // The spare kept from before was started with another TZ, so this one is new.
    auto reader = warm_spare();
    auto environment = file_text("/proc/" + reader + "/environ");
    std::set<std::string> names;
    std::istringstream entries(environment);
    for (std::string entry; std::getline(entries, entry, '\0');)
        names.insert(entry.substr(0, entry.find('=')));
    for (auto const& name : kept_back)
        EXPECT_FALSE(names.contains(name)) << name;
    std::set<std::string> listed { "SSL_CERT_FILE", "SSL_CERT_DIR", "TZ", "TMPDIR", "SQLITE_TMPDIR", "LANG", "LANGUAGE",
        "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" };
    for (auto const& name : names)
        EXPECT_TRUE(listed.contains(name) || name.starts_with("LC_")) << name;
    // Every name is listed (PATH and HOME are not), and the listed ones keep their values.
    EXPECT_NE(environment.find("TZ=" + zone), std::string::npos);
    auto result = member("lite", "SELECT 1 AS one");
    EXPECT_TRUE(result.ok()) << result.error().message;
}

// A spare that another process stopped is not used: the read starts a reader of its own and
// answers, and the stopped one is killed and reaped.
TEST_F(MemberReader, AStoppedSpareIsNotUsed)
{
    auto reader = warm_spare();
    ASSERT_EQ(::kill(std::stoi(reader), SIGSTOP), 0);
    ASSERT_TRUE(testing::eventually([&] { return stat_field(reader, 3) == "T"; }));
    auto result = member("lite", "SELECT 1 AS one");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_NE(result->find(R"("rows":[[1]])"), std::string::npos) << *result;
    EXPECT_TRUE(gone(reader));
}

// A reader dies with the desktop that started it, even one busy inside a call that never looks
// at its input: the stand-in desktop is killed while its reader works.
TEST_F(MemberReader, AReaderDiesWithItsDesktop)
{
    SpawnOptions options;
    options.program = VELMORA_MEMBER_READER_HOLDER;
    options.args = { member_reader_program().string(), m_project->folder().string(),
        std::string("SELECT ") + one_long_call + " AS i" };
    auto holder = spawn(options);
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    auto holder_pid = std::to_string(holder.value().pid());
    std::vector<std::string> readers;
    ASSERT_TRUE(testing::eventually([&] {
        readers = children_of(holder_pid);
        return one_is_busy(readers);
    }));
    ASSERT_TRUE(holder.value().kill_and_wait().ok());
    // The read alone would run for minutes; the readers go at once.
    for (auto const& pid : readers)
        EXPECT_TRUE(testing::eventually([&] { return gone(pid); })) << pid;
}

// The owner's write on a SQLite file lands while a member's read sits inside one long SQLite
// call that no interrupt reaches: the reader that does not give way is killed, and the member
// is told its read ran out of time.
TEST_F(MemberReader, TheOwnersWriteLandsWhileAReaderSitsInOneLongCall)
{
    // Past the test's patience: a write that waited for the read to end would fail the test.
    auto limit = testing::patience + 60s;
    TimeLimitsForTests long_limit(limit, mongo_reply_time_limit);
    ASSERT_TRUE(m_project->run("lite", "CREATE TABLE t(x INTEGER)").ok());
    ASSERT_TRUE(m_project->run("lite", "INSERT INTO t VALUES (1)").ok());
    testing::SqliteReadLockProbe reading(m_project->folder() / "app.db");
    auto read = std::async(std::launch::async, [&] { return member("lite", std::string("SELECT ") + one_long_call + " AS i FROM t"); });
    // Inside its statement, holding the file (a sanitized reader's start alone takes half a
    // second of CPU), and inside the call.
    ASSERT_TRUE(testing::eventually([&] { return reading.held() && one_is_busy(our_children()); }));
    auto write = std::async(std::launch::async, [&] { return m_project->run("lite", "INSERT INTO t VALUES (2)"); });
    ASSERT_EQ(write.wait_for(testing::patience), std::future_status::ready);
    auto written = write.get();
    ASSERT_TRUE(written.ok()) << written.error().message;
    auto count = m_project->run("lite", "SELECT count(*) AS n FROM t", DbAccess::ReadOnly);
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value()["rows"][0][0], 2);
    auto result = read.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, time_limit_text(limit));
}

// Readers are capped across connections: twelve reads on three connections (four each, as
// many as each connection lets run), all held by a table lock on the server, run eight at once
// with no spare beside them; the other four wait their turn and answer once the lock goes.
TEST_F(MemberReader, ReadersAliveAtOnceAreCappedAcrossConnections)
{
    TimeLimitsForTests long_limit(testing::patience, mongo_reply_time_limit);
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_PG_PORT");
    std::vector<DbConn> conns;
    for (auto const& id : { "pg1", "pg2", "pg3" }) {
        auto conn = testing::server_conn(id, "postgres", static_cast<uint16_t>(std::stoi(port)));
        conn.ai = "read";
        conns.push_back(conn);
    }
    DbProject three(conns);
    auto table = "held_" + m_marker;
    ASSERT_TRUE(m_project->run("pg", "CREATE TABLE " + table + " (x int)").ok());
    std::unique_ptr<PGconn, decltype(&PQfinish)> owner(
        testing::connect_postgres(static_cast<uint16_t>(std::stoi(port))), &PQfinish);
    ASSERT_EQ(PQstatus(owner.get()), CONNECTION_OK) << PQerrorMessage(owner.get());
    auto exec = [&](std::string const& sql) {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(owner.get(), sql.c_str()), &PQclear);
        return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    };
    ASSERT_TRUE(exec("BEGIN"));
    ASSERT_TRUE(exec("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE"));

    // Readers are counted at every look while the reads queue, and as each read ends, when the
    // next ones and a spare start.
    size_t most = 0;
    auto count_readers = [&] { most = std::max(most, our_children().size()); };
    std::vector<std::future<Result<std::string>>> reads;
    for (auto const& conn : conns) {
        for (int i = 0; i < 4; ++i) {
            reads.push_back(std::async(std::launch::async, [&, id = conn.id] {
                return testing::member_query_answer(three.databases(), "p1", "dev", id, "SELECT count(*) AS n FROM " + table);
            }));
        }
    }
    auto waiting_on_lock = [&] {
        auto result = m_project->run("pg",
            "SELECT count(*) AS n FROM pg_locks WHERE NOT granted AND relation = '" + table + "'::regclass",
            DbAccess::ReadOnly);
        return result.ok() ? std::stoi(result.value()["rows"][0][0].get<std::string>()) : -1;
    };
    ASSERT_TRUE(testing::eventually([&] {
        count_readers();
        return waiting_on_lock() == int(member_readers_at_once);
    }));
    EXPECT_EQ(our_children().size(), member_readers_at_once);
    ASSERT_TRUE(exec("COMMIT"));
    for (auto& read : reads) {
        auto result = read.get();
        count_readers();
        EXPECT_TRUE(result.ok()) << result.error().message;
    }
    EXPECT_LE(most, member_readers_at_once);
    (void)m_project->run("pg", "DROP TABLE " + table);
}

} // namespace
} // namespace velmora
