#include "db/find_db_connection.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_child.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/work_limits.h"
#include "db_project.h"
#include "member_reader/memory_limit.h"
#include "peak_memory.h"
#include "server_conn.h"
#include "support/member_reader_for_tests.h"
#include "support/patience.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <future>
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
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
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
        return member_db_query(m_project->databases(), "p1", "dev", conn, text, call);
    }

    // How many of this test's statements the server runs now, whoever sent them.
    int running_on_server()
    {
        auto result = m_project->run("pg",
            "SELECT count(*) AS n FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND query LIKE '%" + m_marker + "%'");
        return result.ok() ? std::stoi(result.value()["rows"][0][0].get<std::string>()) : -1;
    }

    // A first read leaves a started reader aside, which the next read takes: its process id.
    std::string warm_spare()
    {
        auto first = member("pg", "SELECT 1 AS one");
        EXPECT_TRUE(first.ok()) << first.error().message;
        auto children = our_children();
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
        EXPECT_LT(took, member_query_time_limit + 5s);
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
    auto result = member("pg", "SELECT repeat('x', 200000000)::int AS n");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, member_memory_text());

    auto target = find_db_connection(m_project->databases(), "p1", "pg");
    ASSERT_TRUE(target.ok());
    MemberReadRequest request { .target = target.value(), .text = "SELECT repeat('x', 200000000) AS a",
        .access = DbAccess::ReadOnly, .time_limit = member_query_time_limit, .max_chars = member_result_max_chars };
    auto outcome = run_in_member_reader(request, nullptr);
    ASSERT_TRUE(outcome.reader_peak_kib);
    EXPECT_LT(*outcome.reader_peak_kib * 1024, member_reader_memory_limit);
}

// A reader that dies mid-way leaves the mid-way text, no zombie and no descriptor, and its
// query does not go on running on the server.
TEST_F(MemberReader, AReaderKilledMidWayLeavesNothingBehind)
{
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

} // namespace
} // namespace velmora
