// Kill loops: a real runner process (durable_child) is killed with SIGKILL at random moments
// while it runs a member's turn, appends to an event log or saves, and what it left on disk
// is read back.
#include "base/fs.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner/pending.h"
#include "runner/turn/turn_folder.h"
#include "runner_harness.h"
#include "tools/child_process.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using testing::RunnerHarness;
using testing::TempDir;

constexpr char const* owner_text = "งานที่ต้องทำครั้งเดียว";

// The child's data directory is "<folder>/data", its project folder "<folder>/project".
Child start_child(char const* mode, std::filesystem::path const& folder, std::string const& tool = {},
    std::optional<std::filesystem::path> temporary_dir = {}, Stdio stdout_mode = Stdio::Inherit)
{
    SpawnOptions options;
    options.program = DURABLE_CHILD;
    options.args = { mode, folder.string() };
    options.stdout_mode = stdout_mode;
    if (!tool.empty())
        options.args.push_back(tool);
    if (temporary_dir)
        options.set_env("TMPDIR", temporary_dir->string());
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    return std::move(child).value();
}

// The next line the child wrote to its standard output; empty once the output has ended, or
// when the child has said nothing for longer than a test waits for anything.
std::string next_said(Child& child)
{
    std::string said;
    auto deadline = std::chrono::steady_clock::now() + testing::patience;
    for (char c = 0;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { child.stdout_pipe().get(), POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return said;
        if (::read(child.stdout_pipe().get(), &c, 1) != 1 || c == '\n')
            return said;
        said += c;
    }
}

mode_t mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

std::vector<Inbox> pending_for(std::filesystem::path const& data_dir, std::string const& key)
{
    auto text = read_file(data_dir / "pending.json");
    if (!text.ok())
        return {};
    auto pending = parse_pending(*text);
    EXPECT_TRUE(pending.ok()) << *text;
    if (!pending.ok() || !pending->contains(key))
        return {};
    return pending->at(key);
}

bool result_logged(std::filesystem::path const& data_dir)
{
    auto text = read_file(data_dir / "logs" / "t1.jsonl");
    return text.ok() && text->find("\"kind\":\"usage\"") != std::string::npos;
}

// Whether the process has ended; a zombie waiting for its new parent to reap it has.
bool ended(pid_t pid)
{
    auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat.ok())
        return true;
    auto after_name = stat->rfind(") ");
    return after_name == std::string::npos || stat->compare(after_name + 2, 1, "Z") == 0;
}

// The provider tool's process ends with the runner that started it; a test that left it
// running would leak one sleeping process per round.
void wait_gone(pid_t pid)
{
    bool gone = RunnerHarness::wait_until([&] { return ended(pid); });
    if (!gone)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(gone) << "the provider tool outlived its runner";
}

// A stand-in claude tool: reads its prompt, notes its process id, then either prints the final
// result of its turn and lingers (as real tools do while they shut down their MCP servers), or
// lingers without ever answering.
std::filesystem::path fake_tool(std::filesystem::path const& dir, bool answers)
{
    auto path = dir / "claude";
    std::ofstream script(path);
    script << "#!/bin/sh\ncat >/dev/null\necho $$ > '" << (dir / "tool.pid").string() << "'\n";
    if (answers)
        script << "printf '%s\\n' '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"เสร็จ\","
                  "\"session_id\":\"s1\",\"total_cost_usd\":0.01,\"usage\":{\"input_tokens\":3,\"output_tokens\":4}}'\n";
    script << "exec sleep 60\n";
    script.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A crash after the member's result was logged must not hand the same work to the member a
// second time; a crash before it must. Either way the folder that held the member's MCP
// configuration is private to the data folder, and the next start removes it.
TEST(KillLoop, ATurnKilledAfterItsResultRunsNeverAgainAndOneKilledBeforeItRunsAgain)
{
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> delay_ms(0, 20);
    for (int round = 0; round < 8; ++round) {
        bool answers = round % 2 == 0;
        SCOPED_TRACE(std::string(answers ? "killed after the result" : "killed before the result") + ", round "
            + std::to_string(round));
        TempDir dir;
        auto data_dir = dir.path() / "data";
        auto temporary_dir = dir.path() / "tmp";
        std::filesystem::create_directories(temporary_dir);
        auto child = start_child("turn", dir.path(), fake_tool(dir.path(), answers).string(), temporary_dir);

        auto tool_pid = [&]() -> pid_t {
            auto text = read_file(dir.path() / "tool.pid");
            return text.ok() && text->ends_with("\n") ? std::stoi(*text) : 0;
        };
        if (answers) {
            // The tool keeps running; only the logged result can have taken the batch out.
            ASSERT_TRUE(RunnerHarness::wait_until(
                [&] { return result_logged(data_dir) && pending_for(data_dir, "t1/a").empty(); }))
                << "the answered batch stayed in pending.json while its tool ran";
        } else {
            ASSERT_TRUE(RunnerHarness::wait_until([&] { return tool_pid() != 0; }));
        }
        ASSERT_NE(tool_pid(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ASSERT_TRUE(child.kill_and_wait().ok());
        wait_gone(tool_pid());

        auto left = pending_for(data_dir, "t1/a");
        if (answers) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].text, owner_text);
            EXPECT_TRUE(left[0].resumed);
        }

        std::vector<std::filesystem::path> turn_folders;
        for (auto const& entry : std::filesystem::directory_iterator(data_dir / "turns"))
            turn_folders.push_back(entry.path());
        ASSERT_EQ(turn_folders.size(), 1u);
        EXPECT_EQ(mode_of(data_dir), 0700u);
        EXPECT_EQ(mode_of(turn_folders[0]), 0700u);
        EXPECT_EQ(mode_of(turn_folders[0] / "mcp.json"), 0600u);
        EXPECT_TRUE(std::filesystem::is_empty(temporary_dir)) << "nothing of the turn in the shared temporary folder";
        remove_stale_turn_folders(data_dir);
        EXPECT_TRUE(std::filesystem::is_empty(data_dir / "turns"));
    }
}

