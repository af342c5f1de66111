// Redis and MongoDB reads to the JSON text the page receives, from one run:
//   - Redis LRANGE of 2000 elements and HGETALL of 2000 fields: ours beside a minimal RESP
//     exchange over a plain socket writing the same JSON by hand, on a connection already open
//     and with connect, AUTH, SELECT and close included;
//   - MongoDB find of one data-view page (count and 200 documents of 2000, relaxed Extended
//     JSON): ours beside bare libmongoc and libbson, on an open client and with the client made
//     and destroyed;
//   - the whole Redis `db_exec` as the page calls it, connect included: the real application
//     started as a process without a display, the command sent to its page host and the answer
//     read from the page's stream, less one round trip of a trivial command measured in the same
//     run; beside the plain socket with connect, and the in-process figure with connect;
//   - labelled apart, for scale only: redis-cli as a process, and `db_mongo_find` through the
//     page host less one round trip.
// MongoDB is left out when its server's variable is not set.
// Every figure is the median of runs taken in turn with its anchor.
// Run through bench/db_bench.sh, which starts the servers and builds without sanitizers.

#include "bare_redis.h"
#include "config/views.h"
#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_filter.h"
#include "db/query_answer.h"
#include "db/redis/redis_command.h"
#include "db/redis/redis_connection.h"
#include "db/server_conn.h"
#include "base/fs.h"
#include "db_bench_support.h"
#include "page_host_caller.h"

#include <mongoc/mongoc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

constexpr int runs = 50;
constexpr size_t elements = 2000;
constexpr int64_t mongo_page = 200;
std::string collection_name;

