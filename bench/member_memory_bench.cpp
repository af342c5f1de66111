// What one member's hostile SQL read costs, per SQL engine, from one run: the desktop process's
// peak rise beside its bound (32 MB for one query, 128 MB for four at once) and the member
// reader's own peak beside the kernel limit it runs under, with the time and what the member
// received. The reads:
//   - SQLite: two 400 MB blobs; `json_extract` with an 8 MB path; a 30 MB comment, refused at
//     256 KiB before anything reads it (its rise is near zero);
//   - PostgreSQL (the superuser login shared as "read"): two 400 MB texts; a 100 MB text cast to
//     int, cast to json and looked up as a type name, whose errors echo the text; the verbose plan
//     of a 100 MB text;
//   - MariaDB with the server's max_allowed_packet raised to 1 GB: two 400 MB texts.
// The desktop's figure is the peak resident memory (VmHWM) above what the process held just
// before, the peak reset through /proc/self/clear_refs; the reader's is the VmHWM it reports
// with its answer (resident, so its loaded libraries count too), beside its RLIMIT_DATA. Each
// read runs as a member's query does (member_db_query: the share check, the reader process, the
// read-only connection narrowed to reading, the answer cut at 30,000 characters). Four at once
// run on four threads against one connection, the most the members' gate lets in together. The
// members' time limit is lengthened for these reads: a server on a busy machine may take longer
// than 10 seconds to build 800 MB, and a read stopped before any row arrives would show nothing.
//
// Then a member's SELECT 1 per engine end to end through member_db_query and its reader, beside
// the same read in this process as members' reads ran before they had a reader (`run_query_cut`
// with the members' bounds), timed in turn; and the reader step alone (`run_in_member_reader`),
// which leaves out the share check and the classification that the in-process figure lacks.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "bridge/app_state_db_host.h"
#include "config/views.h"
#include "db/members/member_db_query.h"
#include "db/query_time_limits.h"
#include "db/run_query.h"
#include "db/server_conn.h"
#include "db/work_limits.h"
#include "db_bench_support.h"
#include "lib/core_app.h"
#include "member_read_figures.h"
#include "member_round_trip.h"

#include <cstdio>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

constexpr int round_trip_runs = 41;

std::string need(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

struct Read {
    std::string what;
    std::string conn;
    std::string text;
};

void bench_read(DbHost& databases, Read const& read)
{
    double const bound_mib = double(member_read_memory_bound) / (1 << 20);
    auto one = bench::measure_member_reads(1, [&] { return bench::received(member_db_query(databases, "p1", "bench", read.conn, read.text)); });
    bench::print_member_read(read.what + ", one", one, bound_mib);
    auto four = bench::measure_member_reads(1, [&] {
        std::vector<std::string> answers(member_queries_per_connection);
        std::vector<std::thread> threads;
        for (size_t index = 0; index < answers.size(); ++index)
            threads.emplace_back([&, index] { answers[index] = bench::received(member_db_query(databases, "p1", "bench", read.conn, read.text)); });
        for (auto& thread : threads)
            thread.join();
        return answers.back();
    });
    bench::print_member_read(read.what + ", four at once", four, bound_mib * member_queries_per_connection);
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
    AppStateDbHost databases(*state);

    std::printf("A member's SELECT 1 end to end, median of %d runs each\n\n", round_trip_runs);
    for (char const* conn : { "sqlite", "postgres", "mariadb" })
        bench::print_member_round_trip(databases, conn, "SELECT 1", round_trip_runs);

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

    std::string const long_comment = "SELECT 1 AS a /*" + std::string(30'000'000, 'c') + "*/";
    std::vector<Read> const reads {
        { "sqlite: two 400 MB blobs", "sqlite", "SELECT randomblob(400000000) AS a, randomblob(400000000) AS b" },
        { "postgres: two 400 MB texts", "postgres", "SELECT repeat('x', 400000000) AS a, repeat('y', 400000000) AS b" },
        { "mariadb: two 400 MB texts", "mariadb", "SELECT REPEAT('x', 400000000) AS a, REPEAT('y', 400000000) AS b" },
        { "postgres: 100 MB text cast to int", "postgres", "SELECT repeat('x', 100000000)::int AS n" },
        { "postgres: 100 MB text cast to json", "postgres", "SELECT repeat('x', 100000000)::json AS j" },
        { "postgres: to_regtype of a 100 MB text", "postgres", "SELECT to_regtype(repeat('x', 100000000)) AS t" },
        { "postgres: EXPLAIN VERBOSE of a 100 MB text", "postgres", "EXPLAIN (VERBOSE) SELECT repeat('x', 100000000) AS a" },
        { "sqlite: json_extract with an 8 MB path", "sqlite", "SELECT json_extract('{}', printf('%.*c', 8000000, 'x'))" },
        { "sqlite: SELECT 1 with a 30 MB comment", "sqlite", long_comment },
    };

    TimeLimitsForTests long_limit(std::chrono::minutes(5), mongo_reply_time_limit);
    std::printf("\nOne member's hostile read and four at once: the desktop's peak rise (VmHWM above idle) beside its\n"
                "bound, the largest reader's peak (VmHWM, resident) beside its kernel limit (and how many answered)\n\n");
    for (auto const& read : reads)
        bench_read(databases, read);
    owner_run("SET GLOBAL max_allowed_packet = " + packet);
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("member_memory_bench", velmora::run);
}
