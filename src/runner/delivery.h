#pragma once

#include "base/result.h"
#include "runner/member_run.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct AppState;

/// Appends a message to the member's queue, saves `pending.json` and, when the message asks
/// to wake, wakes the member. Checks neither project nor member: a message for an unknown
/// member waits in a queue that never starts. A failed save is not reported: the message is
/// queued all the same.
void enqueue_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    Inbox message);

/// An owner message: logs it as a `user` event and queues it from "you" with hop 0. The message
/// is delivered from memory even when `pending.json` cannot be written; the result names that
/// failure, since the message is then lost if the application stops before its turn ends.
Status build_user_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text, std::vector<std::string> attachments);

/// What became of an owner message the page sent.
struct UserMessageReceipt {
    /// Why the message is not in `pending.json`; none when it was saved.
    std::optional<std::string> not_saved;
};

/// The page command `send_user`: refuses a project id that is not a safe file name (the log is
/// named after it), otherwise `build_user_message`.
Result<UserMessageReceipt> send_user(std::shared_ptr<AppState> const& state, std::string const& team,
    std::string const& agent, std::string text, std::vector<std::string> attachments);

} // namespace velmora
