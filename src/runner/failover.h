#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

struct AppState;

/// Asks the provider's tool whether a login is usable: `provider` "claude" or "codex", its
/// command path, the search path, and the account folder (none = the machine's own login).
using LoginCheck = std::function<bool(std::string const& provider, std::string const& command,
    std::string const& path_env, std::optional<std::string> const& home)>;

/// Installs the login check the failover uses (the provider accounts module installs the real
/// one at start; tests install a stand-in). Until one is installed every candidate counts as
/// not logged in, so no account is switched.
void set_login_check(LoginCheck);

/// An account chosen to take over: its id ("" = the machine's own login) and display name.
struct FailoverChoice {
    std::string id;
    std::string name;
};

/// The first logged-in account of the provider, other than `active`, that has no limit of its
/// own: the machine's own login first, then the configured accounts in order.
std::optional<FailoverChoice> choose_failover_account(AppState& state, std::string const& provider,
    std::string const& active);

/// What the worker does after a limited turn of a member: records the limit for the provider
/// and the account the turn ran with, fails over when automatic failover is on (saving the new
/// active account), logs the `limit` event and emits `limits`. Returns whether an account was
/// switched.
bool handle_usage_limit(AppState& state, std::string const& team, std::string const& agent,
    std::string const& provider, std::string const& account, std::string const& message,
    std::optional<int64_t> resets_at);

} // namespace velmora
