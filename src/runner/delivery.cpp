#include "runner/delivery.h"

#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/member_worker.h"
#include "runner/pending.h"
#include "runner/safe_name.h"

namespace velmora {

void enqueue_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    Inbox message)
{
    bool wake = message.wake;
    state->member_runs.lock()->operator[](member_key(team, agent)).queue.push_back(std::move(message));
    save_pending(*state);
    if (wake)
        wake_member(state, team, agent);
}

void build_user_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text, std::vector<std::string> attachments)
{
    Json data = Json::object();
    data["to"] = agent;
    data["attachments"] = attachments;
    log_team_event(*state, team, agent, "user", text, std::move(data));
    enqueue_message(state, team, agent,
        Inbox { .from = "you", .text = std::move(text), .hop = 0, .wake = true, .resumed = false,
            .attachments = std::move(attachments) });
}

Status send_user(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text, std::vector<std::string> attachments)
{
    TRY(check_safe_name(team));
    build_user_message(state, team, agent, std::move(text), std::move(attachments));
    return Ok {};
}

} // namespace velmora
