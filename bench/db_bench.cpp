// Database access against each engine's own tools, on loopback servers and a local file:
//   - one query of 2000 rows x 20 columns turned into JSON text (connect, query, convert,
//     close), beside the engine's command-line client printing the same rows
//     (sqlite3 -json, psql, mariadb);
//   - connect and close, beside the bare client library doing only that.
// Every figure is the median of repeated runs, printed next to its anchor from the same run.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "db/query_answer.h"
#include "db/query_result.h"
#include "db/run_query.h"
#include "db/run_sql_query.h"
#include "db_bench_support.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstring>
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
    auto answer = run_query_on(target, query, DbAccess::ReadWrite);
    if (!answer.ok() || answer->text.find(R"("truncated":false})") == std::string::npos)
        throw std::runtime_error(target.conn.kind + ": the bench table did not come back whole");
    return answer->text.size();
}

// The same query on a connection that stays open: only the reading and the JSON.
size_t query_to_json_open(SqlConnection& connection)
{
    QueryAnswerWriter answer(AnswerBound::owner());
    if (!run_sql_query(connection, query, answer).ok())
        throw std::runtime_error("the bench query failed");
    auto text = answer.finish_answer();
    if (!text.ok())
        throw std::runtime_error(text.error().message);
    return text->text.size();
}

// What a small program on the bare client library writes for the same rows: the JSON text by
// hand, strings escaped as JSON needs and nothing more.
void bare_string(std::string& out, char const* bytes, size_t size)
{
    out.push_back('"');
    for (size_t i = 0; i < size; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '"' || byte == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(byte));
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out.append(escaped);
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    out.push_back('"');
}

void bare_head(std::string& out, int count, std::function<char const*(int)> const& name)
{
    out.append(R"({"columns":[)");
    for (int column = 0; column < count; ++column) {
        if (column > 0)
            out.push_back(',');
        char const* text = name(column);
        bare_string(out, text, std::strlen(text));
    }
    out.append(R"(],"rows":[)");
}

void bare_tail(std::string& out)
{
    out.append(R"(],"affected":null,"truncated":false})");
}

size_t bare_sqlite_json(sqlite3* database)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, query, -1, &statement, nullptr);
    int count = sqlite3_column_count(statement);
    std::string out;
    bare_head(out, count, [&](int column) { return sqlite3_column_name(statement, column); });
    for (int row = 0; sqlite3_step(statement) == SQLITE_ROW; ++row) {
        out.append(row > 0 ? ",[" : "[");
        for (int column = 0; column < count; ++column) {
            if (column > 0)
                out.push_back(',');
            char number[32];
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                out.append(number, std::to_chars(number, number + sizeof number, sqlite3_column_int64(statement, column)).ptr);
                break;
            case SQLITE_FLOAT:
                out.append(number, std::to_chars(number, number + sizeof number, sqlite3_column_double(statement, column)).ptr);
                break;
            case SQLITE_TEXT:
                bare_string(out, reinterpret_cast<char const*>(sqlite3_column_text(statement, column)),
                    static_cast<size_t>(sqlite3_column_bytes(statement, column)));
                break;
            default:
                out.append("null");
            }
        }
        out.push_back(']');
    }
    sqlite3_finalize(statement);
    bare_tail(out);
    return out.size();
}

size_t bare_postgres_json(PGconn* connection)
{
    PGresult* result = PQexec(connection, query);
    int count = PQnfields(result);
    std::string out;
    bare_head(out, count, [&](int column) { return PQfname(result, column); });
    for (int row = 0; row < PQntuples(result); ++row) {
        out.append(row > 0 ? ",[" : "[");
        for (int column = 0; column < count; ++column) {
            if (column > 0)
                out.push_back(',');
            if (PQgetisnull(result, row, column))
                out.append("null");
            else
                bare_string(out, PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
        }
        out.push_back(']');
    }
    PQclear(result);
    bare_tail(out);
    return out.size();
}

size_t bare_mariadb_json(MYSQL* mysql)
{
    mysql_real_query(mysql, query, std::strlen(query));
    MYSQL_RES* result = mysql_use_result(mysql);
    unsigned int count = mysql_num_fields(result);
    MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::string out;
    bare_head(out, static_cast<int>(count), [&](int column) { return fields[column].name; });
    int row_number = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        out.append(row_number++ > 0 ? ",[" : "[");
        for (unsigned int column = 0; column < count; ++column) {
            if (column > 0)
                out.push_back(',');
            if (!row[column])
                out.append("null");
            else
                bare_string(out, row[column], lengths[column]);
        }
        out.push_back(']');
    }
    mysql_free_result(result);
    bare_tail(out);
    return out.size();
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
    {
        auto connection = open_or_throw(sqlite);
        sqlite3* bare = nullptr;
        sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr);
        report("sqlite: open, 2000 x 20 to JSON", median_ms([&] { query_to_json_open(connection); }), "bare libsqlite3",
            median_ms([&] { bare_sqlite_json(bare); }));
        report("sqlite: 2000 x 20 to JSON", median_ms([&] { query_to_json(sqlite); }), "bare libsqlite3 + open",
            median_ms([&] {
                sqlite3* database = nullptr;
                sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr);
                bare_sqlite_json(database);
                sqlite3_close(database);
            }));
        sqlite3_close(bare);
    }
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
    {
        auto connection = open_or_throw(postgres);
        PGconn* bare = PQconnectdb(conninfo.c_str());
        report("postgres: open, 2000 x 20 to JSON", median_ms([&] { query_to_json_open(connection); }), "bare libpq",
            median_ms([&] { bare_postgres_json(bare); }));
        report("postgres: 2000 x 20 to JSON", median_ms([&] { query_to_json(postgres); }), "bare libpq + connect",
            median_ms([&] {
                PGconn* fresh = PQconnectdb(conninfo.c_str());
                bare_postgres_json(fresh);
                PQfinish(fresh);
            }));
        PQfinish(bare);
    }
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
    auto bare_connect = [&] {
        MYSQL* mysql = mysql_init(nullptr);
        unsigned int protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
        mysql_real_connect(mysql, "127.0.0.1", user.c_str(), password.c_str(), "velmora_bench",
            static_cast<unsigned int>(std::stoi(port)), nullptr, 0);
        return mysql;
    };
    {
        auto connection = open_or_throw(mariadb);
        MYSQL* bare = bare_connect();
        report("mariadb: open, 2000 x 20 to JSON", median_ms([&] { query_to_json_open(connection); }), "bare libmariadb",
            median_ms([&] { bare_mariadb_json(bare); }));
        report("mariadb: 2000 x 20 to JSON", median_ms([&] { query_to_json(mariadb); }), "bare libmariadb + connect",
            median_ms([&] {
                MYSQL* fresh = bare_connect();
                bare_mariadb_json(fresh);
                mysql_close(fresh);
            }));
        mysql_close(bare);
    }
    report("mariadb: connect and close", median_ms([&] { open_or_throw(mariadb); }), "mysql_real_connect + close",
        median_ms([&] { mysql_close(bare_connect()); }));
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
