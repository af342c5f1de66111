// Redis and MongoDB access beside their anchors, from one run:
//   - a Redis reply of 2000 elements to JSON (connect, LRANGE, convert, write) beside redis-cli
//     doing the same with --json;
//   - connect-and-close (connect, log in, one PING, close) for Redis plain and TLS beside
//     redis-cli, and for MongoDB beside the bare libmongoc calls.
// redis-cli pays for its process start in every run; its start alone is printed too.
//
// Needs the test servers: `source scripts/servers/start.sh`, then run this. Build without the
// sanitizers for figures worth comparing (-DVELMORA_SANITIZE=OFF, a release build type).

#include "db/mongo_client.h"
#include "db/mongo_command.h"
#include "db/redis_command.h"
#include "db/redis_connection.h"
#include "db/redis_value_to_json.h"
#include "db_bench_support.h"

#include <mongoc/mongoc.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <tuple>
#include <utility>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora {
namespace {

std::string need(char const* name)
{
    return bench::server_variable(name, "source scripts/servers/start.sh first");
}

// Runs a program with its output thrown away and waits for it; fails the bench on a failure.
void run_program(std::vector<std::string> const& arguments)
{
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
}

void print_row(char const* figure, double ours, char const* anchor, double theirs)
{
    std::printf("%-44s %10.1f us   %-34s %10.1f us   ratio %.2f\n", figure, ours, anchor, theirs, ours / theirs);
}

template<typename T>
T must(Result<T> result)
{
    if (!result.ok())
        throw std::runtime_error(result.error().message);
    return std::move(result.value());
}

void run()
{
    auto const port = need("VELMORA_TEST_REDIS_PORT");
    auto const tls_port = need("VELMORA_TEST_REDIS_TLS_PORT");
    auto const password = need("VELMORA_TEST_REDIS_PASSWORD");
    auto const ca_file = need("VELMORA_TEST_CA_FILE");
    auto const mongo_port = need("VELMORA_TEST_MONGODB_PORT");
    ::setenv("REDISCLI_AUTH", password.c_str(), 1);
    ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);

    DbTarget redis;
    redis.conn.kind = "redis";
    redis.conn.port = static_cast<uint16_t>(std::stoi(port));
    redis.conn.database = "9";
    redis.password = password;
    DbTarget redis_tls = redis;
    redis_tls.conn.port = static_cast<uint16_t>(std::stoi(tls_port));
    redis_tls.conn.tls = true;

    {
        auto connection = must(open_redis_connection(redis));
        must(connection.command({ "DEL", "bench:list" }));
        std::vector<std::string> push { "RPUSH", "bench:list" };
        for (int index = 0; index < 2000; ++index)
            push.push_back("element number " + std::to_string(index) + " สวัสดี");
        must(connection.command(push));
    }

    int const runs = 100;
    std::vector<std::string> const cli { "redis-cli", "-p", port, "-n", "9" };
    auto with = [](std::vector<std::string> base, std::vector<std::string> const& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };

    size_t json_bytes = 0;
    std::printf("Redis and MongoDB access (medians of %d runs, ours and the anchor's taken in turn)\n\n", runs);
    auto [ours, theirs] = bench::paired_median_times<std::micro>(
        runs,
        [&] {
            auto reply = must(run_redis_command(redis, { "LRANGE", "bench:list", "0", "-1" }));
            json_bytes = reply.dump().size();
        },
        [&] { run_program(with(cli, { "-2", "--json", "LRANGE", "bench:list", "0", "-1" })); });
    print_row("Redis LRANGE 2000 elements to JSON", ours, "redis-cli -2 --json", theirs);

    RedisReply list_reply = must(must(open_redis_connection(redis)).command({ "LRANGE", "bench:list", "0", "-1" }));
    double convert = bench::median_time<std::micro>(runs, [&] { json_bytes = redis_value_to_json(list_reply).dump().size(); });
    std::printf("  of which converting and writing %zu bytes of JSON: %.1f us\n", json_bytes, convert);

    std::tie(ours, theirs) = bench::paired_median_times<std::micro>(
        runs, [&] { must(must(open_redis_connection(redis)).command({ "PING" })); }, [&] { run_program(with(cli, { "PING" })); });
    print_row("Redis connect, AUTH, PING, close", ours, "redis-cli PING", theirs);

    std::tie(ours, theirs) = bench::paired_median_times<std::micro>(
        runs, [&] { must(must(open_redis_connection(redis_tls)).command({ "PING" })); },
        [&] { run_program({ "redis-cli", "-p", tls_port, "--tls", "--cacert", ca_file, "-n", "9", "PING" }); });
    print_row("Redis TLS connect, AUTH, PING, close", ours, "redis-cli --tls PING", theirs);

    double start_alone = bench::median_time<std::micro>(runs, [&] { run_program({ "redis-cli", "--version" }); });
    std::printf("  redis-cli process start alone (--version): %.1f us\n", start_alone);

    DbTarget mongo;
    mongo.conn.kind = "mongodb";
    mongo.conn.port = static_cast<uint16_t>(std::stoi(mongo_port));
    auto const uri = mongo_connection_string(mongo.conn, std::nullopt);
    std::tie(ours, theirs) = bench::paired_median_times<std::micro>(
        runs, [&] { must(run_mongo_command(mongo, R"({"ping": 1})")); },
        [&] {
            mongoc_client_t* client = mongoc_client_new(uri.c_str());
            bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
            bson_error_t error;
            bool ok = mongoc_client_command_simple(client, "test", ping, nullptr, nullptr, &error);
            bson_destroy(ping);
            mongoc_client_destroy(client);
            if (!ok)
                throw std::runtime_error(error.message);
        });
    print_row("MongoDB client, ping, close", ours, "bare libmongoc", theirs);
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("db_nosql_bench", velmora::run);
}
