#pragma once

#include "base/result.h"
#include "runner/member_run.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct AppState;

/// Appends a message to the member's queue, saves `pending.json` and, when the message asks
/// to wake, wakes the member. Checks neither project nor member: a message for an unknown
/// member waits in a queue that never starts.
void enqueue_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    Inbox message);

/// An owner message: logs it as a `user` event and queues it from "you" with hop 0.
void build_user_message(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text, std::vector<std::string> attachments);

/// The page command `send_user`: refuses a project id that is not a safe file name (the log is
/// named after it), otherwise `build_user_message`.
Status send_user(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& agent,
    std::string text, std::vector<std::string> attachments);

} // namespace velmora
