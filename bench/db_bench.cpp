// One query of 2000 rows x 20 columns turned into the JSON text the page receives, per SQL
// engine (SQLite file, MariaDB and PostgreSQL on loopback), from one run:
//   - ours beside the bare client library (libsqlite3, libmariadb, libpq) doing the same query
//     and writing the same JSON text by hand in this process: on a connection already open, and
//     with connect and close included;
//   - the whole `db_exec` as the page calls it, connect included: the real application started
//     as a process without a display, the command sent to its page host and the answer read from
//     the page's stream, less one round trip of a trivial command measured in the same run;
//     beside the bare library with connect, and the in-process figure with connect;
//   - labelled apart, for scale only: the engine's command-line tool started as a process and
//     printing the same rows (sqlite3 -json, mariadb -B, the psql binary).
// Every figure is the median of runs taken in turn with its anchor.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "bare_json.h"
#include "base/fs.h"
#include "config/views.h"
#include "db/query_answer.h"
#include "db/query_result.h"
#include "db/run_query.h"
#include "db/sql/run_sql_query.h"
#include "db/server_conn.h"
#include "db_bench_support.h"
#include "page_host_caller.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Every timed figure is the median of these 25 runs.
constexpr int runs = 25;
constexpr int columns = 20;
// This is also the cap on rows that each bare writer keeps. It equals the 2000 rows the setup puts
// in each table.
constexpr size_t rows = 2000;
constexpr char const* query = "SELECT * FROM bench";
constexpr char const* psql_binary = "/usr/lib/postgresql/15/bin/psql";

// Throws with the file layer's error message, so a setup failure stops the run.
void write_text(std::filesystem::path const& path, std::string const& text)
{
    if (auto written = write_file_atomic(path, text, 0600); !written.ok())
        throw std::runtime_error(written.error().message);
}

std::string env(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

// The printed ratio is `figures.ratio`, the median of each pair's ratio, so it can differ from
// ours divided by anchor.
void report(std::string const& what, bench::PairedTimes const& figures, std::string const& anchor)
{
    std::printf("%-44s %9.2f ms   %-34s %9.2f ms   ratio %.2f\n", what.c_str(), figures.ours, anchor.c_str(), figures.anchor,
        figures.ratio);
}

// Adds the round trip already subtracted from `ours` and the in-process figure with connect, for
// comparison on the same line.
void report_whole(std::string const& what, bench::WholeCommandTimes const& figures, std::string const& anchor, double in_process)
{
    std::printf("%-44s %9.2f ms   %-34s %9.2f ms   ratio %.2f   (round trip %.2f ms taken off; in process %.2f ms)\n", what.c_str(),
        figures.ours, anchor.c_str(), figures.anchor, figures.ratio, figures.round_trip, in_process);
}

// The divisor is the bare library's figure on an open connection. A tool taking 30 ms against a
// bare 3 ms prints 10.00 x.
void report_apart(std::string const& what, double figure, double bare)
{
    std::printf("  apart: %-54s %9.2f ms   %.2f x the bare library on an open connection\n", what.c_str(), figure, figure / bare);
}

// Column k of row i: an integer, a text or a decimal number in turn.
std::string column_list(std::string const& row, bool concat_function)
{
    // Builds the 20 select expressions from a row expression. For row 4 this gives c1 = 4, c2 =
    // 'value 4 of c2', c3 = 4 * 0.25 + 3 = 4.0, after which the cycle repeats.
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
        // Aliasing every expression as c1…c20 gives every engine the same column names, so the
        // JSON headers match byte for byte.
        list.append(" AS c").append(number);
    }
    return list;
}

SqlConnection open_or_throw(DbTarget const& target)
{
    // ReadWrite access is needed because setup and cleanup run DDL through these connections.
    auto connection = open_sql_connection(target, DbAccess::ReadWrite);
    if (!connection.ok())
        throw std::runtime_error(target.conn.kind.text() + ": " + connection.error().message);
    return std::move(connection).value();
}

void run_or_throw(DbTarget const& target, std::string const& text)
{
    // Opens a fresh connection for every statement it runs.
    auto connection = open_or_throw(target);
    auto result = run_sql_query(connection, text);
    if (!result.ok())
        throw std::runtime_error(target.conn.kind.text() + ": " + result.error().message);
}

