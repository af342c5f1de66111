#pragma once

#include "base/json.h"
#include "runner/approval_types.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;
namespace desktop {
class App;
}

/// Whether a member's standing rules may pass a call without asking the owner.
enum class StandingRules { Apply, Skip };

/// Decides a member's tool call: passes it at once when one of the member's standing rules
/// allows it (unless `rules` is Skip), otherwise records it, shows it to the owner and blocks
/// the calling thread, without a time limit, until it is answered. When `call_ended` is
/// signalled first (the member's call went away), the request is withdrawn: its card leaves
/// the owner's list, the event log says so, a later answer to it does nothing, and the call is
/// refused. Only what the owner is shown of `input` is kept while the call waits. Never call it
/// on the main thread: answers arrive there.
ApprovalAnswer request_approval(AppState& state, std::string const& team, std::string const& agent,
    std::string const& tool, Json input, StandingRules rules = StandingRules::Apply,
    std::stop_token call_ended = {});

/// Answers a pending request: "deny" refuses, "always:<rule>" stores the rule for the member and
/// allows, any other decision allows. An unknown or already answered id does nothing.
void answer_approval(AppState& state, std::string const& id, std::string_view decision, std::string const& note);

/// A copy of every pending ApprovalRequest (no defined order).
std::vector<Json> list_pending_approvals(AppState& state);

/// Sends the page event `approvals` with the list.
void emit_approvals(desktop::App const& app, std::vector<Json> const& requests);

/// Whether one of the rules passes the call without asking. A "Bash(<prefix>:*)" rule passes
/// only a simple command: anything that chains, pipes, substitutes or redirects is asked again.
bool standing_rules_allow(std::vector<std::string> const& rules, std::string_view tool, Json const& input);

/// The self-test's auto-approver: every 500 ms answers every pending request with `decision` and
/// the note "selftest", after waiting `delay_ms` once per non-empty list. Never returns.
[[noreturn]] void auto_approve_loop(std::shared_ptr<AppState> state, std::string decision, uint64_t delay_ms);

} // namespace velmora
