// What deciding a member's PostgreSQL read on the catalogue costs, on a database of 50 tables
// and one of 5,000 (built once by this program and kept on the server: groups of ten tables with
// columns of domains, primary keys, unique and expression and partial indexes, CHECKs, foreign
// keys and two views each), for three reads of one group: a row by its key, a join with a
// filter and a sort, and a view. Each read is timed, in turn, 101 times, each time once the next
// member reader is started and waiting (`spare_reader.h`):
//   - as a member makes it (`member_db_query`: the share, the member reader, its session, the
//     catalogue question asked of the desktop's warm session while that session opens), once
//     with the server's snapshot still, so that the warm session gives its kept answer again,
//     and once after a transaction completed elsewhere (untimed), so that the question runs;
//   - bare: a fresh connection of the bare client library in this process running the text;
//   - the member's path in this process (`run_query_cut` with the members' bounds) with the
//     verdict asked as the reader asks it (kept, and asked anew as above), and the same without
//     any catalogue question: their difference is what the verdict adds.
// Then, apart, the verdict's own work: the check's questions asked of the warm session alone
// (101 times), and the same path as above with the question asked, as before this session was
// kept, on the read's own fresh session (11 times, for it takes tenths of a second).
// Prints each median, and the median of the runs' differences. Run through bench/db_bench.sh,
// which starts the servers and builds without sanitizers.

#include "bridge/app_state_db_host.h"
#include "config/views.h"
#include "db/find_db_connection.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_member_catalogue_check.h"
#include "db/members/postgres_member_text.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/run_query.h"
#include "db/server_conn.h"
#include "db/sql/sql_connection.h"
#include "db/work_limits.h"
#include "db_bench_support.h"
#include "lib/core_app.h"
#include "spare_reader.h"
#include "warm_verdict.h"

#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int runs = 101;
constexpr int cold_runs = 11;
// The group whose tables the reads name, and how many rows its tables hold.
constexpr int read_group = 3;

struct Session {
    PGconn* connection;
    explicit Session(std::string const& info)
        : connection(PQconnectdb(info.c_str()))
    {
        if (PQstatus(connection) != CONNECTION_OK)
            throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(connection));
        PQsetNoticeProcessor(connection, [](void*, char const*) {}, nullptr);
    }
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;
    ~Session() { PQfinish(connection); }

    std::string run(std::string const& sql)
    {
        PGresult* result = PQexec(connection, sql.c_str());
        auto status = PQresultStatus(result);
        std::string first = status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        std::string error = PQresultErrorMessage(result);
        PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(sql.substr(0, 80) + ": " + error);
        return first;
    }
};

std::string connect_info(uint16_t port, std::string const& database)
{
    return "host=127.0.0.1 port=" + std::to_string(port) + " user=postgres dbname=" + database;
}

std::string group_ddl(int group)
{
    auto g = std::to_string(group);
    return "CREATE TABLE customers_" + g + " (id int PRIMARY KEY, email email_address NOT NULL UNIQUE, name text NOT NULL,"
           " created_at timestamptz NOT NULL DEFAULT now());"
           "CREATE INDEX ON customers_" + g + " (lower(email));"
           "CREATE TABLE addresses_" + g + " (id int PRIMARY KEY, customer_id int NOT NULL REFERENCES customers_" + g + ","
           " line1 text, city text, postcode text CHECK (length(postcode) BETWEEN 3 AND 10));"
           "CREATE TABLE products_" + g + " (sku text PRIMARY KEY CHECK (sku ~ '^[A-Z0-9-]{3,12}$'), title text NOT NULL,"
           " price money_amount NOT NULL);"
           "CREATE TABLE orders_" + g + " (id int PRIMARY KEY, customer_id int NOT NULL REFERENCES customers_" + g + ","
           " status order_status NOT NULL, total money_amount NOT NULL, placed_at timestamptz NOT NULL);"
           "CREATE INDEX ON orders_" + g + " (customer_id);"
           "CREATE INDEX ON orders_" + g + " (placed_at) WHERE status = 'open';"
           "CREATE TABLE order_items_" + g + " (order_id int REFERENCES orders_" + g + ", sku text REFERENCES products_" + g + ","
           " qty int NOT NULL CHECK (qty > 0), price money_amount NOT NULL, PRIMARY KEY (order_id, sku));"
           "CREATE TABLE payments_" + g + " (id int PRIMARY KEY, order_id int NOT NULL REFERENCES orders_" + g + ","
           " amount money_amount NOT NULL, paid_at timestamptz);"
           "CREATE TABLE shipments_" + g + " (id int PRIMARY KEY, order_id int NOT NULL REFERENCES orders_" + g + ","
           " address_id int REFERENCES addresses_" + g + ", shipped_at timestamptz);"
           "CREATE TABLE reviews_" + g + " (id int PRIMARY KEY, sku text REFERENCES products_" + g + ","
           " customer_id int REFERENCES customers_" + g + ", stars int CHECK (stars BETWEEN 1 AND 5), body text);"
           "CREATE TABLE coupons_" + g + " (code text PRIMARY KEY, percent int CHECK (percent BETWEEN 1 AND 90), valid_until date);"
           "CREATE TABLE events_" + g + " (id bigint PRIMARY KEY, customer_id int REFERENCES customers_" + g + ","
           " kind text NOT NULL, payload jsonb, at timestamptz NOT NULL);"
           "CREATE INDEX ON events_" + g + " USING gin (payload);"
           "CREATE VIEW open_orders_" + g + " AS SELECT o.id, c.email, o.total, o.placed_at FROM orders_" + g + " o"
           " JOIN customers_" + g + " c ON c.id = o.customer_id WHERE o.status = 'open';"
           "CREATE VIEW customer_totals_" + g + " AS SELECT c.id, c.name, sum(o.total) AS spent, count(*) AS orders"
           " FROM customers_" + g + " c JOIN orders_" + g + " o ON o.customer_id = c.id GROUP BY c.id, c.name;";
}