// Our query and the answer's JSON text on an open connection.
size_t ours_to_json(SqlConnection& connection)
{
    QueryAnswerWriter answer(AnswerBound::owner());
    // The query streams into the answer writer under the owner's bound, not into an intermediate
    // result.
    if (!run_sql_query(connection, query, answer).ok())
        throw std::runtime_error("the bench query failed");
    auto text = answer.finish_answer();
    // If the answer does not end with "truncated":false, it did not hold the whole table, and the
    // size comparison would not be like for like.
    if (!text.ok() || !text->text.ends_with(R"("truncated":false})"))
        throw std::runtime_error("the bench table did not come back whole");
    // Only the size is returned, which same_size compares with the bare writer's output.
    return text->text.size();
}

// Connect, query, answer text, close: what `db_exec` does after finding the connection.
size_t ours_with_connect(DbTarget const& target)
{
    // run_query opens and closes its own connection on each call, which is what makes this the
    // with-connect figure.
    auto answer = run_query(target, query, DbAccess::ReadWrite);
    if (!answer.ok())
        throw std::runtime_error(target.conn.kind.text() + ": " + answer.error().message);
    return answer->text.size();
}

// What every bare writer ends its answer with: {"columns":[...],"rows":[...] and this.
constexpr char const* answer_end = "],\"affected\":null,\"truncated\":false}";

// Writes everything up to `"rows":[`. Each bare writer then appends its rows and answer_end,
// giving `{"columns":[...],"rows":[...],"affected":null,"truncated":false}`.
void begin_answer(std::string& out, std::vector<std::string_view> const& names)
{
    out += "{\"columns\":[";
    for (size_t at = 0; at < names.size(); ++at) {
        if (at)
            out += ',';
        bench::append_json_string(out, names[at]);
    }
    out += "],\"rows\":[";
}

size_t sqlite_to_json(sqlite3* database)
{
    sqlite3_stmt* statement = nullptr;
    // A length of -1 makes SQLite read the query up to its terminating NUL.
    if (sqlite3_prepare_v2(database, query, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(database));
    int count = sqlite3_column_count(statement);
    std::vector<std::string_view> names;
    for (int at = 0; at < count; ++at)
        names.emplace_back(sqlite3_column_name(statement, at));
    std::string out;
    begin_answer(out, names);
    size_t kept = 0;
    // Stops at the last row or after `rows` rows are kept. With the 2000-row table every row is
    // kept.
    for (int step; (step = sqlite3_step(statement)) == SQLITE_ROW && kept < rows; ++kept) {
        // A comma goes before every row except the first.
        out += kept ? ",[" : "[";
        for (int at = 0; at < count; ++at) {
            if (at)
                out += ',';
            // Dispatches on each value's storage class, so integers and reals are written as JSON
            // numbers and text as JSON strings.
            switch (sqlite3_column_type(statement, at)) {
            case SQLITE_INTEGER: bench::append_json_integer(out, sqlite3_column_int64(statement, at)); break;
            case SQLITE_FLOAT: bench::append_json_double(out, sqlite3_column_double(statement, at)); break;
            case SQLITE_TEXT:
                bench::append_json_string(out, { reinterpret_cast<char const*>(sqlite3_column_text(statement, at)),
                                                   static_cast<size_t>(sqlite3_column_bytes(statement, at)) });
                break;
            // Blobs become a placeholder that carries only their byte count.
            case SQLITE_BLOB: out += "\"<blob " + std::to_string(sqlite3_column_bytes(statement, at)) + " bytes>\""; break;
            default: out += "null";
            }
        }
        out += ']';
    }
    sqlite3_finalize(statement);
    out += answer_end;
    return out.size();
}

size_t mariadb_to_json(MYSQL* mysql)
{
    if (mysql_real_query(mysql, query, std::strlen(query)) != 0)
        throw std::runtime_error(mysql_error(mysql));
    // mysql_use_result streams rows from the server instead of buffering the whole result in the
    // client.
    MYSQL_RES* result = mysql_use_result(mysql);
    if (!result)
        throw std::runtime_error(mysql_error(mysql));
    unsigned int count = mysql_num_fields(result);
    MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<std::string_view> names;
    for (unsigned int at = 0; at < count; ++at)
        names.emplace_back(fields[at].name, fields[at].name_length);
    std::string out;
    begin_answer(out, names);
    size_t kept = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // Rows past the cap are still fetched and dropped, because a streamed result must be read
        // to its end before the connection can run another query.
        if (kept++ >= rows)
            continue;
        unsigned long* lengths = mysql_fetch_lengths(result);
        // `kept` has already been incremented here, so the first row sees 1 and gets no leading
        // comma.
        out += kept > 1 ? ",[" : "[";
        for (unsigned int at = 0; at < count; ++at) {
            if (at)
                out += ',';
            // The cell takes its length from the fetched lengths, not from a NUL search, so
            // embedded zero bytes are kept.
            std::string_view cell(row[at] ? row[at] : "", lengths[at]);
            if (!row[at])
                out += "null";
            else if (bench::valid_utf8(cell))
                bench::append_json_string(out, cell);
            else
                out += "\"<binary " + std::to_string(cell.size()) + " bytes>\"";
        }
        out += ']';
    }
    mysql_free_result(result);
    out += answer_end;
    return out.size();
}

