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
// which leaves out the share check and the classification that the in-process figure lacks; for
// each engine also the in-process read with the decision made on the server's side beside the
// same read without (PostgreSQL once more with a read that is not constants alone, MariaDB with
// an aliased read, an information_schema read and a read of the owner's table and view).
//
// Then the PostgreSQL check of a member's text, which runs in the member reader: the desktop's
// peak rise when 1, 4, 8 and 16 members at once send the heaviest 256 KiB texts for its parse
// tree, beside the bound (32 MB for one, 128 MB for any number), spread over four shared logins
// so that as many readers run as the cap lets; a member's /db_list of two SQLite files built once
// in the temporary folder (a view holding a 100 MB literal; 20,000 tables of 50 columns), beside
// 32 MB, with the reply's length; and the most member readers alive at once, counted from /proc
// by a sampling thread, while 20 SQLite and 5 PostgreSQL connections each get 4 reads at once,
// beside the cap, with how many were answered and how many met the queue's refusal.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers; name
// sections to run only those (round_trip, hostile, postgres_check, db_list, readers).

#include "base/member_query_limit.h"
#include "base/text.h"
#include "bridge/app_state_db_host.h"
#include "config/views.h"
#include "db/members/member_db_list.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/member_read_child.h"
#include "db/members/member_reader_places.h"
#include "db/query_bounds.h"
#include "db/query_time_limits.h"
#include "db/run_query.h"
#include "db/server_conn.h"
#include "db/work_limits.h"
#include "db_bench_support.h"
#include "lib/core_app.h"
#include "member_read_figures.h"
#include "member_round_trip.h"
#include "support/running_member_readers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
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
    auto one = bench::measure_member_reads(1, [&] { return bench::received(testing::member_query_answer(databases, "p1", "bench", read.conn, read.text)); });
    bench::print_member_read(read.what + ", one", one, bound_mib);
    auto four = bench::measure_member_reads(1, [&] {
        std::vector<std::string> answers(member_queries_per_connection);
        std::vector<std::thread> threads;
        for (size_t index = 0; index < answers.size(); ++index)
            threads.emplace_back([&, index] { answers[index] = bench::received(testing::member_query_answer(databases, "p1", "bench", read.conn, read.text)); });
        for (auto& thread : threads)
            thread.join();
        return answers.back();
    });
    bench::print_member_read(read.what + ", four at once", four, bound_mib * member_queries_per_connection);
}


// What a member received, shortly: "rows" for an answer, else the refusal by name.
std::string label(Result<std::string> const& answer)
{
    if (answer.ok())
        return answer->starts_with("{") ? "rows" : truncate_chars(*answer, 40);
    auto const& text = answer.error().message;
    std::vector<std::pair<std::string, char const*>> const known {
        { member_memory_text(), "the memory refusal" },
        { member_reader_places_full_text(), "the queue's refusal" },
        { time_limit_text(current_member_query_time_limit()), "the time limit" },
        { member_reader_failed_text(), "the reader's failure" },
        { "PostgreSQL อ่านคำสั่งนี้ไม่ได้", "the grammar's refusal" },
        { "คำสั่งนี้ซ้อนกันลึก", "the depth refusal" },
        { "ตรวจคำสั่งนี้ไม่สำเร็จ", "the check's failure" },
        { "คำสั่งยาวเกิน", "the check's length refusal" },
    };
    for (auto const& [start, name] : known) {
        if (text.starts_with(start))
            return name;
    }
    return "refused: " + truncate_chars(text, 40);
}

// "3 x the memory refusal, 1 x rows", or the one label alone.
std::string tally(std::vector<std::string> const& labels)
{
    std::map<std::string, size_t> counts;
    for (auto const& one : labels)
        ++counts[one];
    if (labels.size() == 1)
        return labels.front();
    std::string text;
    for (auto const& [name, count] : counts)
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " x " + name;
    return text;
}