// The database of `tables` tables, built unless an earlier run built it.
std::string built_database(uint16_t port, int tables)
{
    auto name = "velmora_verdict_" + std::to_string(tables);
    Session admin(connect_info(port, "postgres"));
    if (admin.run("SELECT count(*) FROM pg_database WHERE datname = '" + name + "'") == "1") {
        Session existing(connect_info(port, name));
        if (existing.run("SELECT to_regclass('bench_built') IS NOT NULL") == "t"
            && existing.run("SELECT tables FROM bench_built") == std::to_string(tables))
            return name;
        admin.run("DROP DATABASE " + name + " WITH (FORCE)");
    }
    std::fprintf(stderr, "building %s ...\n", name.c_str());
    admin.run("CREATE DATABASE " + name);
    Session owner(connect_info(port, name));
    owner.run("CREATE DOMAIN email_address AS text CHECK (VALUE ~ '^[^@]+@[^@]+$');"
              "CREATE DOMAIN money_amount AS numeric(12, 2) CHECK (VALUE >= 0);"
              "CREATE DOMAIN order_status AS text CHECK (VALUE IN ('open', 'paid', 'void'))");
    for (int group = 0; group < tables / 10; ++group)
        owner.run("BEGIN;" + group_ddl(group) + "COMMIT");
    auto g = std::to_string(read_group);
    owner.run("INSERT INTO customers_" + g + " SELECT n, 'c' || n || '@example.com', 'Customer ' || n FROM generate_series(1, 200) n;"
              "INSERT INTO orders_" + g + " SELECT n, 1 + n % 200, (ARRAY['open', 'paid', 'void'])[1 + n % 3], n % 97 + 0.5,"
              " '2026-01-01'::timestamptz + n * interval '1 hour' FROM generate_series(1, 1000) n");
    owner.run("VACUUM ANALYZE"); // alone: a text of several statements runs in one transaction
    owner.run("CREATE TABLE bench_built (tables int); INSERT INTO bench_built VALUES (" + std::to_string(tables) + ")");
    return name;
}

// A contender timed in turn with the others, after an untimed step of its own, if any.
struct Contender {
    std::function<void()> timed;
    std::function<void()> before {};
};

// The runs of several contenders timed in turn, each contender's times in run order.
std::vector<std::vector<double>> timed_in_turn(std::vector<Contender> const& contenders)
{
    for (auto const& contender : contenders)
        contender.timed();
    std::vector<std::vector<double>> times(contenders.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t at = 0; at < contenders.size(); ++at) {
            if (contenders[at].before)
                contenders[at].before();
            bench::wait_for_the_spare_member_reader();
            times[at].push_back(bench::wall_time<std::milli>(contenders[at].timed));
        }
    }
    return times;
}

double median_difference(std::vector<double> const& ours, std::vector<double> const& anchor)
{
    std::vector<double> differences;
    for (size_t at = 0; at < ours.size(); ++at)
        differences.push_back(ours[at] - anchor[at]);
    return bench::median(differences);
}

