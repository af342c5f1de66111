// A running application for the crew server's client tests: the real core on the headless back
// end with its bridge on loopback and project "t1" (alice the boss, bob a member). Prints one
// JSON line with the bridge's port and the members' credentials, then answers one JSON line per
// input line until the input ends: "state" (bob's queue, the project's log, its preview fields),
// "approvals" (the pending approval requests), "answer <decision> <note>" (answers them all as
// the owner would).
#include "bridge/bridge_app.h"
#include "lib/app_state.h"
#include "runner/approvals.h"

#include <fstream>
#include <iostream>

using velmora::Json;

namespace {

Json state_json(velmora::AppState& state)
{
    Json queue = Json::array();
    {
        auto runs = state.member_runs.lock();
        for (auto const& message : (*runs)[velmora::member_key("t1", "bob")].queue)
            queue.push_back(Json { { "from", message.from }, { "text", message.text } });
    }
    Json log = Json::array();
    std::ifstream file(state.logs_dir / "t1.jsonl");
    for (std::string line; std::getline(file, line);)
        log.push_back(Json::parse(line));
    auto project = state.config.copy().teams.at(0);
    return Json { { "bob_queue", queue }, { "log", log }, { "run_cmd", project.run_cmd },
        { "preview_url", project.preview_url } };
}

} // namespace

int main()
{
    velmora::testing::BridgeApp bridge;
    bridge.start();
    auto state = bridge.state();
    std::cout << Json { { "port", bridge.port() }, { "bridge_token", state->bridge_token },
                     { "alice", bridge.credential("t1", "alice") }, { "bob", bridge.credential("t1", "bob") } }
                     .dump()
              << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "state") {
            std::cout << state_json(*state).dump() << std::endl;
        } else if (line == "approvals") {
            std::cout << Json(velmora::list_pending_approvals(*state)).dump() << std::endl;
        } else if (line.rfind("answer ", 0) == 0) {
            auto rest = line.substr(7);
            auto blank = rest.find(' ');
            auto decision = rest.substr(0, blank);
            auto note = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
            for (auto const& request : velmora::list_pending_approvals(*state))
                velmora::answer_approval(*state, request["id"], decision, note);
            std::cout << "{}" << std::endl;
        }
    }
    return 0;
}
