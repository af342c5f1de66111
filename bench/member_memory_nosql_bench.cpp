// What one member's Redis or MongoDB read costs, whatever it reads, from one run:
//   - a Redis GET of a 60 MB string and a MongoDB find of a 16 MB document (the largest a
//     server stores), each POSTed to the bridge's /db_query as a member's crew tool does, alone
//     and four at once (the most one saved connection runs for members);
//   - the desktop process's peak rise beside its bound (32 MiB above idle for one read, 128 MiB
//     for four) and the largest member reader's own peak beside the kernel limit it runs under,
//     with the median time and what the member received;
//   - labelled apart, for scale only: the owner's db_exec of the same value, which is answered
//     whole in the desktop process.
// The desktop's rise is the peak resident memory (VmHWM, reset before each run) over the
// resident memory just before it; the reader's peak is the VmHWM it reports with its answer; the
// largest of the runs is shown. Run with the test servers started (bench/db_bench.sh).

#include "bridge/app_state_db_host.h"
#include "config/views.h"
#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_filter.h"
#include "db/redis/redis_connection.h"
#include "db/server_conn.h"
#include "db_bench_support.h"
#include "lib/app_state.h"
#include "lib/core_app.h"
#include "member_read_figures.h"
#include "member_round_trip.h"
#include "runner/member_credential.h"

#include <bson/bson.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int runs = 5;
constexpr int round_trip_runs = 41;
constexpr double one_read_bound_mib = 32;
constexpr size_t redis_value_bytes = 60'000'000;
// The largest document a server stores is 16 MiB with its field names and lengths.
constexpr size_t mongo_text_bytes = (size_t(16) << 20) - 64;

std::string need(char const* name)
{
    return bench::server_variable(name, "run bench/db_bench.sh");
}

template<typename T>
T must(Result<T> result)
{
    if (!result.ok())
        throw std::runtime_error(result.error().message);
    return std::move(result.value());
}

class MemberClient {
public:
    MemberClient(AppState& state, std::string agent)
        : m_port(*state.bridge_port.lock())
        , m_agent(std::move(agent))
        , m_token(current_member_credential(*state.config.lock(), state.bridge_token, "p1", m_agent))
    {
    }

    // The member's answer text; throws when the bridge or the query fails.
    std::string query(std::string const& database, std::string const& text) const
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(60);
        Json body { { "token", m_token }, { "team", "p1" }, { "agent", m_agent }, { "database", database }, { "query", text } };
        auto response = client.Post("/db_query", body.dump(), "application/json");
        if (!response || response->status != 200)
            throw std::runtime_error("the bridge did not answer /db_query");
        auto reply = Json::parse(response->body);
        if (!reply.value("ok", false))
            throw std::runtime_error(database + ": " + reply.value("text", std::string()));
        return reply["text"].get<std::string>();
    }

private:
    uint16_t m_port;
    std::string m_agent;
    std::string m_token;
};

