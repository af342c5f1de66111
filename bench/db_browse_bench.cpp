// The data view's two heaviest reads, from one run:
//   - a table page (`browse_table`): 100 rows of a 10,000-row table with its columns and its
//     count, connect and close included (SQLite, MariaDB, PostgreSQL), beside a small program
//     on the bare client library running the same catalogue, page and count statements on a
//     read-only session and writing the same JSON text in this process;
//   - a key listing (`redis_scan_keys`): 500 keys with their types and times to live, as many
//     SCAN steps as the server needs, each step's TYPE and TTL in one pipelined round trip,
//     beside a plain RESP socket doing the same and writing the same JSON; on loopback and
//     through a local proxy that holds every request 5 ms.
//   - labelled apart, for scale only: the whole `db_table` / `db_redis_keys` as the page calls
//     it through the command dispatcher (task pool, worker thread, answer), and the engine's
//     command-line client running the same statements as a process (sqlite3 -json, mariadb -B,
//     psql -A, redis-cli with one EVAL doing SCAN, TYPE and TTL inside the server).
// Every figure is the median of runs taken in turn with its anchor.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "bare_redis.h"
#include "bare_table_page.h"
#include "bridge/app_state_db_host.h"
#include "config/views.h"
#include "db/find_db_connection.h"
#include "db/redis/redis_browser.h"
#include "db/redis/redis_connection.h"
#include "db/sql/table_browse.h"
#include "db/server_conn.h"
#include "db_bench_support.h"
#include "lib/core_app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace velmora {
namespace {

using testing::server_conn;

constexpr int runs = 25;
constexpr int table_rows = 10000;
constexpr int redis_keys = 500;
constexpr auto added_latency = std::chrono::milliseconds(5);

std::string env(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

void report(std::string const& what, bench::PairedTimes const& figures, std::string const& anchor)
{
    std::printf("%-44s %9.2f ms   %-30s %9.2f ms   ratio %.2f\n", what.c_str(), figures.ours, anchor.c_str(),
        figures.anchor, figures.ratio);
}

void report_apart(std::string const& what, double figure, double bare)
{
    std::printf("  apart: %-54s %9.2f ms   %.2f x the bare library\n", what.c_str(), figure, figure / bare);
}

// The same answer from ours and from the bare anchor, or the comparison is void.
void same_text(std::string const& what, std::string const& ours, std::string const& bare)
{
    if (ours != bare)
        throw std::runtime_error(what + ": our JSON differs from the bare one:\n" + ours.substr(0, 400) + "\n" + bare.substr(0, 400));
}

// A loopback proxy that holds every chunk a client sends for `delay` before passing it on, so
// each request-reply round trip costs that much more, as over a real network.
class DelayingProxy {
public:
    DelayingProxy(uint16_t upstream, std::chrono::milliseconds delay) : m_upstream(upstream), m_delay(delay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot open the delaying proxy");
        m_port = ntohs(address.sin_port);
        std::thread([this] { accept_loop(); }).detach();
    }

    uint16_t port() const { return m_port; }

private:
    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    static void pump(int from, int to, std::chrono::milliseconds delay)
    {
        char buffer[65536];
        while (true) {
            auto got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (delay.count())
                std::this_thread::sleep_for(delay);
            if (::send(to, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got)
                break;
        }
        ::shutdown(to, SHUT_WR);
    }

    void accept_loop()
    {
        while (true) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(m_upstream);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::thread([client, server, delay = m_delay] {
                std::thread back([client, server] { pump(server, client, std::chrono::milliseconds(0)); });
                pump(client, server, delay);
                back.join();
                ::close(client);
                ::close(server);
            }).detach();
        }
    }

    uint16_t m_upstream;
    std::chrono::milliseconds m_delay;
    int m_listener { -1 };
    uint16_t m_port { 0 };
};

Json must(desktop::testing::TestApp::Answer answer)
{
    if (!answer.ok)
        throw std::runtime_error(answer.error);
    return answer.value;
}

std::string page_statements(char quote, std::string const& catalogue)
{
    std::string table = std::string(1, quote) + "items" + quote;
    std::string id = std::string(1, quote) + "id" + quote;
    return catalogue + "; SELECT * FROM " + table + " ORDER BY " + id + " LIMIT 100 OFFSET 0; SELECT COUNT(*) FROM " + table;
}

// Every key once, with its type and time to live, inside the server.
constexpr char lua_listing[] = "local cursor, out = '0', {} "
                               "repeat local step = redis.call('SCAN', cursor, 'MATCH', '*', 'COUNT', 300) cursor = step[1] "
                               "for _, k in ipairs(step[2]) do out[#out + 1] = {k, redis.call('TYPE', k).ok, redis.call('TTL', k)} end "
                               "until cursor == '0' return #out";

void run()
{
    auto const pg_port = static_cast<uint16_t>(std::stoi(env("VELMORA_TEST_PG_PORT")));
    auto const my_port = static_cast<uint16_t>(std::stoi(env("VELMORA_TEST_MARIADB_PORT")));
    auto const my_user = env("VELMORA_TEST_MARIADB_USER");
    auto const my_password = env("VELMORA_TEST_MARIADB_PASSWORD");
    auto const redis_port = static_cast<uint16_t>(std::stoi(env("VELMORA_TEST_REDIS_PORT")));
    auto const redis_password = env("VELMORA_TEST_REDIS_PASSWORD");
    DelayingProxy slow(redis_port, added_latency);

    testing::CoreApp core;
    testing::ScratchDir project;
    DbConn sqlite;
    sqlite.id = sqlite.name = "sqlite";
    sqlite.kind = "sqlite";
    sqlite.path = "bench.db";
    Team team;
    team.id = "p1";
    team.cwd = project.path().string();
    team.dbs = { sqlite, server_conn("admin", "mysql", my_port, "", my_user),
        server_conn("mariadb", "mysql", my_port, "velmora_browse_bench", my_user),
        server_conn("postgres", "postgres", pg_port, "postgres", "postgres"), server_conn("redis", "redis", redis_port, "8"),
        server_conn("redis_slow", "redis", slow.port(), "8") };
    Config config;
    config.teams.push_back(team);
    core.write(core.data_dir() / "config.json", config_to_json(config).dump());
    Json secrets = { { "admin", my_password }, { "mariadb", my_password }, { "redis", redis_password }, { "redis_slow", redis_password } };
    core.write(core.data_dir() / "secrets.json", secrets.dump());
    core.start();
    auto call = [&](std::string_view command, std::string const& conn, Json args) {
        args["team"] = "p1";
        args["conn"] = conn;
        return must(core.invoke(command, std::move(args)));
    };

    // The same table on every engine.
    std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(table_rows) + ") ";
    sqlite3* setup = nullptr;
    sqlite3_open((project.path() / "bench.db").c_str(), &setup);
    sqlite3_exec(setup, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INT, note TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(setup, ("INSERT INTO items " + numbers + "SELECT i, 'item ' || i, i % 97, 'note ' || (i * 7) FROM n").c_str(),
        nullptr, nullptr, nullptr);
    sqlite3_close(setup);
    call("db_exec", "admin", { { "text", "CREATE DATABASE IF NOT EXISTS velmora_browse_bench" } });
    call("db_exec", "mariadb", { { "text", "DROP TABLE IF EXISTS items; CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), qty INT, note VARCHAR(40)); "
                                          "SET SESSION max_recursive_iterations = 100000; INSERT INTO items " + numbers + "SELECT i, CONCAT('item ', i), i % 97, CONCAT('note ', i * 7) FROM n" } });
    call("db_exec", "postgres", { { "text", "DROP TABLE IF EXISTS items; CREATE TABLE items (id INT PRIMARY KEY, name TEXT, qty INT, note TEXT); "
                                           "INSERT INTO items SELECT i, 'item ' || i, i % 97, 'note ' || (i * 7) FROM generate_series(1, "
                                           + std::to_string(table_rows) + ") i" } });

    Json page_args = { { "table", "items" }, { "offset", 0 }, { "limit", 100 }, { "order", "id" }, { "desc", false }, { "filter", "" } };
    auto page = [&](std::string const& conn) {
        Json answer = call("db_table", conn, page_args);
        if (answer["rows"].size() != 100 || answer["total"] != table_rows)
            throw std::runtime_error(conn + ": the page did not come back whole");
    };

    std::printf("Data view reads, connect included (medians of %d runs, ours and the anchor's taken in turn; ratio: the median of each pair's ratio)\n\n", runs);
    auto state = core.state();
    AppStateDbHost databases(*state);
    TablePageRequest request;
    request.table = "items";
    request.limit = 100;
    request.order = "id";
    bench::BarePageRequest bare_request { "items", "id", 100 };
    auto ours_page = [&](std::string const& conn) {
        // The look-up is part of each call, as the page's command makes it.
        auto answer = [&]() -> Result<JsonText> { return browse_table(TRY(find_db_connection(databases, "p1", conn)), request); }();
        if (!answer.ok())
            throw std::runtime_error(conn + ": " + answer.error().message);
        return std::move(answer->text);
    };
    struct PageCase {
        std::string conn;
        std::function<std::string()> bare;
        std::function<void()> client;
        std::string client_label;
    };
    std::vector<PageCase> const page_cases = {
        { "sqlite", [&] { return bench::bare_sqlite_page((project.path() / "bench.db").string(), bare_request); },
            [&] { bench::run_client("sqlite3", { "-json", (project.path() / "bench.db").string(), page_statements('"', "PRAGMA table_info(\"items\")") }); },
            "sqlite3 -json" },
        { "mariadb", [&] { return bench::bare_mariadb_page(my_port, my_user, my_password, "velmora_browse_bench", bare_request); },
            [&] {
                bench::run_client("mariadb", { "--no-defaults", "-B", "-h", "127.0.0.1", "-P", std::to_string(my_port), "-u", my_user, "-e",
                                   page_statements('`', "SELECT column_name, column_type, column_key FROM information_schema.columns "
                                                        "WHERE table_schema = DATABASE() AND table_name = 'items' ORDER BY ordinal_position"),
                                   "velmora_browse_bench" },
                    { { "MYSQL_PWD", my_password } });
            },
            "mariadb -B" },
        { "postgres", [&] { return bench::bare_postgres_page(pg_port, "postgres", bare_request); },
            [&] {
                bench::run_client("psql", { "-X", "-A", "-h", "127.0.0.1", "-p", std::to_string(pg_port), "-U", "postgres", "-d", "postgres", "-c",
                                page_statements('"', "SELECT a.attname, format_type(a.atttypid, a.atttypmod), COALESCE(i.indisprimary, false) "
                                                     "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                                                     "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY(i.indkey) "
                                                     "WHERE n.nspname = 'public' AND c.relname = 'items' AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum") });
            },
            "psql -A" },
    };
    for (auto const& c : page_cases) {
        same_text(c.conn, ours_page(c.conn), c.bare());
        auto figures = bench::paired_median_times<std::milli>(runs, [&] { ours_page(c.conn); }, [&] { c.bare(); });
        report("table page 100 of 10,000 rows, " + c.conn, figures, "bare library, same JSON");
        report_apart("db_table through the command dispatcher", bench::median_time<std::milli>(runs, [&] { page(c.conn); }), figures.anchor);
        report_apart(c.client_label + " as a process, same statements", bench::median_time<std::milli>(runs, c.client), figures.anchor);
    }

    // 500 keys of several types, some with a time to live.
    call("db_exec", "redis", { { "text", "FLUSHDB" } });
    call("db_exec", "redis", { { "text", "EVAL \"for i = 1, " + std::to_string(redis_keys) + " do local k = 'bench:' .. i "
                                         "if i % 3 == 0 then redis.call('HSET', k, 'f', i) elseif i % 3 == 1 then redis.call('SET', k, i) "
                                         "else redis.call('RPUSH', k, i) end if i % 5 == 0 then redis.call('EXPIRE', k, 3600) end end\" 0" } });
    auto listing = [&](std::string const& conn) {
        size_t seen = 0;
        uint64_t cursor = 0;
        do {
            Json step = call("db_redis_keys", conn, { { "pattern", "" }, { "cursor", cursor } });
            seen += step["keys"].size();
            cursor = step["cursor"].get<uint64_t>();
        } while (cursor != 0);
        if (seen != redis_keys)
            throw std::runtime_error(conn + ": the listing did not see every key");
    };
    auto redis_cli = [&](uint16_t port) {
        bench::run_client("redis-cli", { "-p", std::to_string(port), "-n", "8", "EVAL", lua_listing, "0" }, { { "REDISCLI_AUTH", redis_password } });
    };
    // Ours as the page's listing calls it, step by step from cursor 0; each step's answer text.
    auto ours_listing = [&](std::string const& conn) {
        std::vector<std::string> pages;
        uint64_t cursor = 0;
        do {
            auto step = [&]() -> Result<JsonText> {
                return redis_scan_keys(TRY(find_db_connection(databases, "p1", conn)), "", cursor);
            }();
            if (!step.ok())
                throw std::runtime_error(conn + ": " + step.error().message);
            // The answer opens with its cursor: {"cursor":N,...
            std::string_view text = step->text;
            auto digits = text.substr(text.find(':') + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), cursor);
            pages.push_back(std::move(step->text));
        } while (cursor != 0);
        return pages;
    };
    // The bare listing connects for every page as well, since the page asks each in a call of its own.
    auto bare_listing = [&](uint16_t port) {
        std::vector<std::string> pages;
        std::string cursor = "0";
        do
            cursor = bench::BareRedis(port, redis_password, "8").list_keys(cursor, pages);
        while (cursor != "0");
        return pages;
    };
    for (auto const& [conn, port, label] : { std::tuple { std::string("redis"), redis_port, std::string("loopback") },
             std::tuple { std::string("redis_slow"), slow.port(), std::string("+5 ms a trip") } }) {
        // Times to live tick between the two readings; the rest must be the same bytes.
        auto without_ttls = [](std::vector<std::string> pages) {
            std::regex const ttl(R"("ttl":\d+)");
            for (auto& page : pages)
                page = std::regex_replace(page, ttl, R"("ttl":0)");
            return pages;
        };
        auto ours = without_ttls(ours_listing(conn));
        auto bare = without_ttls(bare_listing(port));
        if (ours != bare)
            throw std::runtime_error(conn + ": our listing differs from the bare one:\n" + ours.front().substr(0, 400) + "\n" + bare.front().substr(0, 400));
        auto figures = bench::paired_median_times<std::milli>(runs, [&] { ours_listing(conn); }, [&] { bare_listing(port); });
        report("key listing of 500 keys, " + label, figures, "plain socket RESP, same JSON");
        report_apart("db_redis_keys through the command dispatcher", bench::median_time<std::milli>(runs, [&] { listing(conn); }), figures.anchor);
        report_apart("redis-cli EVAL as a process, same commands", bench::median_time<std::milli>(runs, [&] { redis_cli(port); }), figures.anchor);
    }

    // For scale: the same listing asking TYPE and TTL key by key, one round trip each.
    auto serial = [&](uint16_t port) {
        DbTarget target;
        target.conn.kind = "redis";
        target.conn.port = port;
        target.conn.database = "8";
        target.password = redis_password;
        auto connection = open_redis_connection(target);
        if (!connection.ok())
            throw std::runtime_error(connection.error().message);
        std::string cursor = "0";
        do {
            auto step = connection->command({ "SCAN", cursor, "MATCH", "*", "COUNT", "300" });
            if (!step.ok())
                throw std::runtime_error(step.error().message);
            cursor = std::string(step->elements()[0].text());
            for (auto key : step->elements()[1].elements()) {
                (void)connection->command({ "TYPE", std::string(key.text()) });
                (void)connection->command({ "TTL", std::string(key.text()) });
            }
        } while (cursor != "0");
    };
    std::printf("  key by key instead, loopback: %.2f ms; +5 ms a trip (one run): %.2f ms\n",
        bench::paired_median_times<std::milli>(runs, [&] { serial(redis_port); }, [] {}).ours, bench::wall_time<std::milli>([&] { serial(slow.port()); }));
    call("db_exec", "redis", { { "text", "FLUSHDB" } });
    call("db_exec", "admin", { { "text", "DROP DATABASE IF EXISTS velmora_browse_bench" } });
    call("db_exec", "postgres", { { "text", "DROP TABLE IF EXISTS items" } });
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("db_browse_bench", velmora::run);
}
