#pragma once

#include "base/json.h"
#include "runner/approval_types.h"

#include <cstdint>
#include <memory>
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

/// Decides a member's tool call without holding the calling thread: passes it at once when one
/// of the member's standing rules allows it (unless `rules` is Skip), otherwise records it and
/// shows it to the owner, and the call waits, without a time limit and without a thread, until
/// it is answered. `done` receives the answer once: at once, on this thread, when a rule passes
/// (the result is then empty), else on the thread that answers or withdraws the request. Only
/// what the owner is shown of `input` is kept while the call waits. Returns the id of the
/// waiting request, which `withdraw_approval` takes back should the call go away first.
std::string ask_approval(AppState& state, std::string const& team, std::string const& agent, std::string const& tool,
    Json input, StandingRules rules, ApprovalDone done);

/// Takes back a waiting request whose call went away before the owner answered: its card leaves
/// the owner's list, the event log says so, its call is refused, and a later answer to it does
/// nothing. An id already answered or withdrawn does nothing.
void withdraw_approval(AppState& state, std::string const& id);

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
