// How far one member's hostile SQL read raises the application's memory, per SQL engine, beside
// the bound it must stay within (32 MB for one query, 128 MB for four at once), from one run:
//   - SQLite: two 400 MB blobs;
//   - PostgreSQL (the superuser login shared as "read"): two 400 MB texts;
//   - MariaDB with the server's max_allowed_packet raised to 1 GB: two 400 MB texts.
// The figure is the peak resident memory (VmHWM) above what the process held just before the
// read, the peak reset through /proc/self/clear_refs. Each read runs as a member's query does
// (member_db_query: the share check, the read-only connection narrowed to reading, the members'
// time limit, the answer cut at 30,000 characters). Four at once run on four threads against
// one connection, the most the members' gate lets in together. The members' time limit is
// lengthened for the run: a server on a busy machine may take longer than 10 seconds to build
// 800 MB, and a read stopped before any row arrives would show nothing.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "base/text.h"
#include "config/views.h"
#include "db/members/member_db_query.h"
#include "db/query_time_limits.h"
#include "db/run_query.h"
#include "db/server_conn.h"
#include "db/work_limits.h"
#include "db_bench_support.h"
#include "lib/core_app.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

std::string need(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

size_t peak_bytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// The peak rise while `work` runs, in MB.
double peak_rise_mb(std::function<void()> const& work)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    size_t before = peak_bytes();
    work();
    return static_cast<double>(peak_bytes() - before) / (1 << 20);
}

struct Engine {
    std::string conn;
    std::string text;
};

// What the member received, shortened for the report.
std::string gist(Result<std::string> const& answer)
{
    return truncate_chars(answer.ok() ? *answer : "refused: " + answer.error().message, 70);
}

void bench_engine(AppState& state, Engine const& engine)
{
    Result<std::string> one = make_error("not run");
    double single = peak_rise_mb([&] { one = member_db_query(state, "p1", "bench", engine.conn, engine.text); });
    std::vector<Result<std::string>> answers(member_queries_per_connection, make_error("not run"));
    double four = peak_rise_mb([&] {
        std::vector<std::thread> threads;
        for (size_t index = 0; index < answers.size(); ++index)
            threads.emplace_back([&, index] { answers[index] = member_db_query(state, "p1", "bench", engine.conn, engine.text); });
        for (auto& thread : threads)
            thread.join();
    });
    double bound = static_cast<double>(member_read_memory_bound) / (1 << 20);
    std::printf("%-9s one read   %7.1f MB above idle   bound %5.0f MB   answer: %s\n", engine.conn.c_str(), single, bound,
        gist(one).c_str());
    std::printf("%-9s four reads %7.1f MB above idle   bound %5.0f MB   answer: %s\n", engine.conn.c_str(), four,
        bound * 4, gist(answers.back()).c_str());
}

void run()
{
    auto pg_port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_PG_PORT")));
    auto my_port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_MARIADB_PORT")));
    auto my_user = need("VELMORA_TEST_MARIADB_USER");
    auto my_password = need("VELMORA_TEST_MARIADB_PASSWORD");

    testing::CoreApp core;
    auto file = core.data_dir() / "member.db";
    sqlite3* database = nullptr;
    sqlite3_open(file.c_str(), &database);
    sqlite3_close(database);

    DbConn sqlite;
    sqlite.id = sqlite.name = "sqlite";
    sqlite.kind = "sqlite";
    sqlite.path = file.string();
    auto postgres = testing::server_conn("postgres", "postgres", pg_port, "postgres", "postgres");
    auto mariadb = testing::server_conn("mariadb", "mysql", my_port, "", my_user);
    auto owner_mariadb = testing::server_conn("owner", "mysql", my_port, "", my_user);
    for (auto* conn : { &sqlite, &postgres, &mariadb })
        conn->ai = "read";
    Team team;
    team.id = "p1";
    team.cwd = core.data_dir().string();
    team.dbs = { sqlite, postgres, mariadb, owner_mariadb };
    Config config;
    config.teams.push_back(team);
    core.write(core.data_dir() / "config.json", config_to_json(config).dump());
    core.write(core.data_dir() / "secrets.json", Json { { "mariadb", my_password }, { "owner", my_password } }.dump());
    core.start();
    auto state = core.state();

    // The owner lets MariaDB send rows of up to 1 GB; sessions opened from now on take it.
    DbTarget owner { .conn = owner_mariadb, .password = my_password, .project_dir = "/" };
    auto owner_run = [&](std::string const& text) {
        auto answer = run_query(owner, text, DbAccess::ReadWrite);
        if (!answer.ok())
            throw std::runtime_error(text + ": " + answer.error().message);
        return Json::parse(answer->text);
    };
    auto packet = owner_run("SELECT @@GLOBAL.max_allowed_packet")["rows"][0][0].get<std::string>();
    owner_run("SET GLOBAL max_allowed_packet = 1073741824");

    TimeLimitsForTests long_limit(std::chrono::minutes(5), mongo_reply_time_limit);
    std::printf("Peak resident memory (VmHWM) above idle for one member's hostile read and for four at once\n\n");
    bench_engine(*state, { "sqlite", "SELECT randomblob(400000000) AS a, randomblob(400000000) AS b" });
    bench_engine(*state, { "postgres", "SELECT repeat('x', 400000000) AS a, repeat('y', 400000000) AS b" });
    bench_engine(*state, { "mariadb", "SELECT REPEAT('x', 400000000) AS a, REPEAT('y', 400000000) AS b" });
    owner_run("SET GLOBAL max_allowed_packet = " + packet);
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("member_memory_bench", velmora::run);
}