std::string need(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

void report(std::string const& what, bench::PairedTimes const& figures, std::string const& anchor)
{
    std::printf("%-46s %9.1f us   %-32s %9.1f us   ratio %.2f\n", what.c_str(), figures.ours, anchor.c_str(), figures.anchor,
        figures.ratio);
}

void report_whole(std::string const& what, bench::WholeCommandTimes const& figures, std::string const& anchor, double in_process)
{
    std::printf("%-46s %9.1f us   %-32s %9.1f us   ratio %.2f   (round trip %.1f us taken off; in process %.1f us)\n", what.c_str(),
        figures.ours, anchor.c_str(), figures.anchor, figures.ratio, figures.round_trip, in_process);
}

void write_text(std::filesystem::path const& path, std::string const& text)
{
    if (auto written = write_file_atomic(path, text, 0600); !written.ok())
        throw std::runtime_error(written.error().message);
}

void report_apart(std::string const& what, double figure, double bare)
{
    std::printf("  apart: %-56s %9.1f us   %.2f x the bare anchor on an open connection\n", what.c_str(), figure, figure / bare);
}

template<typename T>
T must(Result<T> result)
{
    if (!result.ok())
        throw std::runtime_error(result.error().message);
    return std::move(result.value());
}

// Our reply to JSON text on an open connection.
size_t ours_reply_json(RedisConnection& connection, std::vector<std::string> const& command)
{
    return redis_reply_answer(must(connection.command(command))).text.size();
}

// The bare MongoDB anchor: the page's count and find, each document written by libbson.
size_t bare_mongo_page(mongoc_client_t* client)
{
    mongoc_collection_t* collection = mongoc_client_get_collection(client, "velmora_bench", collection_name.c_str());
    bson_t filter = BSON_INITIALIZER;
    bson_error_t error;
    int64_t total = mongoc_collection_count_documents(collection, &filter, nullptr, nullptr, nullptr, &error);
    if (total < 0)
        throw std::runtime_error(error.message);
    bson_t* options = BCON_NEW("skip", BCON_INT64(0), "limit", BCON_INT64(mongo_page));
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(collection, &filter, options, nullptr);
    std::string out = "{\"docs\":[";
    bson_t const* document = nullptr;
    bool first = true;
    while (mongoc_cursor_next(cursor, &document)) {
        size_t length = 0;
        char* text = bson_as_relaxed_extended_json(document, &length);
        out += first ? "" : ",";
        out.append(text, length);
        bson_free(text);
        first = false;
    }
    bool failed = mongoc_cursor_error(cursor, &error);
    mongoc_cursor_destroy(cursor);
    bson_destroy(options);
    mongoc_collection_destroy(collection);
    if (failed)
        throw std::runtime_error(error.message);
    out += "],\"total\":" + std::to_string(total) + ",\"skip\":0}";
    return out.size();
}

// Our page as `db_mongo_find` writes it: each document into the text as it arrives.
size_t ours_mongo_page(MongoDatabase& database)
{
    auto filter = must(parse_mongo_filter("{}"));
    uint64_t total = must(database.count_documents(collection_name, filter));
    MongoFindOptions options;
    options.limit = mongo_page;
    std::string text;
    JsonTextWriter page(text);
    page.begin_object();
    page.key("docs");
    page.begin_array();
    must(database.find_each(collection_name, filter, options, [&](Json&& document) {
        page.value(document);
        return true;
    }));
    page.end_array();
    page.key("total");
    page.unsigned_integer(total);
    page.key("skip");
    page.unsigned_integer(0);
    page.end_object();
    return text.size();
}

void run()
{
    auto const port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_REDIS_PORT")));
    auto const password = need("VELMORA_TEST_REDIS_PASSWORD");
    char const* mongo_variable = std::getenv("VELMORA_TEST_MONGODB_PORT");
    std::optional<uint16_t> const mongo_port = mongo_variable && *mongo_variable
        ? std::optional<uint16_t>(static_cast<uint16_t>(std::stoi(mongo_variable)))
        : std::nullopt;
    mongoc_init();

    DbTarget redis;
    redis.conn.kind = "redis";
    redis.conn.port = port;
    redis.conn.database = "9";
    redis.password = password;
    {
        auto connection = must(open_redis_connection(redis));
        must(connection.command({ "DEL", "bench:list", "bench:hash" }));
        std::vector<std::string> push { "RPUSH", "bench:list" };
        std::vector<std::string> hash { "HSET", "bench:hash" };
        for (size_t index = 0; index < elements; ++index) {
            push.push_back("element number " + std::to_string(index) + " สวัสดี");
            hash.push_back("field " + std::to_string(index));
            hash.push_back("value \"" + std::to_string(index) + "\" สวัสดี");
        }
        must(connection.command(push));
        must(connection.command(hash));
    }

    // A collection of this run's own, so that no earlier run's documents are counted.
    collection_name = "bench_" + std::to_string(::getpid());
    auto data_dir = std::filesystem::temp_directory_path() / ("velmora-nosql-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data_dir);
    Team team;
    team.id = "p1";
    team.cwd = data_dir.string();
    team.dbs = { testing::server_conn("redis", "redis", port, "9") };
    if (mongo_port)
        team.dbs.push_back(testing::server_conn("mongo", "mongodb", *mongo_port, "velmora_bench"));
    Config config;
    config.teams.push_back(team);
    write_text(data_dir / "config.json", config_to_json(config).dump());
    write_text(data_dir / "secrets.json", Json { { "redis", password } }.dump());
    std::optional<bench::PageHostCaller> host;
    host.emplace(VELMORA_BINARY_PATH, data_dir);
    auto call = [&](std::string const& command, Json args) {
        args["team"] = "p1";
        return host->call(command, args);
    };
    auto round_trip = [&] { call("run_log", Json::object()); };

    std::printf("Redis and MongoDB reads to JSON text (medians of %d runs, ours and the anchor's taken in turn; ratio: the median of each pair's ratio)\n\n", runs);
    struct RedisCase {
        std::string name;
        std::vector<std::string> command;
        std::string line;
    };
    for (auto const& c : { RedisCase { "redis: LRANGE 2000", { "LRANGE", "bench:list", "0", "-1" }, "LRANGE bench:list 0 -1" },
             RedisCase { "redis: HGETALL 2000", { "HGETALL", "bench:hash" }, "HGETALL bench:hash" } }) {
        auto ours = must(open_redis_connection(redis));
        bench::BareRedis bare(port, password, "9");
        auto open = bench::paired_median_times<std::micro>(runs, [&] { ours_reply_json(ours, c.command); }, [&] { bare.array_to_json(c.command); });
        report(c.name + " to JSON, open connection", open, "plain socket RESP, same JSON");
        auto bare_with_connect = [&] {
            bench::BareRedis fresh(port, password, "9");
            return fresh.array_to_json(c.command);
        };
        auto whole = [&] { return call("db_exec", { { "conn", "redis" }, { "text", c.line } }); };
        if (whole() != bare_with_connect())
            throw std::runtime_error(c.name + ": the page host's answer is not the bare one's size");
        auto in_process = bench::paired_median_times<std::micro>(runs, [&] {
            (void)must(run_redis_command(redis, c.command));
        }, bare_with_connect);
        report(c.name + " to JSON, with connect", in_process, "plain socket RESP, same JSON");
        report_whole(c.name + " db_exec through the page host", bench::whole_command_times<std::micro>(runs, round_trip, whole, bare_with_connect),
            "plain socket RESP, with connect", in_process.ours);
        std::vector<std::string> cli { "redis-cli", "-p", std::to_string(port), "-n", "9", "-2", "--json" };
        cli.insert(cli.end(), c.command.begin(), c.command.end());
        report_apart("redis-cli -2 --json as a process", bench::median_time<std::micro>(runs, [&] {
            bench::run_client(cli.front(), { cli.begin() + 1, cli.end() }, { { "REDISCLI_AUTH", password } });
        }), open.anchor);
    }

    // 2000 documents of a few fields; the page reads the first 200 and counts them all.
    if (mongo_port) {
        DbTarget mongo;
        mongo.conn.kind = "mongodb";
        mongo.conn.port = *mongo_port;
        mongo.conn.database = "velmora_bench";
        auto const uri = must(mongo_uri(mongo.conn, std::nullopt));
        auto database = must(open_mongo_client(mongo));
        mongoc_client_t* client = mongoc_client_new_from_uri(uri.get());
        mongoc_collection_t* collection = mongoc_client_get_collection(client, "velmora_bench", collection_name.c_str());
        bson_t* documents[elements];
        for (size_t index = 0; index < elements; ++index)
            documents[index] = (BCON_NEW("n", BCON_INT64(static_cast<int64_t>(index)), "name", BCON_UTF8(("item " + std::to_string(index) + " สวัสดี").c_str()),
                "price", BCON_DOUBLE(static_cast<double>(index) * 0.25), "tags", "[", BCON_UTF8("a"), BCON_UTF8("b"), "]"));
        bson_error_t error;
        if (!mongoc_collection_insert_many(collection, const_cast<bson_t const**>(documents), elements, nullptr, nullptr, &error))
            throw std::runtime_error(error.message);
        for (auto* document : documents)
            bson_destroy(document);
        mongoc_collection_destroy(collection);

        auto open = bench::paired_median_times<std::micro>(runs, [&] { ours_mongo_page(database); }, [&] { bare_mongo_page(client); });
        report("mongodb: find 200 of 2000 + count, open client", open, "bare libmongoc + libbson");
        report("mongodb: find 200 of 2000 + count, with client", bench::paired_median_times<std::micro>(runs, [&] {
            auto fresh = must(open_mongo_client(mongo));
            ours_mongo_page(fresh);
        }, [&] {
            mongoc_client_t* fresh = mongoc_client_new_from_uri(uri.get());
            bare_mongo_page(fresh);
            mongoc_client_destroy(fresh);
        }), "bare libmongoc + libbson");
        double const trip = bench::median_time<std::micro>(runs, round_trip);
        report_apart("db_mongo_find through the page host less a round trip", bench::median_time<std::micro>(runs, [&] {
            call("db_mongo_find", { { "conn", "mongo" }, { "collection", collection_name }, { "filter", "" }, { "skip", 0 }, { "limit", mongo_page } });
        }) - trip, open.anchor);
        mongoc_client_destroy(client);
        // The offline stand-in knows no drop: a real server drops the collection, the stand-in forgets it at its end.
        (void)database.run_command(must(parse_mongo_filter("{\"drop\": \"" + collection_name + "\"}")));
    }
    host.reset();
    std::filesystem::remove_all(data_dir);
    must(must(open_redis_connection(redis)).command({ "DEL", "bench:list", "bench:hash" }));
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("db_nosql_bench", velmora::run);
}
