#pragma once

#include "base/json.h"
#include "config/records.h"
#include "runner/limits_types.h"

#include <string>
#include <vector>

namespace velmora {

struct AppState;

/// One installed provider's part of the overview: {installed: true, path, version, accounts},
/// the accounts being the machine's own login and then the provider's accounts, each with its
/// login status, id, name, whether it is active and its usage limit (or null).
Json list_accounts(std::string const& provider, std::string const& executable, std::string const& path_env,
    Settings const& settings, std::vector<UsageLimit> const& limits);

/// The page's account overview: {claude, codex, auto_failover}. Runs every tool check in turn.
Json auth_overview(AppState& state);

} // namespace velmora
