/*
 * Tests loading the configuration and totalling usage from the event logs. A missing configuration
 * gives the default silently, while an unreadable one is moved aside to a config.broken-*.json
 * copy with a one-line message. scan_usage_lines takes usage lines into a totals map and a map of
 * each member's latest line, and finish_usage_totals must follow it. read_usage_totals does the
 * same for every file in a logs folder, cut into byte ranges that may be scanned on several
 * threads. The tests pin that each run of non-decreasing usage lines per member adds only its last
 * line.
 */
#include "config/record_reader.h"
#include "core_app.h"
#include "lib/state_load.h"
#include "lib/usage_totals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

using testing::ScratchDir;

std::string read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Lists the moved-aside copies; each unreadable load must leave exactly one.
std::vector<std::filesystem::path> broken_copies(std::filesystem::path const& dir)
{
    std::vector<std::filesystem::path> copies;
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("config.broken-") && name.ends_with(".json"))
            copies.push_back(entry.path());
    }
    return copies;
}

TEST(ConfigLoad, AMissingFileStartsEmptyWritingAndSayingNothing)
{
    ScratchDir dir;
    ::testing::internal::CaptureStderr();
    auto loaded = load_config_or_default(dir.path() / "config.json");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(loaded.config, default_config());
    EXPECT_FALSE(loaded.unreadable_in_place);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ConfigLoad, AnUnreadableFileIsMovedAsideBeforeStartingEmpty)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::string reason; // empty: the configuration reader's own text
    };
    Case const cases[] = {
        { "not JSON", "{", "" },
        { "text after the document", R"({"teams": []} x)", "" },
        { "a wrong type", R"({"teams": [{"max_hops": -1}]})", "" },
        { "invalid UTF-8", "{\"teams\": [{\"name\": \"\xff\xfe\"}]}", "the file is not valid UTF-8" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        auto path = dir.path() / "config.json";
        {
            std::ofstream(path, std::ios::binary) << row.bytes;
        }
        // Rows without a text of their own take their reason from parse_config_text, so the
        // message must carry the reader's exact words.
        auto reason = row.reason.empty() ? parse_config_text(row.bytes).error().message : row.reason;

        ::testing::internal::CaptureStderr();
        auto loaded = load_config_or_default(path);
        auto said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(loaded.config, default_config());
        EXPECT_FALSE(loaded.unreadable_in_place);
        EXPECT_EQ(said, "config unreadable (" + reason + "); starting empty, original kept aside\n");
        auto copies = broken_copies(dir.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(read_bytes(copies[0]), row.bytes);
        EXPECT_FALSE(std::filesystem::exists(path)) << "moved, so no save can replace it";
    }
}

// Builds one usage event line with output tokens at twice the turns and one tool call. For
// example, usage_line("t", "a", 2, 30, 0.3) gives turns 2, input 30, output 4, tool calls 1 and
// cost 0.3.
std::string usage_line(char const* team, char const* agent, uint64_t turns, uint64_t input, double cost = 0)
{
    Json line = { { "id", 1 }, { "ts", 2 }, { "team", team }, { "agent", agent }, { "kind", "usage" }, { "text", "" },
        { "data", { { "cost_usd", cost }, { "input_tokens", input }, { "output_tokens", turns * 2 }, { "turns", turns },
                      { "tool_calls", 1 } } } };
    return line.dump() + "\n";
}

TEST(UsageTotals, EveryRunOfNonDecreasingLinesAddsItsLastLine)
{
    struct Expected {
        std::string key;
        uint64_t turns;
        uint64_t input_tokens;
        uint64_t output_tokens;
        uint64_t tool_calls;
        double cost;
    };
    struct Case {
        char const* name;
        std::string log;
        std::vector<Expected> expected;
    };
    // A non-usage line between usage lines of the same member does not end their run.
    std::string const text_line = R"({"id":3,"ts":4,"team":"t","agent":"a","kind":"text","text":"hi","data":{}})" "\n";
    // In "two runs" the turns go 1, 2, then drop to 1 and rise to 3, so two runs end on turns 2
    // and 3. That gives 2+3 turns, 30+40 input, 4+6 output, 2 tool calls and 0.3+0.4 cost.
    Case const cases[] = {
        { "two runs",
            usage_line("t", "a", 1, 10, 0.1) + text_line + usage_line("t", "a", 2, 30, 0.3) + usage_line("t", "a", 1, 5, 0.05)
                + usage_line("t", "a", 3, 40, 0.4),
            { { "t/a", 5, 70, 10, 2, 0.7 } } },
        { "a usage record quoted inside another event's data",
            R"({"team":"t","agent":"a","kind":"tool_result","text":"","data":{"kind":"usage","turns":9,"input_tokens":9}})" "\n",
            {} },
        { "the kind written with a blank after the colon",
            R"({"team":"t","agent":"a","kind": "usage","data":{"turns":4}})" "\n", {} },
        { "no team and no agent", R"({"kind":"usage","data":{"turns":2,"input_tokens":7}})", { { "/", 2, 7, 0, 0, 0 } } },
        { "carriage returns and a malformed usage line",
            "{\"kind\":\"usage\",\"team\":\"t\",\"agent\":\"b\",\"data\":{\"turns\":1}}\r\n{\"kind\":\"usage\",broken\r\n",
            { { "t/b", 1, 0, 0, 0, 0 } } },
        { "values of the wrong kind count as zero",
            R"({"kind":"usage","team":"t","agent":"c","data":{"turns":1.0,"input_tokens":-3,"output_tokens":"5","cost_usd":2}})",
            { { "t/c", 0, 0, 0, 0, 2.0 } } },
        { "members apart", usage_line("t", "a", 1, 10) + usage_line("t", "b", 1, 5) + usage_line("t", "a", 2, 20),
            { { "t/a", 2, 20, 4, 1, 0 }, { "t/b", 1, 5, 2, 1, 0 } } },
    };
    // Usage counts only as the event's own kind, written without a blank after the colon. Missing
    // team and agent give the key "/". CRLF line ends are read, and a broken line is skipped. A
    // number of the wrong type counts as 0, though an integer cost is taken. Each member keeps its
    // own run, so t/a's turns 1 and then 2, with a t/b line between them, are still one run ending
    // at 2.
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        UsageTotals totals;
        UsageTotals last;
        scan_usage_lines(row.log, totals, last);
        // Called after the scan; the expected figures include each member's final run.
        finish_usage_totals(totals, last);
        EXPECT_EQ(totals.size(), row.expected.size());
        for (auto const& expected : row.expected) {
            SCOPED_TRACE(expected.key);
            auto found = totals.find(expected.key);
            ASSERT_NE(found, totals.end());
            EXPECT_EQ(found->second.turns, expected.turns);
            EXPECT_EQ(found->second.input_tokens, expected.input_tokens);
            EXPECT_EQ(found->second.output_tokens, expected.output_tokens);
            EXPECT_EQ(found->second.tool_calls, expected.tool_calls);
            EXPECT_DOUBLE_EQ(found->second.cost_usd, expected.cost);
        }
    }
}

