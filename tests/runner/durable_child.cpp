// A runner process that the durability tests kill with SIGKILL at random moments, then inspect
// what it left on disk. Usage: durable_child <mode> <folder> [tool]
//   turn   - sends one owner message to member t1/a, whose provider tool is [tool], and waits
//   append - appends large entries to the event log of project t1 without end
//   save   - saves a changing configuration (and with it t1's project.json) and pending
//            messages without end
// The data directory is "<folder>/data" and the project folder of t1 "<folder>/project".
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/delivery.h"
#include "runner/event_log.h"
#include "runner/pending.h"
#include "runner/persist_config.h"
#include "one_member_team.h"
#include "runner_harness.h"

#include <cstdio>
#include <string>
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
    if (mode != "turn")
        return 2;
    (void)send_user(state, "t1", "a", "งานที่ต้องทำครั้งเดียว", {});
    for (;;)
        ::pause();
}
