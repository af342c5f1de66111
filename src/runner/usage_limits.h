#pragma once

#include "base/json.h"
#include "runner/limits_types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;
namespace desktop {
class App;
}

/// "<provider>:<account id>", the key of the usage-limits table ("claude:" for the machine's
/// own claude login).
std::string limit_key(std::string_view provider, std::string_view account);

/// Whether a text reads as a provider's usage-limit message (13 phrases, any letter case,
/// also inside longer words).
bool looks_rate_limited(std::string_view text);

/// Stores a limit for the provider and account, replacing an earlier one for the same key.
void record_usage_limit(AppState& state, std::string const& provider, std::string const& account,
    std::string const& message, std::optional<int64_t> resets_at);

/// A copy of every recorded limit (no defined order).
std::vector<UsageLimit> snapshot_limits(AppState& state);

/// {provider, account, message, resets_at (integer or null), since}.
Json limit_to_json(UsageLimit const&);

/// The limits as a JSON array of `limit_to_json` objects.
Json limits_to_json(std::vector<UsageLimit> const&);

/// Sends the page event `limits` with the list; a failure to emit is ignored.
void emit_limits(desktop::App const& app, std::vector<UsageLimit> const& limits);

/// The owner's retry: drops every limit of the provider, whatever its account, emits `limits`
/// and wakes the provider's members.
void clear_provider_limit(std::shared_ptr<AppState> const& state, std::string const& provider);

/// One pass of the watcher at `now_ms`: drops every limit whose reset time lies at least one
/// minute in the past, each followed by a `limits` event and a wake of its provider's members.
/// Returns how many were dropped.
size_t expire_usage_limits(std::shared_ptr<AppState> const& state, int64_t now_ms);

/// The watcher thread's body: an expiry pass every 30 seconds, forever.
[[noreturn]] void limit_watcher_loop(std::shared_ptr<AppState> state);

} // namespace velmora