TEST(UsageTotals, TheLogsFolderSkipsWhatCannotBeRead)
{
    ScratchDir dir;
    auto logs = dir.path() / "logs";
    // A folder named like a log must be skipped rather than read.
    std::filesystem::create_directories(logs / "a-folder.jsonl");
    std::ofstream(logs / "t1.jsonl", std::ios::binary) << usage_line("t1", "a", 2, 20);
    // A torn write leaves bytes that are not UTF-8; only the line that holds them is lost.
    std::ofstream(logs / "t2.jsonl", std::ios::binary)
        << usage_line("t2", "a", 3, 30) << "\xff\n" << R"({"kind":"usage","team":"t2","agent":"a","text":"\xff","data":{"turns":9}})" "\n";
    std::ofstream(logs / "notes.txt", std::ios::binary) << usage_line("t3", "a", 1, 1);
    // More files than scanning threads, each a member of its own.
    for (int i = 10; i < 40; ++i) {
        auto team = "t" + std::to_string(i);
        std::ofstream(logs / (team + ".jsonl"), std::ios::binary)
            << usage_line(team.c_str(), "a", 1, 10) << usage_line(team.c_str(), "a", 2, 20) << usage_line(team.c_str(), "a", 1, 5);
    }

    auto totals = read_usage_totals(logs);
    // 33 members: the thirty generated teams plus t1, t2 and t3. The folder adds none.
    EXPECT_EQ(totals.size(), 33u);
    for (int i = 10; i < 40; ++i) {
        auto const& stats = totals["t" + std::to_string(i) + "/a"];
        // Each generated file has turns 1, 2, 1, so runs end at 2 (input 20) and at 1 (input 5),
        // giving 3 turns and 25 input tokens.
        EXPECT_EQ(stats.turns, 3u) << i;
        EXPECT_EQ(stats.input_tokens, 25u) << i;
    }
    EXPECT_EQ(totals["t1/a"].turns, 2u);
    EXPECT_EQ(totals["t3/a"].turns, 1u) << "every file counts, whatever its name";
    EXPECT_EQ(totals["t2/a"].turns, 3u) << "a usage line that is not UTF-8 is skipped, the rest of its file counts";
    EXPECT_TRUE(read_usage_totals(dir.path() / "missing").empty());
}

