/*
 * Puts messages into a member's in-memory queue in `member_runs`, saves every queue through
 * `save_pending`, and wakes the member's worker when the message asks for it. `send_user` checks
 * the project id, and `build_user_message` logs a `user` event before queueing. `enqueue_message`
 * discards the save status.
 */
#include "runner/delivery.h"

#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/member_worker.h"
#include "runner/pending.h"
#include "runner/safe_name.h"

namespace velmora {
namespace {

Status queue_and_wake(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    Inbox message)
{
    // Read before the message is moved into the queue on the next line.
    bool wake = message.wake;
    // `operator[]` creates the member's run entry on first use; the lock lives only until the end
    // of this statement.
    state->member_runs.lock()->operator[](member_key(team, agent)).queue.push_back(std::move(message));
    // The save comes before the wake, so a message is written (when writing works) before the
    // worker can take it.
    auto saved = save_pending(*state);
    if (wake)
        wake_member(state, team, agent);
    return saved;
}

} // namespace

void enqueue_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    Inbox message)
{
    (void)queue_and_wake(state, team, agent, std::move(message));
}

Status build_user_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text, std::vector<std::string> attachments)
{
    Json data = Json::object();
    data["to"] = agent;
    data["attachments"] = attachments;
    log_team_event(*state, team, agent, "user", text, std::move(data));
    return queue_and_wake(state, team, agent,
        Inbox { .from = "you", .text = std::move(text), .hop = 0, .wake = true, .resumed = false,
            .attachments = std::move(attachments) });
}

Result<UserMessageReceipt> send_user(std::shared_ptr<AppState> const& state, std::string const& team,
    std::string const& agent, std::string text, std::vector<std::string> attachments)
{
    TRY(check_safe_name(team));
    auto saved = build_user_message(state, team, agent, std::move(text), std::move(attachments));
    UserMessageReceipt receipt;
    // A failed save still returns a receipt, not an error, because the message is queued in memory
    // all the same.
    if (!saved.ok())
        receipt.not_saved = saved.error().message;
    return receipt;
}

} // namespace velmora
