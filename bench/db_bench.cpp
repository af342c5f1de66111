// Database access against each engine's own tools, on loopback servers and a local file:
//   - one query of 2000 rows x 20 columns turned into JSON text (connect, query, convert,
//     close), beside the engine's command-line client printing the same rows
//     (sqlite3 -json, psql, mariadb);
//   - connect and close, beside the bare client library doing only that.
// Every figure is the median of repeated runs, printed next to its anchor from the same run.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "db/query_result.h"
#include "db/run_sql_query.h"
#include "db_bench_support.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int runs = 25;
constexpr int columns = 20;
constexpr char const* query = "SELECT * FROM bench";

std::string env(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

double median_ms(std::function<void()> const& work)
{
    // The first call warms caches and the server's plan cache.
    return bench::median_time<std::milli>(runs, work);
}

void report(std::string const& what, double ours, std::string const& anchor, double theirs)
{
    std::printf("%-34s %9.2f ms   %-26s %9.2f ms   ratio %.2f\n", what.c_str(), ours, anchor.c_str(), theirs, ours / theirs);
}

// Column k of row i: an integer, a text or a decimal number in turn.
std::string column_list(std::string const& row, bool concat_function)
{
    std::string list;
    for (int k = 1; k <= columns; ++k) {
        if (k > 1)
            list += ", ";
        std::string number = std::to_string(k);
        if (k % 3 == 1)
            list.append(row).append(" * ").append(number);
        else if (k % 3 == 2 && concat_function)
            list.append("CONCAT('value ', ").append(row).append(", ' of c").append(number).append("')");
        else if (k % 3 == 2)
            list.append("'value ' || ").append(row).append(" || ' of c").append(number).append("'");
        else
            list.append(row).append(" * 0.25 + ").append(number);
        list.append(" AS c").append(number);
    }
    return list;
}

SqlConnection open_or_throw(DbTarget const& target)
{
    auto connection = open_sql_connection(target, DbAccess::ReadWrite);
    if (!connection.ok())
        throw std::runtime_error(target.conn.kind + ": " + connection.error().message);
    return std::move(connection).value();
}

void run_or_throw(DbTarget const& target, std::string const& text)
{
    auto connection = open_or_throw(target);
    auto result = run_sql_query(connection, text);
    if (!result.ok())
        throw std::runtime_error(target.conn.kind + ": " + result.error().message);
}

// Connect, query, convert to JSON text, close: what one query of the page costs.
size_t query_to_json(DbTarget const& target)
{
    auto connection = open_or_throw(target);
    auto result = run_sql_query(connection, query);
    if (!result.ok() || result->rows.size() != 2000)
        throw std::runtime_error(target.conn.kind + ": the bench table did not come back whole");
    return query_result_json(std::move(result).value()).dump().size();
}

DbTarget target(std::string kind)
{
    DbTarget target;
    target.conn.kind = std::move(kind);
    target.conn.host = "127.0.0.1";
    target.project_dir = "/";
    return target;
}

void bench_sqlite(std::filesystem::path const& folder)
{
    auto file = folder / "bench.db";
    sqlite3* setup = nullptr;
    sqlite3_open(file.c_str(), &setup);
    std::string create = "CREATE TABLE bench AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) SELECT "
        + column_list("i", false) + " FROM n";
    if (sqlite3_exec(setup, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(setup));
    sqlite3_close(setup);

    auto sqlite = target("sqlite");
    sqlite.conn.path = file.string();
    report("sqlite: 2000 x 20 to JSON", median_ms([&] { query_to_json(sqlite); }), "sqlite3 -json",
        median_ms([&] { bench::run_client("sqlite3", { "-json", file.string(), query }); }));
    report("sqlite: connect and close", median_ms([&] { open_or_throw(sqlite); }), "sqlite3_open_v2 + close",
        median_ms([&] {
            sqlite3* database = nullptr;
            sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_close(database);
        }));
}

void bench_postgres()
{
    std::string port = env("VELMORA_TEST_PG_PORT");
    auto postgres = target("postgres");
    postgres.conn.port = static_cast<uint16_t>(std::stoi(port));
    run_or_throw(postgres, "DROP TABLE IF EXISTS bench; CREATE TABLE bench AS SELECT " + column_list("i", false)
        + " FROM generate_series(1, 2000) i");

    report("postgres: 2000 x 20 to JSON", median_ms([&] { query_to_json(postgres); }), "psql -A",
        median_ms([&] { bench::run_client("psql", { "-X", "-A", "-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "postgres", "-c", query }); }));
    std::string conninfo = "host=127.0.0.1 port=" + port + " user=postgres sslmode=disable";
    report("postgres: connect and close", median_ms([&] { open_or_throw(postgres); }), "PQconnectdb + PQfinish",
        median_ms([&] { PQfinish(PQconnectdb(conninfo.c_str())); }));

    auto tls = postgres;
    tls.conn.port = static_cast<uint16_t>(std::stoi(env("VELMORA_TEST_PG_TLS_PORT")));
    tls.conn.tls = true;
    ::setenv("SSL_CERT_FILE", env("VELMORA_TEST_CA_FILE").c_str(), 1);
    std::string tls_conninfo = "host=127.0.0.1 port=" + std::to_string(tls.conn.port)
        + " user=postgres sslmode=verify-full sslrootcert=" + env("VELMORA_TEST_CA_FILE");
    report("postgres: TLS connect and close", median_ms([&] { open_or_throw(tls); }), "PQconnectdb verify-full",
        median_ms([&] { PQfinish(PQconnectdb(tls_conninfo.c_str())); }));
}

void bench_mariadb()
{
    std::string port = env("VELMORA_TEST_MARIADB_PORT");
    std::string user = env("VELMORA_TEST_MARIADB_USER");
    std::string password = env("VELMORA_TEST_MARIADB_PASSWORD");
    auto mariadb = target("mysql");
    mariadb.conn.port = static_cast<uint16_t>(std::stoi(port));
    mariadb.conn.user = user;
    mariadb.password = password;
    run_or_throw(mariadb, "CREATE DATABASE IF NOT EXISTS velmora_bench");
    mariadb.conn.database = "velmora_bench";
    run_or_throw(mariadb, "DROP TABLE IF EXISTS bench; CREATE TABLE bench AS SELECT " + column_list("seq", true)
        + " FROM seq_1_to_2000");

    report("mariadb: 2000 x 20 to JSON", median_ms([&] { query_to_json(mariadb); }), "mariadb -B",
        median_ms([&] {
            bench::run_client("mariadb", { "--no-defaults", "-B", "-h", "127.0.0.1", "-P", port, "-u", user, "-e", query, "velmora_bench" },
                { { "MYSQL_PWD", password } });
        }));
    report("mariadb: connect and close", median_ms([&] { open_or_throw(mariadb); }), "mysql_real_connect + close",
        median_ms([&] {
            MYSQL* mysql = mysql_init(nullptr);
            unsigned int protocol = MYSQL_PROTOCOL_TCP;
            mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
            mysql_real_connect(mysql, "127.0.0.1", user.c_str(), password.c_str(), "velmora_bench",
                static_cast<unsigned int>(std::stoi(port)), nullptr, 0);
            mysql_close(mysql);
        }));
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("db_bench", [] {
        auto folder = std::filesystem::temp_directory_path() / ("velmora-db-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::printf("%-34s %12s   %-26s %12s\n", "velmora", "median", "anchor", "median");
        velmora::bench_sqlite(folder);
        velmora::bench_postgres();
        velmora::bench_mariadb();
        std::filesystem::remove_all(folder);
    });
}