// Large logs are cut into ranges scanned side by side; whatever the cuts, the totals are those
// of reading every line one by one, file after file.
TEST(UsageTotals, LogsCutIntoRangesCountLikeLineByLine)
{
    ScratchDir dir;
    auto logs = dir.path() / "logs";
    std::filesystem::create_directories(logs);
    // A usage record held in a string inside another event must never count, wherever a range cut
    // lands in it.
    std::string const quoted = R"({"team":"t","agent":"a","kind":"tool_result","data":{"out":"{\"kind\":\"usage\",\"turns\":99}"}})" "\n";
    std::string first;
    for (uint64_t i = 1; i <= 12; ++i) {
        // Leading blanks: a range that starts inside them sees a line that would read whole.
        first += std::string(i % 4 * 3, ' ') + usage_line("t", i % 3 ? "a" : "b", i % 5 + 1, i * 7, 0.5) + quoted;
        first += "\n" + std::string(i * 5, 'x') + "\r\n"; // an empty line, then one that is not JSON
    }
    first += R"({"kind":"usage","team":"t","agent":"a","data":{"turns":1,"input_tokens":1}})"; // no line feed at the end
    std::ofstream(logs / "one.jsonl", std::ios::binary) << first;
    // One member's run goes on in the next file in listing order.
    std::ofstream(logs / "two.jsonl", std::ios::binary)
        << usage_line("t", "a", 4, 900) << std::string(300, 'y') << "\n" << usage_line("t", "a", 2, 1) << usage_line("t", "c", 1, 1);

    // The reference reads each line alone and shares last across files, so a member's run may go
    // on into the next file.
    UsageTotals expected;
    {
        UsageTotals last;
        for (auto const& entry : std::filesystem::directory_iterator(logs)) {
            std::istringstream text(read_bytes(entry.path()));
            for (std::string line; std::getline(text, line);)
                scan_usage_lines(line + "\n", expected, last);
        }
        finish_usage_totals(expected, last);
    }
    // The members are t/a, t/b and t/c.
    ASSERT_EQ(expected.size(), 3u);

    // Range sizes run from one byte, which cuts inside every line, to 1 MiB, which holds each file
    // whole, and each is tried with one thread and with three.
    for (size_t range_bytes : std::vector<size_t> { 1, 2, 13, 64, 97, 200, 1000, 1 << 20 }) {
        for (size_t threads : std::vector<size_t> { 1, 3 }) {
            SCOPED_TRACE(std::to_string(range_bytes) + " bytes a range, " + std::to_string(threads) + " threads");
            auto totals = read_usage_totals(logs, { .range_bytes = range_bytes, .threads = threads });
            ASSERT_EQ(totals.size(), expected.size());
            for (auto const& [key, stats] : expected) {
                SCOPED_TRACE(key);
                EXPECT_EQ(totals[key].turns, stats.turns);
                EXPECT_EQ(totals[key].input_tokens, stats.input_tokens);
                EXPECT_EQ(totals[key].output_tokens, stats.output_tokens);
                EXPECT_EQ(totals[key].tool_calls, stats.tool_calls);
                EXPECT_DOUBLE_EQ(totals[key].cost_usd, stats.cost_usd);
            }
        }
    }
}

} // namespace
} // namespace velmora
