#include "base/fs.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner_harness.h"
#include "support/patience.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>
#include <thread>

namespace velmora {
namespace {

using testing::RunnerHarness;

// Writers at once: each entry on a whole line of its own, ids given in the order the lines are
// written, and the page sent the entries in that same order.
TEST(EventLog, ConcurrentAppendsGetDistinctIdsAndWholeLines)
{
    RunnerHarness harness;
    auto& state = *harness.state();
    constexpr int threads = 8;
    constexpr int per_thread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                log_team_event(state, "t1", "a", "text", std::string(300 + t * 50, 'a' + t), Json { { "i", i } });
        });
    }
    for (auto& writer : writers)
        writer.join();

    auto text = read_file(state.logs_dir / "t1.jsonl");
    ASSERT_TRUE(text.ok());
    auto lines = next_line(*text);
    ASSERT_EQ(lines.size(), size_t(threads * per_thread));
    std::vector<uint64_t> ids;
    uint64_t last_ts = 0;
    for (auto const& line : lines) {
        auto entry = Json::parse(line, nullptr, false);
        ASSERT_FALSE(entry.is_discarded()) << line.substr(0, 80);
        if (!ids.empty())
            ASSERT_LT(ids.back(), entry["id"].get<uint64_t>()) << "line " << ids.size();
        ids.push_back(entry["id"].get<uint64_t>());
        EXPECT_LE(last_ts, entry["ts"].get<uint64_t>());
        last_ts = entry["ts"].get<uint64_t>();
    }
    // The page's copies leave through the application's loop, which may still be sending the
    // last of them when the writers are done.
    std::vector<uint64_t> sent;
    testing::eventually([&] {
        sent.clear();
        for (auto const& message : harness.app().events()) {
            if (message["event"] == "event")
                sent.push_back(message["payload"]["id"].get<uint64_t>());
        }
        return sent.size() >= ids.size();
    });
    EXPECT_EQ(sent, ids);

    struct stat info {};
    ASSERT_EQ(stat((state.logs_dir / "t1.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(state.logs_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(EventLog, AnEntryThatCannotBeWrittenStillReachesThePage)
{
    RunnerHarness harness;
    auto& state = *harness.state();
    // The logs folder's place is taken by a file, so no log can be created.
    ASSERT_TRUE(write_file_atomic(state.logs_dir, "not a folder", 0600).ok());
    log_team_event(state, "t1", "a", "info", "ยังเห็นในหน้า", Json { { "k", 1 } });
    auto payload = harness.app().wait_event("event");
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["text"], "ยังเห็นในหน้า");
    EXPECT_EQ((*payload)["team"], "t1");
}

TEST(EventLog, ProjectIdsThatAreNotSafeFileNamesWriteNothingAnywhere)
{
    RunnerHarness harness;
    auto& state = *harness.state();
    for (std::string unsafe : std::vector<std::string> { "", "../escape", ".hidden", "a/b", std::string("t\0x", 3) }) {
        SCOPED_TRACE(Json(unsafe).dump());
        log_team_event(state, unsafe, "a", "info", "x");
    }
    // Nothing but the logs folder itself may have appeared in the data directory or above it.
    EXPECT_FALSE(std::filesystem::exists(harness.data_dir() / "escape.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(harness.data_dir().parent_path() / "escape.jsonl"));
    if (std::filesystem::exists(state.logs_dir)) {
        EXPECT_TRUE(std::filesystem::is_empty(state.logs_dir));
    }
}

TEST(EventLog, EntriesAreCompactWithKeysInOrderAndThaiAsUtf8)
{
    TeamEvent event { .id = 7, .ts = 1700000000000, .team = "t1", .agent = "", .kind = "info",
        .text = "ทีม \"ใหม่\"\n", .data = Json { { "b", 1 }, { "a", nullptr } } };
    EXPECT_EQ(serialize_team_event(event),
        R"({"id":7,"ts":1700000000000,"team":"t1","agent":"","kind":"info","text":"ทีม \"ใหม่\"\n","data":{"b":1,"a":null}})");
}

} // namespace
} // namespace velmora