std::filesystem::path memory_dir()
{
    // Kills do not undo what reached the page cache, so a memory file system shows the same and
    // lets more kills fit in the same time.
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

TeamEvent log_entry(std::string kind, std::string text)
{
    TeamEvent event;
    event.team = "t1";
    event.agent = "a";
    event.kind = std::move(kind);
    event.text = std::move(text);
    return event;
}

// Large entries are cut by a kill in the middle of their write. The next run's first entry (at a
// real start, the notice that pending work is resumed) must still stand on a line of its own.
TEST(KillLoop, AnEntryAppendedAfterAKillIsNeverGluedToACutLine)
{
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> delay_us(0, 2000);
    // The entry durable_child appends again and again.
    auto appended = serialize_team_event(log_entry("text", std::string(256 << 10, 'x')));
    auto notice = serialize_team_event(log_entry("info", "กู้งานที่ค้างจากการปิดแอปครั้งก่อน"));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir(memory_dir());
        auto logs_dir = dir.path() / "data" / "logs";
        auto child = start_child("append", dir.path());
        ASSERT_TRUE(RunnerHarness::wait_until([&] {
            std::error_code error;
            return std::filesystem::file_size(logs_dir / "t1.jsonl", error) > 0 && !error;
        }));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_TRUE(child.kill_and_wait().ok());

        ASSERT_TRUE(append_team_event_line(logs_dir, "t1", notice).ok());
        auto lines = next_line(read_file(logs_dir / "t1.jsonl").value());
        ASSERT_GE(lines.size(), 2u);
        // Compared without printing: a glued line is hundreds of kilobytes long.
        EXPECT_TRUE(lines.back() == notice) << "the notice was glued to a line of " << lines.back().size() << " bytes";
        // Before it only whole entries, but for the one the kill may have cut short.
        auto const& last_written = lines[lines.size() - 2];
        EXPECT_TRUE(!last_written.empty() && appended.starts_with(last_written));
        for (size_t i = 0; i + 2 < lines.size(); ++i)
            EXPECT_TRUE(lines[i] == appended) << "line " << i;
    }
}