size_t postgres_to_json(PGconn* connection)
{
    // PQexec returns the whole result held in client memory.
    PGresult* result = PQexec(connection, query);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        throw std::runtime_error(PQerrorMessage(connection));
    int count = PQnfields(result);
    std::vector<std::string_view> names;
    for (int at = 0; at < count; ++at)
        names.emplace_back(PQfname(result, at));
    std::string out;
    begin_answer(out, names);
    // Caps the rows written at `rows`. The table holds exactly 2000, so nothing is dropped.
    int total = std::min(PQntuples(result), static_cast<int>(rows));
    for (int row = 0; row < total; ++row) {
        out += row ? ",[" : "[";
        for (int at = 0; at < count; ++at) {
            if (at)
                out += ',';
            if (PQgetisnull(result, row, at))
                out += "null";
            else
                bench::append_json_string(out, { PQgetvalue(result, row, at), static_cast<size_t>(PQgetlength(result, row, at)) });
        }
        out += ']';
    }
    PQclear(result);
    out += answer_end;
    return out.size();
}

// The same answer from ours and from the bare library, or the comparison is void.
void same_size(char const* engine, size_t ours, size_t bare)
{
    // Only byte counts are compared, so two answers of equal size with different contents would
    // pass.
    if (ours != bare)
        throw std::runtime_error(std::string(engine) + ": our JSON has " + std::to_string(ours) + " bytes, the bare one " + std::to_string(bare));
}

// One engine's figures. `bare_open` returns a connection `bare_json` writes from and `bare_close` closes.
struct Engine {
    std::string name;
    DbTarget target;
    // Returns the connection as void*, so one Engine type can hold any library's handle. bare_json
    // and bare_close cast it back.
    std::function<void*()> bare_open;
    std::function<size_t(void*)> bare_json;
    std::function<void(void*)> bare_close;
    // Runs the engine's command-line client, which is timed apart and for scale only.
    std::function<void()> tool;
    std::string tool_label;
};

// The whole command through the page host: `round_trip` a trivial command, `whole` the
// engine's db_exec returning the bytes of its answer's value.
struct PageHostCommand {
    // A trivial command through the page host, whose time is taken off the whole command's figure.
    std::function<void()> round_trip;
    // Returns the byte count of the answer's value.
    std::function<size_t()> whole;
};