// The heaviest text of its kind a member can send: `piece` repeated after `head`, comma
// separated, to the members' 256 KiB.
std::string worst_text(std::string const& head, std::string const& piece, std::string const& separator = ",")
{
    std::string text = head;
    while (text.size() + separator.size() + piece.size() <= member_query_text_limit)
        text += (text.size() > head.size() ? separator : "") + piece;
    return text;
}

// `count` members at once send `text`, spread over `conns`, the whole beside the bound.
void bench_check(DbHost& databases, std::vector<std::string> const& conns, std::string const& what, std::string const& text)
{
    double const bound_mib = double(member_read_memory_bound) / (1 << 20);
    for (size_t count : { 1, 4, 8, 16 }) {
        auto figures = bench::measure_member_reads(1, [&] {
            std::vector<std::string> labels(count);
            std::vector<std::thread> threads;
            for (size_t index = 0; index < count; ++index) {
                threads.emplace_back([&, index] {
                    labels[index] = label(testing::member_query_answer(databases, "p1", "m" + std::to_string(index + 1), conns[index % conns.size()], text));
                });
            }
            for (auto& thread : threads)
                thread.join();
            return tally(labels);
        });
        bench::print_member_read(what + ", " + std::to_string(count) + " at once", figures, count == 1 ? bound_mib : 4 * bound_mib);
    }
}

void bench_postgres_check(DbHost& databases, std::vector<std::string> const& conns, std::string const& table)
{
    std::string chain = "SELECT ";
    while (chain.size() + 3 <= member_query_text_limit)
        chain += "- ";
    chain += "a";
    std::vector<std::pair<std::string, std::string>> const texts {
        { "SELECT a<a,a<a,...", worst_text("SELECT ", "a<a") },
        { "SELECT 1 FROM t ORDER BY a,a,...", worst_text("SELECT 1 FROM " + table + " ORDER BY ", "a") },
        { "SELECT -a,-a,...", worst_text("SELECT ", "-a") },
        { "SELECT - - - ... a", chain },
    };
    TimeLimitsForTests long_limit(std::chrono::minutes(5), mongo_reply_time_limit);
    std::printf("\nThe PostgreSQL check in the reader: the heaviest 256 KiB texts, 1 to 16 members at once over %zu logins;\n"
                "the desktop's peak rise beside its bound, the largest reader's peak, the time, what the members received\n\n",
        conns.size());
    for (auto const& [what, text] : texts)
        bench_check(databases, conns, what, text);
}

// The two SQLite files a member lists, built once in the temporary folder and kept.
struct ListFiles {
    std::filesystem::path view;
    std::filesystem::path tables;
};

void build_sqlite(std::filesystem::path const& file, std::function<void(sqlite3*)> const& fill)
{
    if (std::filesystem::exists(file))
        return;
    auto building = file;
    building += ".building";
    std::filesystem::remove(building);
    sqlite3* database = nullptr;
    if (sqlite3_open(building.c_str(), &database) != SQLITE_OK)
        throw std::runtime_error("cannot open " + building.string());
    fill(database);
    sqlite3_close(database);
    std::filesystem::rename(building, file);
}

