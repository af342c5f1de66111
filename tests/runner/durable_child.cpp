// A runner process that the durability tests kill with SIGKILL at random moments, then inspect
// what it left on disk. Usage: durable_child <mode> <folder> [tool or round]
//   turn   - sends one owner message to member t1/a, whose provider tool is [tool], and waits
//   append - appends large entries to the event log of project t1 without end
//   save   - saves a changing configuration (and with it t1's project.json) and pending
//            messages without end
//   turns  - replays what an earlier run left, then sends owner messages "r<round>-<n>" to t1/a
//            one after another without end; every turn finishes at once (see stand_in_turn)
//   drain  - replays what an earlier run left, runs it to its end and exits
// The data directory is "<folder>/data" and the project folder of t1 "<folder>/project".
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/delivery.h"
#include "runner/event_log.h"
#include "runner/member_worker.h"
#include "runner/pending.h"
#include "runner/persist_config.h"
#include "runner/turn_runner.h"
#include "one_member_team.h"
#include "runner_harness.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace velmora;

Config durable_config(std::filesystem::path const& project_dir, std::string const& tool)
{
    Config config = testing::one_member_team();
    config.teams.front().cwd = project_dir.string();
    config.settings.claude_path = tool;
    config.settings.ask_permission = false;
    return config;
}

[[noreturn]] void append_forever(AppState& state)
{
    // One entry far larger than a page, serialized once, so that nearly all of the time goes
    // into writing it and a kill mostly lands inside a write.
    TeamEvent event;
    event.team = "t1";
    event.agent = "a";
    event.kind = "text";
    event.text = std::string(256 << 10, 'x'); // the test expects exactly this entry
    auto line = serialize_team_event(event);
    for (;;)
        (void)append_team_event_line(state.logs_dir, "t1", line);
}

[[noreturn]] void save_forever(AppState& state)
{
    // The test measures its kill window from this line, not from the start of the process,
    // whose set-up time depends on the build and the machine's load.
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (uint64_t number = 0;; ++number) {
        state.config.lock()->teams.front().name = "ทีม " + std::to_string(number);
        persist_config(state);
        state.member_runs.lock()->operator[]("t1/a").queue.push_back(
            Inbox { .from = "you", .text = "งาน " + std::to_string(number), .hop = 0, .wake = false, .resumed = false, .attachments = {} });
        (void)save_pending(state);
    }
}

// One write per line, straight to the pipe: the test opens its kill windows from these.
void say(char const* line)
{
    std::string text = std::string(line) + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// A turn that finishes at once, the way a real one ends: its result line goes to the log (naming
// the batch, so the test can tell from the log alone which messages each finished turn ran),
// then the batch leaves `pending.json`. A kill between the two is what the test is after.
TurnOutcome stand_in_turn(AppState& state, Team const& team, Agent const& agent, std::vector<Inbox> const& batch)
{
    Json texts = Json::array();
    for (auto const& message : batch)
        texts.push_back(message.text.str());
    Json data = Json::object();
    data["turn"] = Json { { "input", 1 }, { "output", 1 }, { "cost", 0.0 }, { "ms", 0 } };
    data["batch"] = std::move(texts);
    log_team_event(state, team.id, agent.id, "usage", "", std::move(data));
    say("answered");
    mark_batch_answered(state, team.id, agent.id);
    return TurnOutcome { .kind = TurnOutcome::Kind::Done, .message = {}, .resets_at = std::nullopt, .produced_output = true };
}

bool member_busy(AppState& state)
{
    auto runs = state.member_runs.lock();
    auto run = runs->find("t1/a");
    return run != runs->end() && (run->second.running || !run->second.queue.empty());
}

// Sends owner messages one after another, each once the one before was taken into a turn, and
// notes each in "<folder>/sent.jsonl" once `pending.json` holds it.
[[noreturn]] void send_forever(std::shared_ptr<AppState> const& state, std::filesystem::path const& folder,
    std::string const& round)
{
    int journal = ::open((folder / "sent.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    for (uint64_t number = 0;; ++number) {
        auto text = "r" + round + "-" + std::to_string(number);
        (void)send_user(state, "t1", "a", text, {});
        auto line = Json(text).dump() + "\n";
        (void)!::write(journal, line.data(), line.size());
        for (;;) {
            {
                auto runs = state->member_runs.lock();
                if (runs->operator[]("t1/a").queue.empty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string mode = argv[1];
    std::filesystem::path folder = argv[2];
    auto data_dir = folder / "data";
    std::string tool = argc > 3 ? argv[3] : "claude";
    std::filesystem::create_directories(folder / "project");

    desktop::testing::TestApp app({});
    auto state = velmora::testing::state_in(app, data_dir);
    state->path_env = "/usr/bin:/bin";
    state->exe_path = "/bin/true";
    *state->config.lock() = durable_config(folder / "project", tool);

    if (mode == "append")
        append_forever(*state);
    if (mode == "save")
        save_forever(*state);
    if (mode == "turns" || mode == "drain") {
        set_turn_runner([](AppState& state, Team const& team, Agent const& agent, std::vector<McpServer> const&,
                            std::vector<Inbox> const& batch, std::string const&,
                            bool) { return stand_in_turn(state, team, agent, batch); });
        say("ready"); // before the replay: a kill may land in it too
        resume_pending(state);
        if (mode == "turns")
            send_forever(state, folder, argc > 3 ? argv[3] : "0");
        while (member_busy(*state) || state.use_count() > 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        say("drained");
        return 0;
    }
    if (mode != "turn")
        return 2;
    (void)send_user(state, "t1", "a", "งานที่ต้องทำครั้งเดียว", {});
    for (;;)
        ::pause();
}
