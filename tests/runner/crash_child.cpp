// A runner process for the crash test: "first" queues owner messages to three members whose
// turns stall on messages named "stall…" and waits to be killed; "second" replays what the
// first left behind and ends once every member is idle. Every turn's start and end, and every
// queued message, go to journal.jsonl in the data directory.
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "runner/delivery.h"
#include "runner/pending.h"
#include "runner/turn_runner.h"
#include "runner_harness.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace velmora;

// The file is opened with O_APPEND, so the first and second phases add to the same journal.
class Journal {
public:
    explicit Journal(std::filesystem::path const& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    // One write per record: a kill never leaves half a record behind another.
    void write(Json const& record) const
    {
        auto line = record.dump() + "\n";
        // A short write aborts the process rather than leave a torn record.
        if (::write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::abort();
    }

private:
    int m_fd;
};

Config crash_config()
{
    Team team;
    team.id = "t1";
    team.cc_mode = "off";
    for (auto id : { "a", "b", "c" }) {
        Agent agent;
        agent.id = id;
        agent.name = std::string("member-") + id;
        team.agents.push_back(agent);
    }
    Config config;
    config.teams.push_back(team);
    return config;
}

// Idle means no member is running or has a queued message, and no other shared_ptr copy of the
// state remains.
bool all_idle(std::shared_ptr<AppState> const& state)
{
    auto runs = state->member_runs.lock();
    for (auto const& [key, run] : *runs) {
        if (run.running || !run.queue.empty())
            return false;
    }
    return state.use_count() == 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments are the data directory, the phase and the message count; anything else exits
    // with 2.
    if (argc != 4)
        return 2;
    std::filesystem::path data_dir = argv[1];
    std::string phase = argv[2];
    int count = std::stoi(argv[3]);

    desktop::testing::TestApp app({});
    auto state = velmora::testing::state_in(app, data_dir);
    *state->config.lock() = crash_config();
    Journal journal(data_dir / "journal.jsonl");

    // The turn records its begin, then stalls forever if the batch holds a stall message.
    // Otherwise it sleeps briefly and records done.
    set_turn_runner([&](AppState&, Team const&, Agent const& agent, std::vector<McpServer> const&,
                        std::vector<Inbox> const& batch, std::string const&, bool) {
        Json items = Json::array();
        bool stall = false;
        for (auto const& message : batch) {
            items.push_back({ { "text", message.text.str() }, { "resumed", message.resumed } });
            // Stalling happens only in the first phase, so the replay lets the same messages
            // finish.
            stall = stall || (phase == "first" && message.text.str().starts_with("stall"));
        }
        journal.write({ { "phase", phase }, { "event", "begin" }, { "agent", agent.id }, { "batch", items } });
        if (stall) {
            for (;;)
                ::pause();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        journal.write({ { "phase", phase }, { "event", "done" }, { "agent", agent.id }, { "batch", items } });
        return TurnOutcome {};
    });

    if (phase == "first") {
        char const* agents[] = { "a", "b", "c" };
        for (int i = 0; i < count; ++i) {
            // Two indices stall. With count 20 these are i = 1 (member b) and i = 10 − 10 % 3 = 9
            // (member a, since 9 % 3 is 0).
            bool stall = i == 1 || i == count / 2 - count / 2 % 3;
            auto text = (stall ? "stall" : "m") + std::to_string(i);
            (void)send_user(state, "t1", agents[i % 3], text, {});
            // sent is written only after send_user has returned.
            journal.write({ { "phase", phase }, { "event", "sent" }, { "text", text } });
        }
        journal.write({ { "phase", phase }, { "event", "ready" } });
        for (;;)
            ::pause();
    }

    // Whatever the first phase left pending is replayed. The loop then checks every 5 ms and exits
    // with 3 if patience runs out before all members are idle.
    resume_pending(state);
    auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience;
    while (!all_idle(state)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    journal.write({ { "phase", phase }, { "event", "drained" } });
    return 0;
}