void exec(sqlite3* database, std::string const& text)
{
    char* error = nullptr;
    if (sqlite3_exec(database, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error(truncate_chars(text, 60) + ": " + message);
    }
}

ListFiles list_files()
{
    auto folder = std::filesystem::temp_directory_path() / "velmora-member-memory-bench";
    std::filesystem::create_directories(folder);
    ListFiles files { folder / "view.db", folder / "tables.db" };
    build_sqlite(files.view, [](sqlite3* database) {
        exec(database, "CREATE VIEW v AS SELECT '" + std::string(100'000'000, 'x') + "' AS a");
    });
    build_sqlite(files.tables, [](sqlite3* database) {
        exec(database, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
        for (int table = 0; table < 20'000; ++table) {
            std::string text = "CREATE TABLE t" + std::to_string(table) + " (";
            for (int column = 0; column < 50; ++column)
                text += (column ? ", c" : "c") + std::to_string(column) + " INTEGER";
            exec(database, text + ")");
        }
        exec(database, "COMMIT");
    });
    return files;
}

size_t chars(std::string const& text)
{
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void bench_db_list(DbHost& databases)
{
    double const bound_mib = double(member_read_memory_bound) / (1 << 20);
    std::printf("\nA member's /db_list of one SQLite file: the desktop's peak rise beside its bound, the reader's peak, the\n"
                "time, the reply's length in characters (cut at %zu) and the start of the file's section\n\n",
        member_result_max_chars);
    for (auto [team, what] : { std::pair { "list_view", "db_list: a view holding a 100 MB literal" },
             std::pair { "list_tables", "db_list: 20,000 tables x 50 columns" } }) {
        auto figures = bench::measure_member_reads(1, [&] {
            auto reply = member_db_list(databases, team);
            auto body = reply.substr(std::min(reply.size(), reply.find('\n') + 1));
            return std::to_string(chars(reply)) + " chars: " + body;
        });
        bench::print_member_read(what, figures, bound_mib);
    }
}

void bench_readers(DbHost& databases, std::vector<std::pair<std::string, std::string>> const& reads)
{
    std::atomic<bool> done { false };
    size_t most = 0;
    std::thread sampler([&] {
        while (!done) {
            most = std::max(most, testing::running_member_readers().size());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::string> labels(reads.size() * member_queries_per_connection);
    double const milliseconds = bench::wall_time<std::milli>([&] {
        std::vector<std::thread> threads;
        for (size_t index = 0; index < labels.size(); ++index) {
            threads.emplace_back([&, index] {
                auto const& [conn, text] = reads[index / member_queries_per_connection];
                labels[index] = label(testing::member_query_answer(databases, "readers", "m" + std::to_string(index + 1), conn, text));
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    done = true;
    sampler.join();
    std::printf("\n%zu connections x %zu reads at once (%zu reads): member readers alive at once, most %zu of the cap %zu %s  %.0f ms\n"
                "  received: %s\n",
        reads.size(), member_queries_per_connection, labels.size(), most, member_readers_at_once,
        most <= member_readers_at_once ? "" : "PAST", milliseconds, tally(labels).c_str());
}

bool chosen(std::vector<std::string> const& sections, std::string const& name)
{
    return sections.empty() || std::ranges::find(sections, name) != sections.end();
}

void run(std::vector<std::string> const& sections)
{
    auto pg_port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_PG_PORT")));
    auto my_port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_MARIADB_PORT")));
    auto my_user = need("VELMORA_TEST_MARIADB_USER");
    auto my_password = need("VELMORA_TEST_MARIADB_PASSWORD");

    testing::CoreApp core;
    auto empty_sqlite = [&](std::string const& name) {
        auto file = core.data_dir() / name;
        sqlite3* database = nullptr;
        sqlite3_open(file.c_str(), &database);
        sqlite3_close(database);
        return file;
    };
    auto sqlite_conn = [](std::string const& id, std::filesystem::path const& file) {
        DbConn conn;
        conn.id = conn.name = id;
        conn.kind = "sqlite";
        conn.path = file.string();
        conn.ai = "read";
        return conn;
    };
    auto postgres_conn = [&](std::string const& id) {
        auto conn = testing::server_conn(id, "postgres", pg_port, "postgres", "postgres");
        conn.ai = "read";
        return conn;
    };

    auto sqlite = sqlite_conn("sqlite", empty_sqlite("member.db"));
    auto postgres = postgres_conn("postgres");
    auto mariadb = testing::server_conn("mariadb", "mysql", my_port, "", my_user);
    mariadb.ai = "read";
    auto owner_mariadb = testing::server_conn("owner", "mysql", my_port, "", my_user);
    // A database of the owner's with a table and a view of it, whose names a read's decision
    // looks up in the catalogue and follows.
    std::string const shared_database = "velmora_bench_shared";
    auto mariadb_shared = testing::server_conn("mariadb_shared", "mysql", my_port, shared_database, my_user);
    mariadb_shared.ai = "read";
    Team team;
    team.id = "p1";
    team.cwd = core.data_dir().string();
    team.dbs = { sqlite, postgres, mariadb, owner_mariadb, mariadb_shared };
    // Three more logins to the same PostgreSQL server, so that 16 members' checks fill the readers.
    std::vector<std::string> check_conns { "postgres" };
    for (char const* id : { "pg2", "pg3", "pg4" }) {
        team.dbs.push_back(postgres_conn(id));
        check_conns.push_back(id);
    }
    Config config;
    config.teams.push_back(team);
    if (chosen(sections, "db_list")) {
        auto files = list_files();
        for (auto [id, file] : { std::pair { "list_view", files.view }, std::pair { "list_tables", files.tables } }) {
            Team listing;
            listing.id = id;
            listing.cwd = core.data_dir().string();
            listing.dbs = { sqlite_conn(id, file) };
            config.teams.push_back(listing);
        }
    }
    // 20 SQLite files that compute for a while and 5 PostgreSQL logins that sleep, 4 reads each.
    std::vector<std::pair<std::string, std::string>> reader_reads;
    Team readers;
    readers.id = "readers";
    readers.cwd = core.data_dir().string();
    for (int index = 0; index < 20; ++index) {
        auto id = "s" + std::to_string(index);
        readers.dbs.push_back(sqlite_conn(id, empty_sqlite(id + ".db")));
        reader_reads.emplace_back(id, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000000) SELECT count(*) FROM c");
    }
    for (int index = 0; index < 5; ++index) {
        auto id = "g" + std::to_string(index);
        readers.dbs.push_back(postgres_conn(id));
        reader_reads.emplace_back(id, "SELECT pg_sleep(2)");
    }
    config.teams.push_back(readers);
    core.write(core.data_dir() / "config.json", config_to_json(config).dump());
    core.write(core.data_dir() / "secrets.json",
        Json { { "mariadb", my_password }, { "owner", my_password }, { "mariadb_shared", my_password } }.dump());
    core.start();
    auto state = core.state();
    AppStateDbHost databases(*state);

    if (chosen(sections, "round_trip")) {
        std::printf("A member's SELECT 1 end to end, median of %d runs each\n\n", round_trip_runs);
        for (char const* conn : { "sqlite", "postgres", "mariadb" })
            bench::print_member_round_trip(databases, conn, "SELECT 1", round_trip_runs);
        // SELECT 1 is constants alone, for which PostgreSQL's catalogue is asked nothing; this
        // read names functions, operators and a sort.
        bench::print_member_round_trip(databases, "postgres",
            "SELECT n, n * 2 AS twice FROM generate_series(1, 10) AS n WHERE n BETWEEN 2 AND 8 ORDER BY n", round_trip_runs);
        // A MariaDB read of a derived table, which names no table of the database, and one of
        // information_schema, which also reads the columns of the tables it names, looks for the
        // database's tables and views whose rows come from elsewhere, and runs through the
        // derived tables written for them.
        bench::print_member_round_trip(databases, "mariadb",
            "SELECT n.a, n.a * 2 AS twice FROM (SELECT 1 AS a UNION ALL SELECT 2) AS n WHERE n.a BETWEEN 1 AND 2 ORDER BY n.a",
            round_trip_runs);
        bench::print_member_round_trip(databases, "mariadb",
            "SELECT t.TABLE_NAME, c.COLUMN_NAME, c.COLUMN_DEFAULT FROM information_schema.TABLES AS t JOIN information_schema.COLUMNS AS c "
            "ON c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME WHERE t.TABLE_SCHEMA = DATABASE() ORDER BY 1, 2 LIMIT 5",
            round_trip_runs);
        // A read of the owner's table and a view of it, which the decision looks up and follows.
        DbTarget owner_my { .conn = owner_mariadb, .password = my_password, .project_dir = "/" };
        std::string const d = shared_database + ".";
        for (std::string text : { "DROP DATABASE IF EXISTS " + shared_database, "CREATE DATABASE " + shared_database,
                 "CREATE TABLE " + d + "bench_notes (id INT PRIMARY KEY, note VARCHAR(20))",
                 "INSERT INTO " + d + "bench_notes VALUES (1, 'a'), (2, 'b')",
                 "CREATE VIEW " + d + "bench_recent AS SELECT id, note FROM " + d + "bench_notes WHERE id > 1" }) {
            if (auto made = run_query(owner_my, text, DbAccess::ReadWrite); !made.ok())
                throw std::runtime_error(text + ": " + made.error().message);
        }
        bench::print_member_round_trip(databases, "mariadb_shared",
            "SELECT n.id, n.note, r.note AS recent FROM bench_notes AS n LEFT JOIN bench_recent AS r ON r.id = n.id ORDER BY n.id",
            round_trip_runs);
        (void)run_query(owner_my, "DROP DATABASE " + shared_database, DbAccess::ReadWrite);
        // And one that reads an owner's view of a table with a domain column, an index, a CHECK
        // and a foreign key, whose machinery the catalogue question follows.
        DbTarget owner { .conn = postgres, .password = {}, .project_dir = "/" };
        for (std::string text : { "CREATE DOMAIN bench_sku AS text CHECK (VALUE ~ '^[A-Z]+$')",
                 "CREATE TABLE bench_customers (id int PRIMARY KEY, name text)",
                 "CREATE TABLE bench_orders (id int PRIMARY KEY, customer int REFERENCES bench_customers, sku bench_sku,"
                 " qty int CHECK (qty > 0), placed date)",
                 "CREATE INDEX ON bench_orders (lower(sku)) WHERE qty > 1",
                 "CREATE VIEW bench_order_lines AS SELECT o.id, c.name, o.sku, o.qty FROM bench_orders o"
                 " JOIN bench_customers c ON c.id = o.customer" }) {
            if (auto made = run_query(owner, text, DbAccess::ReadWrite); !made.ok())
                throw std::runtime_error(text + ": " + made.error().message);
        }
        bench::print_member_round_trip(databases, "postgres",
            "SELECT name, sku, sum(qty) FROM bench_order_lines WHERE sku = 'A' GROUP BY name, sku ORDER BY 1", round_trip_runs);
        for (std::string text : { "DROP VIEW bench_order_lines", "DROP TABLE bench_orders", "DROP TABLE bench_customers",
                 "DROP DOMAIN bench_sku" })
            (void)run_query(owner, text, DbAccess::ReadWrite);
    }

    if (chosen(sections, "hostile")) {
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

    if (chosen(sections, "postgres_check")) {
        // A table of the owner's for the ORDER BY text to read.
        DbTarget owner { .conn = postgres, .password = {}, .project_dir = "/" };
        std::string const table = "member_check_bench_t";
        auto owner_run = [&](std::string const& text) {
            auto answer = run_query(owner, text, DbAccess::ReadWrite);
            if (!answer.ok())
                throw std::runtime_error(text + ": " + answer.error().message);
        };
        owner_run("CREATE TABLE IF NOT EXISTS " + table + " (a int)");
        bench_postgres_check(databases, check_conns, table);
        owner_run("DROP TABLE IF EXISTS " + table);
    }

    if (chosen(sections, "db_list"))
        bench_db_list(databases);

    if (chosen(sections, "readers"))
        bench_readers(databases, reader_reads);
}

} // namespace
} // namespace velmora

// With no arguments every section runs; else those named.
int main(int argc, char** argv)
{
    std::vector<std::string> sections(argv + 1, argv + argc);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return velmora::bench::run_bench("member_memory_bench", [&] { velmora::run(sections); });
}