// Checks both sizes first, then times ours against the bare library on open connections, then both
// with connect, then the page-host command, then the tool.
void bench_engine(Engine const& engine, PageHostCommand const& page)
{
    auto ours = open_or_throw(engine.target);
    void* bare = engine.bare_open();
    size_t const bare_size = engine.bare_json(bare);
    // Both size checks run before any timing, so a mismatch stops the run before a figure is
    // printed.
    same_size(engine.name.c_str(), ours_to_json(ours), bare_size);
    same_size(engine.name.c_str(), page.whole(), bare_size);
    // Ours and the bare writer run in turn for each of the 25 runs, each on its own already-open
    // connection.
    auto open_figures = bench::paired_median_times<std::milli>(runs, [&] { ours_to_json(ours); }, [&] { engine.bare_json(bare); });
    report(engine.name + ": 2000 x 20 to JSON, open connection", open_figures, "bare library, same JSON");
    // The bare connection is closed before the with-connect figures, while ours stays open until
    // the function returns.
    engine.bare_close(bare);

    auto bare_with_connect = [&] {
        void* connection = engine.bare_open();
        engine.bare_json(connection);
        engine.bare_close(connection);
    };
    // The lambdas open and close a connection on every run, so the connect cost is inside each
    // figure.
    auto in_process = bench::paired_median_times<std::milli>(runs, [&] { ours_with_connect(engine.target); }, bare_with_connect);
    report(engine.name + ": 2000 x 20 to JSON, with connect", in_process, "bare library, same JSON");
    // The page-host command is timed against the bare library with connect; `in_process.ours` is
    // printed beside it for comparison.
    report_whole(engine.name + ": db_exec through the page host", bench::whole_command_times<std::milli>(runs, page.round_trip, [&] { page.whole(); },
        bare_with_connect), "bare library, with connect", in_process.ours);
    // Scaled against the bare library on an open connection, the fastest bare figure.
    report_apart(engine.tool_label + " as a process", bench::median_time<std::milli>(runs, engine.tool), open_figures.anchor);
}

// Every server target connects over loopback. The project directory is set to "/".
DbTarget target(std::string kind)
{
    DbTarget target;
    target.conn.kind = std::move(kind);
    target.conn.host = "127.0.0.1";
    target.project_dir = "/";
    return target;
}