// Every save goes through a temporary file; a kill between writing and renaming leaves it. With
// one fixed name per file, kills cannot make them pile up in the owner's project or the data
// folder. On a real disk, where the flush before the rename gives a kill time to land.
TEST(KillLoop, KilledSavesLeaveAtMostOneTemporaryFilePerSavedFile)
{
    std::mt19937 random(20240614);
    std::uniform_int_distribution<int> delay_ms(0, 100);
    TempDir dir;
    auto data_dir = dir.path() / "data";
    auto project_file = dir.path() / "project" / ".velmora" / "project.json";
    for (int round = 0; round < 30; ++round) {
        auto child = start_child("save", dir.path(), {}, {}, Stdio::Pipe);
        // The kill window opens when the child says it has started saving, however long its
        // start took; the first round also waits until both files exist, so later kills can only
        // leave them as they were or replace them whole.
        ASSERT_EQ(next_said(child), "saving");
        if (round == 0) {
            ASSERT_TRUE(RunnerHarness::wait_until(
                [&] { return std::filesystem::exists(project_file) && std::filesystem::exists(data_dir / "pending.json"); }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ASSERT_TRUE(child.kill_and_wait().ok());
    }
    ASSERT_TRUE(std::filesystem::exists(project_file));
    ASSERT_TRUE(std::filesystem::exists(data_dir / "pending.json"));
    std::set<std::string> const allowed = { "config.json.tmp", "pending.json.tmp", "project.json.tmp" };
    for (auto const& folder : { data_dir, dir.path() / "project" / ".velmora" }) {
        for (auto const& entry : std::filesystem::directory_iterator(folder)) {
            auto name = entry.path().filename().string();
            if (name.ends_with(".tmp")) {
                EXPECT_TRUE(allowed.contains(name)) << "left behind: " << entry.path();
            }
        }
    }
    EXPECT_TRUE(parse_pending(read_file(data_dir / "pending.json").value()).ok());
    EXPECT_FALSE(Json::parse(read_file(dir.path() / "project" / ".velmora" / "project.json").value(), nullptr, false)
                     .is_discarded());
}

// The lines of a file that parse as JSON; a kill may have cut the last one.
std::vector<Json> json_lines(std::filesystem::path const& path)
{
    std::vector<Json> lines;
    auto text = read_file(path);
    if (!text.ok())
        return lines;
    for (auto const& line : next_line(*text)) {
        auto value = Json::parse(line, nullptr, false);
        if (!value.is_discarded())
            lines.push_back(std::move(value));
    }
    return lines;
}

// Whether the kill came after the in-flight batch's result was logged, before the save that
// drops it: the moment a restart could run the batch a second time.
bool killed_between_result_and_save(std::filesystem::path const& data_dir)
{
    auto text = read_file(data_dir / "pending.json");
    InFlightBatches in_flight;
    if (!text.ok() || !parse_pending(*text, &in_flight).ok() || !in_flight.contains("t1/a"))
        return false;
    for (auto const& entry : load_history_tail(data_dir / "logs", "t1", 50)) {
        if (entry.is_object() && entry.value("kind", "") == "usage"
            && entry.value("id", uint64_t { 0 }) >= in_flight.at("t1/a").since)
            return true;
    }
    return false;
}

// Owner messages flow through turns that finish at once while the runner is killed again and
// again, each time a little after a turn logged its result. The log's result lines name the
// batch each finished turn ran: no message may be in two of them, and every message that was
// queued must be in one once a last run has drained what the kills left.
TEST(KillLoop, NoOwnerMessageRunsInTwoFinishedTurnsAndNoneIsLost)
{
    std::mt19937 random(20240615);
    std::uniform_int_distribution<int> results_before_kill(1, 4);
    std::uniform_int_distribution<int> delay_us(0, 1000);
    // About a third of the kills land between a result line and its save; 80 give dozens of
    // them while the test stays well within its time on a busy machine (each round starts a
    // sanitized child).
    constexpr int kills = 80;
    TempDir dir(memory_dir());
    auto data_dir = dir.path() / "data";
    int between_result_and_save = 0;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto runner = start_child("turns", dir.path(), std::to_string(round), {}, Stdio::Pipe);
        ASSERT_EQ(next_said(runner), "ready");
        for (int left = results_before_kill(random); left > 0; --left)
            ASSERT_EQ(next_said(runner), "answered");
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_TRUE(runner.kill_and_wait().ok());
        between_result_and_save += killed_between_result_and_save(data_dir);
    }
    auto drain = start_child("drain", dir.path(), {}, {}, Stdio::Pipe);
    ASSERT_EQ(next_said(drain), "ready");
    // Lines of the replayed turns, then the end.
    for (auto said = next_said(drain); said != "drained"; said = next_said(drain))
        ASSERT_EQ(said, "answered") << "the last run did not drain the queue";
    auto drained = drain.wait();
    ASSERT_TRUE(drained.ok() && drained->success());
    EXPECT_EQ(read_file(data_dir / "pending.json").value(), "{}");

    std::map<std::string, int> finished_turns; // message -> finished turns that ran it
    for (auto const& entry : json_lines(data_dir / "logs" / "t1.jsonl")) {
        if (entry.value("kind", "") != "usage")
            continue;
        for (auto const& text : entry["data"]["batch"])
            ++finished_turns[text.get<std::string>()];
    }
    std::vector<std::string> repeated;
    for (auto const& [text, turns] : finished_turns) {
        if (turns > 1)
            repeated.push_back(text);
    }
    EXPECT_TRUE(repeated.empty()) << repeated.size() << " of " << finished_turns.size()
                                  << " messages ran in two finished turns, the first " << repeated.front();
    size_t sent = 0;
    for (auto const& text : json_lines(dir.path() / "sent.jsonl")) {
        ++sent;
        EXPECT_TRUE(finished_turns.contains(text.get<std::string>())) << text << " was lost";
    }
    EXPECT_GT(sent, size_t(kills));
    // The kills did land in the window this test is about.
    EXPECT_GT(between_result_and_save, 0);
    std::printf("%d of %d kills came between a result line and the save after it; %zu messages sent\n",
        between_result_and_save, kills, sent);
}

} // namespace
} // namespace velmora