// `readers` members send the query at once, each on its own connection to the bridge; what the
// last one received.
std::string member_reads(std::vector<MemberClient> const& members, std::string const& database, std::string const& text, size_t readers)
{
    std::vector<std::future<std::string>> running;
    for (size_t reader = 0; reader < readers; ++reader)
        running.push_back(std::async(std::launch::async, [&, reader] { return members[reader].query(database, text); }));
    std::string answer;
    for (auto& reply : running) {
        answer = reply.get();
        // A member's answer is cut after 30,000 characters.
        if (answer.size() > 30'000 * 4 + 8)
            throw std::runtime_error(database + ": an answer longer than its cut");
    }
    return answer;
}

void report_apart(std::string const& what, double rise)
{
    std::printf("  apart: %-48s desktop %6.1f MiB above idle\n", what.c_str(), rise);
}

void run()
{
    auto const redis_port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_REDIS_PORT")));
    auto const password = need("VELMORA_TEST_REDIS_PASSWORD");
    auto const mongo_port = static_cast<uint16_t>(std::stoi(need("VELMORA_TEST_MONGODB_PORT")));
    std::string const key = "bench:member_memory:" + std::to_string(::getpid());
    std::string const mongo_database = "velmora_member_memory_" + std::to_string(::getpid());

    DbTarget redis;
    redis.conn.kind = "redis";
    redis.conn.port = redis_port;
    redis.conn.database = "9";
    redis.password = password;
    // Made by the server, so this process never holds the value before it is measured.
    must(must(open_redis_connection(redis)).command({ "EVAL", "return redis.call('SET', KEYS[1], string.rep('x', ARGV[1]))", "1", key,
        std::to_string(redis_value_bytes) }));

    DbTarget mongo;
    mongo.conn.kind = "mongodb";
    mongo.conn.port = mongo_port;
    mongo.conn.database = mongo_database;
    {
        auto database = must(open_mongo_client(mongo));
        BsonDocument document;
        std::string const text(mongo_text_bytes, 'd');
        bson_append_utf8(document.get(), "text", -1, text.data(), static_cast<int>(text.size()));
        must(database.insert_one("big", document));
    }

    testing::CoreApp core;
    Team team;
    team.id = "p1";
    team.cwd = core.home().string();
    auto redis_conn = testing::server_conn("redis", "redis", redis_port, "9");
    auto mongo_conn = testing::server_conn("mongo", "mongodb", mongo_port, mongo_database);
    redis_conn.ai = mongo_conn.ai = "read";
    team.dbs = { redis_conn, mongo_conn };
    Config config;
    config.teams.push_back(team);
    core.write(core.data_dir() / "config.json", config_to_json(config).dump());
    core.write(core.data_dir() / "secrets.json", Json { { "redis", password } }.dump());
    core.start();
    auto state = core.state();
    AppStateDbHost databases(*state);
    std::printf("A member's smallest read end to end, median of %d runs each\n\n", round_trip_runs);
    bench::print_member_round_trip(databases, "redis", "GET " + key + ":none", round_trip_runs);
    bench::print_member_round_trip(databases, "mongo", R"({"find": "none"})", round_trip_runs);
    std::printf("\n");

    std::vector<MemberClient> members;
    for (int reader = 0; reader < 4; ++reader)
        members.emplace_back(*state, "m" + std::to_string(reader));

    struct Case {
        std::string name;
        std::string database;
        std::string text;
    };
    std::vector<Case> const cases {
        { "redis: GET of a 60 MB string", "redis", "GET " + key },
        { "mongodb: find of a 16 MB document", "mongo", R"({"find": "big"})" },
    };
    std::printf("A member's read through the bridge's /db_query (largest of %d runs, median time): the desktop's peak\n"
                "rise beside its bound, the largest reader's peak (VmHWM, resident) beside its kernel limit\n\n", runs);
    for (auto const& c : cases) {
        member_reads(members, c.database, c.text, 1);
        bench::print_member_read(c.name + ", one",
            bench::measure_member_reads(runs, [&] { return member_reads(members, c.database, c.text, 1); }), one_read_bound_mib);
        bench::print_member_read(c.name + ", four at once",
            bench::measure_member_reads(runs, [&] { return member_reads(members, c.database, c.text, 4); }), 4 * one_read_bound_mib);
        auto owner = bench::measure_member_reads(runs, [&] {
            auto answer = core.invoke("db_exec", { { "team", "p1" }, { "conn", c.database }, { "text", c.text } });
            if (!answer.ok)
                throw std::runtime_error("db_exec: " + answer.error);
            return std::string();
        });
        report_apart("the owner's db_exec of the same, whole", owner.desktop_rise_mib);
    }

    must(must(open_redis_connection(redis)).command({ "DEL", key }));
    (void)must(open_mongo_client(mongo)).run_command(must(parse_mongo_filter(R"({"dropDatabase": 1})")));
}

} // namespace
} // namespace velmora

int main()
{
    return velmora::bench::run_bench("member_memory_nosql_bench", velmora::run);
}