void run()
{
    // The process id in the folder name keeps runs that happen at the same time apart.
    auto folder = std::filesystem::temp_directory_path() / ("velmora-db-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto file = folder / "bench.db";
    auto const pg_port = env("VELMORA_TEST_PG_PORT");
    auto const my_port = env("VELMORA_TEST_MARIADB_PORT");
    auto const my_user = env("VELMORA_TEST_MARIADB_USER");
    auto const my_password = env("VELMORA_TEST_MARIADB_PASSWORD");

    sqlite3* setup = nullptr;
    sqlite3_open(file.c_str(), &setup);
    // The recursive CTE counts 1 to 2000, one row per value of i.
    std::string create = "CREATE TABLE bench AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) SELECT "
        + column_list("i", false) + " FROM n";
    if (sqlite3_exec(setup, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(setup));
    sqlite3_close(setup);
    auto sqlite = target("sqlite");
    sqlite.conn.path = file.string();

    auto postgres = target("postgres");
    postgres.conn.port = static_cast<uint16_t>(std::stoi(pg_port));
    // The table is dropped first, so a run after an aborted one starts from a fresh table.
    run_or_throw(postgres, "DROP TABLE IF EXISTS bench; CREATE TABLE bench AS SELECT " + column_list("i", false) + " FROM generate_series(1, 2000) i");

    auto mariadb = target("mysql");
    mariadb.conn.port = static_cast<uint16_t>(std::stoi(my_port));
    mariadb.conn.user = my_user;
    mariadb.password = my_password;
    // The first connection has no database set, so the database is created before `conn.database`
    // names it.
    run_or_throw(mariadb, "CREATE DATABASE IF NOT EXISTS velmora_bench");
    mariadb.conn.database = "velmora_bench";
    // seq_1_to_2000 is MariaDB's sequence engine table of 2000 rows. CONCAT is selected because
    // `||` would not concatenate there.
    run_or_throw(mariadb, "DROP TABLE IF EXISTS bench; CREATE TABLE bench AS SELECT " + column_list("seq", true) + " FROM seq_1_to_2000");

    // The application, for the whole command as the page calls it.
    auto data_dir = folder / "data";
    std::filesystem::create_directories(data_dir);
    DbConn file_conn;
    // Both the id and the name are "sqlite". The ids of the three connections are the `conn`
    // values the page commands pass.
    file_conn.id = file_conn.name = "sqlite";
    file_conn.kind = "sqlite";
    file_conn.path = file.string();
    Team team;
    team.id = "p1";
    team.cwd = folder.string();
    // The team holds three connections with ids "sqlite", "mysql" and "postgres", matching the
    // `page(...)` calls below.
    team.dbs = { file_conn, testing::server_conn("mysql", "mysql", mariadb.conn.port, "velmora_bench", my_user),
        testing::server_conn("postgres", "postgres", postgres.conn.port, "postgres", "postgres") };
    Config config;
    config.teams.push_back(team);
    write_text(data_dir / "config.json", config_to_json(config).dump());
    // The MariaDB password goes into a separate file, keyed by the connection id "mysql".
    write_text(data_dir / "secrets.json", Json { { "mysql", my_password } }.dump());
    // Held in an optional so it can be destroyed explicitly before the databases are dropped.
    std::optional<bench::PageHostCaller> host;
    host.emplace(VELMORA_BINARY_PATH, data_dir);
    // The host is captured by reference and the connection id by value. run_log for team p1 serves
    // as the trivial command whose round trip is subtracted.
    auto page = [&](std::string const& conn) {
        return PageHostCommand {
            [&host] { host->call("run_log", { { "team", "p1" } }); },
            [&host, conn] { return host->call("db_exec", { { "team", "p1" }, { "conn", conn }, { "text", query } }); },
        };
    };

    std::printf("2000 rows x 20 columns to JSON text (medians of %d runs, ours and the anchor's taken in turn; ratio: the median of each pair's ratio)\n\n", runs);
    bench_engine(Engine {
        "sqlite", sqlite,
        [&]() -> void* {
            sqlite3* database = nullptr;
            // SQLITE_OPEN_CREATE is not passed, so the file must already exist, as the setup
            // ensures. The busy timeout waits up to 4000 ms on a locked database.
            sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
            sqlite3_busy_timeout(database, 4000);
            return database;
        },
        [](void* database) { return sqlite_to_json(static_cast<sqlite3*>(database)); },
        [](void* database) { sqlite3_close(static_cast<sqlite3*>(database)); },
        [&] { bench::run_client("sqlite3", { "-json", file.string(), query }); }, "sqlite3 -json" }, page("sqlite"));

    // SSL is disabled and the connect timeout is 8 seconds.
    std::string const conninfo = "host=127.0.0.1 port=" + pg_port + " user=postgres sslmode=disable connect_timeout=8";
    bench_engine(Engine {
        "postgres", postgres,
        [&]() -> void* {
            PGconn* connection = PQconnectdb(conninfo.c_str());
            if (PQstatus(connection) != CONNECTION_OK)
                throw std::runtime_error(PQerrorMessage(connection));
            return connection;
        },
        [](void* connection) { return postgres_to_json(static_cast<PGconn*>(connection)); },
        [](void* connection) { PQfinish(static_cast<PGconn*>(connection)); },
        [&] { bench::run_client(psql_binary, { "-X", "-A", "-h", "127.0.0.1", "-p", pg_port, "-U", "postgres", "-d", "postgres", "-c", query }); },
        "psql -A (the binary)" }, page("postgres"));

    bench_engine(Engine {
        "mariadb", mariadb,
        [&]() -> void* {
            MYSQL* mysql = mysql_init(nullptr);
            unsigned int protocol = MYSQL_PROTOCOL_TCP;
            unsigned int timeout = 8;
            mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
            mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
            if (!mysql_real_connect(mysql, "127.0.0.1", my_user.c_str(), my_password.c_str(), "velmora_bench",
                    static_cast<unsigned int>(std::stoi(my_port)), nullptr, 0))
                throw std::runtime_error(mysql_error(mysql));
            return mysql;
        },
        [](void* mysql) { return mariadb_to_json(static_cast<MYSQL*>(mysql)); },
        [](void* mysql) { mysql_close(static_cast<MYSQL*>(mysql)); },
        [&] {
            // The password reaches the client through MYSQL_PWD rather than its arguments.
            // --no-defaults skips option files.
            bench::run_client("mariadb", { "--no-defaults", "-B", "-h", "127.0.0.1", "-P", my_port, "-u", my_user, "-e", query, "velmora_bench" },
                { { "MYSQL_PWD", my_password } });
        },
        "mariadb -B" }, page("mysql"));

    // The page host is destroyed before the cleanup statements run against the servers.
    host.reset();
    run_or_throw(mariadb, "DROP DATABASE IF EXISTS velmora_bench");
    run_or_throw(postgres, "DROP TABLE IF EXISTS bench");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace velmora

int main()
{
    // The run goes through run_bench under the name "db_bench".
    return velmora::bench::run_bench("db_bench", velmora::run);
}