void bench_read(DbHost& databases, uint16_t port, std::string const& conn, std::string const& database, int tables,
    std::string const& what, std::string const& text)
{
    auto found = find_db_connection(databases, "p1", conn);
    if (!found.ok())
        throw std::runtime_error(conn + ": " + found.error().message);
    auto const& target = *found;
    auto checked = read_postgres_member_text(text);
    if (!checked.ok() || checked->reading != PostgresMemberReading::Read)
        throw std::runtime_error(text + ": no read");
    auto check = [&](Result<std::string> const& answer) {
        if (!answer.ok() || !answer->starts_with("{"))
            throw std::runtime_error(text + ": " + (answer.ok() ? *answer : answer.error().message));
    };
    QueryBounds bounds { .time_limit = current_member_query_time_limit(), .narrow_to_reading = true };
    auto in_process = [&](std::function<Status(SqlConnection&, PostgresSessionFacts const&)> ready) {
        auto decided = bounds;
        decided.ready_postgres_read = std::move(ready);
        check(run_query_cut(target, checked->statement, DbAccess::ReadOnly, member_result_max_chars, decided));
    };
    auto info = connect_info(port, database);
    // A transaction completed elsewhere moves the server's snapshot on, so that the warm
    // session's kept answer is not given again and the question runs.
    Session elsewhere(info);
    auto snapshot_moved = [&] { elsewhere.run("SELECT pg_catalog.txid_current()"); };
    auto member_read = [&] { check(testing::member_query_answer(databases, "p1", "bench", conn, text)); };
    auto with_verdict = [&] {
        bench::WarmVerdict verdict(target, *checked);
        in_process([&](SqlConnection&, PostgresSessionFacts const& own) { return verdict.ready(own); });
    };
    auto times = timed_in_turn({
        { member_read },
        { [&] {
             Session bare(info);
             bare.run(text);
         } },
        { with_verdict },
        { [&] { in_process([](SqlConnection&, PostgresSessionFacts const&) -> Status { return Ok {}; }); } },
        { member_read, snapshot_moved },
        { with_verdict, snapshot_moved },
    });
    auto warm_check = bench::median_time<std::milli>(runs, [&] {
        bench::WarmVerdict verdict(target, *checked);
        if (!verdict.decided().ok())
            throw std::runtime_error(text + ": the warm verdict failed");
    });
    auto cold = bench::median_time<std::milli>(cold_runs, [&] {
        in_process([&](SqlConnection& connection, PostgresSessionFacts const&) -> Status {
            auto refusal = TRY(postgres_member_catalogue_refusal(postgres_catalogue_runner_on(connection.postgres_handle()), *checked));
            return refusal ? Status(make_error(*refusal)) : Status(Ok {});
        });
    });
    std::printf("%5d tables  %-24s member read, kept answer %7.2f ms  bare %6.2f ms  (+%6.2f, runs' median +%6.2f)\n",
        tables, what.c_str(), bench::median(times[0]), bench::median(times[1]),
        bench::median(times[0]) - bench::median(times[1]), median_difference(times[0], times[1]));
    std::printf("%5d tables  %-24s member read, asked anew  %7.2f ms  bare %6.2f ms  (+%6.2f, runs' median +%6.2f)\n",
        tables, what.c_str(), bench::median(times[4]), bench::median(times[1]),
        bench::median(times[4]) - bench::median(times[1]), median_difference(times[4], times[1]));
    std::printf("%5d tables  %-24s in this process: with the verdict kept %6.2f ms, asked anew %6.2f ms, without the question"
                " %6.2f ms  (+%5.2f and +%5.2f, runs' medians +%5.2f and +%5.2f)\n",
        tables, what.c_str(), bench::median(times[2]), bench::median(times[5]), bench::median(times[3]),
        bench::median(times[2]) - bench::median(times[3]), bench::median(times[5]) - bench::median(times[3]),
        median_difference(times[2], times[3]), median_difference(times[5], times[3]));
    std::printf("%5d tables  %-24s the check's questions on the warm session alone %5.2f ms; the read with the question on its own"
                " session, as before %7.2f ms\n",
        tables, what.c_str(), warm_check, cold);
}

void run()
{
    auto port = static_cast<uint16_t>(std::stoi(bench::server_variable("VELMORA_TEST_PG_PORT", "run bench/db_bench.sh")));
    std::vector<std::pair<int, std::string>> databases;
    for (int tables : { 50, 5000 })
        databases.emplace_back(tables, built_database(port, tables));

    testing::CoreApp core;
    Team team;
    team.id = "p1";
    team.cwd = core.data_dir().string();
    for (auto const& [tables, database] : databases) {
        auto conn = testing::server_conn("pg" + std::to_string(tables), "postgres", port, database, "postgres");
        conn.ai = "read";
        team.dbs.push_back(conn);
    }
    Config config;
    config.teams.push_back(team);
    core.write(core.data_dir() / "config.json", config_to_json(config).dump());
    core.start();
    AppStateDbHost host(*core.state());

    auto g = std::to_string(read_group);
    std::vector<std::pair<std::string, std::string>> reads {
        { "a row by its key", "SELECT id, email, name FROM customers_" + g + " WHERE id = 42" },
        { "a join, filtered, sorted", "SELECT o.id, c.email, o.total FROM orders_" + g + " o JOIN customers_" + g
                + " c ON c.id = o.customer_id WHERE o.status = 'open' ORDER BY o.id LIMIT 20" },
        { "a view", "SELECT * FROM open_orders_" + g + " WHERE total > 10 ORDER BY id LIMIT 20" },
    };
    std::printf("A member's PostgreSQL read and its verdict, medians of %d runs timed in turn\n\n", runs);
    for (auto const& [tables, database] : databases) {
        for (auto const& [what, text] : reads)
            bench_read(host, port, "pg" + std::to_string(tables), database, tables, what, text);
    }
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("postgres_verdict_bench", [] { velmora::run(); });
}
