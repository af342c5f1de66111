// A running application for the crew server's client tests: the real core on the headless back
// end with its bridge on loopback and project "t1" (alice the boss, bob a member). An optional
// argument names a JSON file {"dbs": [...], "secrets": {connection id: password}} that gives t1
// its saved connections and their stored passwords. Prints one JSON line with the bridge's
// port, the members' credentials and the project folder, then answers one JSON line per input
// line until the input ends: "state" (bob's queue and standing rules, the project's log, its
// preview fields), "approvals" (the pending approval requests), "answer <decision> <note>"
// (answers them all as the owner would), "exec <connection> <text>" (runs the text read-write
// as the owner's query console does: {"ok", "value"} or {"ok", "error"}).
#include "bridge/app_state_db_host.h"
#include "bridge/bridge_app.h"
#include "db/find_db_connection.h"
#include "db/run_query.h"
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
            queue.push_back(Json { { "from", message.from }, { "text", message.text.str() } });
    }
    Json log = Json::array();
    std::ifstream file(state.logs_dir / "t1.jsonl");
    for (std::string line; std::getline(file, line);)
        log.push_back(Json::parse(line));
    auto project = state.config.copy().teams.at(0);
    return Json { { "bob_queue", queue }, { "bob_allowed_tools", project.agents.at(1).allowed_tools }, { "log", log },
        { "run_cmd", project.run_cmd }, { "preview_url", project.preview_url } };
}

Json owner_exec(velmora::AppState& state, std::string const& command)
{
    auto blank = command.find(' ');
    auto conn = command.substr(0, blank);
    auto text = blank == std::string::npos ? std::string() : command.substr(blank + 1);
    auto result = [&]() -> velmora::Result<velmora::JsonText> {
        velmora::AppStateDbHost databases(state);
        auto target = TRY(velmora::find_db_connection(databases, "t1", conn));
        return velmora::run_query(target, text, velmora::DbAccess::ReadWrite);
    }();
    if (!result)
        return Json { { "ok", false }, { "error", result.error().message } };
    return Json { { "ok", true }, { "value", Json::parse(result->text) } };
}

} // namespace

int main(int argc, char** argv)
{
    velmora::testing::BridgeApp bridge;
    if (argc > 1) {
        auto databases = Json::parse(std::ifstream(argv[1]));
        bridge.config()["teams"][0]["dbs"] = databases.value("dbs", Json::array());
        bridge.core().write(bridge.core().data_dir() / "secrets.json", databases.value("secrets", Json::object()).dump());
    }
    bridge.start();
    auto state = bridge.state();
    std::cout << Json { { "port", bridge.port() }, { "bridge_token", state->bridge_token },
                     { "alice", bridge.credential("t1", "alice") }, { "bob", bridge.credential("t1", "bob") },
                     { "project", bridge.project().string() } }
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
        } else if (line.rfind("exec ", 0) == 0) {
            std::cout << owner_exec(*state, line.substr(5)).dump() << std::endl;
        }
    }
    return 0;
}
