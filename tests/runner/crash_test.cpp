#include "base/fs.h"
#include "runner/history.h"
#include "runner_harness.h"
#include "tools/child_process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace velmora {
namespace {

using testing::RunnerHarness;
using testing::TempDir;

constexpr int message_count = 60;

std::vector<Json> journal(std::filesystem::path const& data_dir)
{
    std::vector<Json> records;
    auto text = read_file(data_dir / "journal.jsonl");
    if (!text.ok())
        return records;
    for (auto const& line : next_line(*text))
        records.push_back(Json::parse(line));
    return records;
}

size_t count_events(std::vector<Json> const& records, std::string const& event)
{
    size_t count = 0;
    for (auto const& record : records)
        count += record["event"] == event;
    return count;
}

Child start(std::filesystem::path const& data_dir, char const* phase)
{
    SpawnOptions options;
    options.program = RUNNER_CRASH_CHILD;
    options.args = { data_dir.string(), phase, std::to_string(message_count) };
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    return std::move(child).value();
}

int index_of(std::string const& text)
{
    return std::stoi(text.substr(text.find_first_of("0123456789")));
}

// What "exactly once" means here: a message still waiting in a queue at the crash is delivered
// exactly once afterwards; a message whose batch was in flight (taken by a worker) is delivered
// again after the restart, marked resumed, so a turn that had finished just before the crash
// but had not yet been recorded as finished runs that message a second time, marked resumed.
// Nothing is lost, nothing appears that was not sent, and each member sees its messages in
// order.
TEST(CrashRestart, EveryQueuedMessageIsDeliveredAfterASigkill)
{
    struct Case {
        char const* name;
        char const* kill_after; // the journal event to wait for
        size_t kill_after_count;
    } const cases[] = {
        { "killed while messages are still being queued", "sent", 7 },
        { "killed later in the queueing", "sent", 35 },
        { "killed with stalled turns and full queues", "ready", 1 },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        auto first = start(dir.path(), "first");
        ASSERT_TRUE(RunnerHarness::wait_until(
            [&] { return count_events(journal(dir.path()), row.kill_after) >= row.kill_after_count; }));
        ASSERT_TRUE(first.kill_and_wait().ok());

        auto second = start(dir.path(), "second");
        auto ended = second.wait();
        ASSERT_TRUE(ended.ok());
        ASSERT_TRUE(ended->success()) << exit_status_text(*ended);

        auto records = journal(dir.path());
        std::set<std::string> sent;
        std::set<std::string> begun_before_crash;
        std::map<std::string, std::vector<std::pair<std::string, bool>>> deliveries; // text -> (phase, resumed)
        std::map<std::string, std::vector<int>> order; // member -> first deliveries by index
        for (auto const& record : records) {
            if (record["event"] == "sent")
                sent.insert(record["text"]);
            if (record["event"] != "begin" && record["event"] != "done")
                continue;
            for (auto const& item : record["batch"]) {
                auto text = item["text"].get<std::string>();
                if (record["event"] == "begin") {
                    if (record["phase"] == "first")
                        begun_before_crash.insert(text);
                    continue;
                }
                if (deliveries[text].empty())
                    order[record["agent"]].push_back(index_of(text));
                deliveries[text].emplace_back(record["phase"], item["resumed"].get<bool>());
            }
        }
        ASSERT_EQ(count_events(records, "drained"), 1u);
        for (auto const& text : sent)
            EXPECT_FALSE(deliveries[text].empty()) << text << " was lost";
        for (auto const& [text, delivered] : deliveries) {
            SCOPED_TRACE(text);
            ASSERT_LT(index_of(text), message_count);
            if (!begun_before_crash.contains(text)) {
                // Waiting at the crash: exactly once, afterwards. (Marked resumed when a worker
                // had already taken it into a batch whose turn had not started yet.)
                ASSERT_EQ(delivered.size(), 1u);
                EXPECT_EQ(delivered[0].first, "second");
                continue;
            }
            // In a turn before the crash: finished then, or delivered again afterwards marked
            // resumed (twice only when the crash came between the end of its turn and the save).
            ASSERT_LE(delivered.size(), 2u);
            for (auto const& [phase, resumed] : delivered)
                EXPECT_EQ(resumed, phase == "second");
            if (delivered.size() == 2) {
                EXPECT_EQ(delivered[0].first, "first");
            }
        }
        for (auto const& [agent, indices] : order)
            EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << agent;
        if (std::string(row.kill_after) == "ready") {
            EXPECT_EQ(sent.size(), size_t(message_count));
            EXPECT_EQ(deliveries["stall1"], (std::vector<std::pair<std::string, bool>> { { "second", true } }));
        }
        EXPECT_EQ(read_file(dir.path() / "pending.json").value(), "{}");
    }
}

} // namespace
} // namespace velmora
