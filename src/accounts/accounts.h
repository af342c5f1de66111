#pragma once

#include "base/result.h"
#include "config/records.h"

#include <string>

namespace velmora {

struct AppState;

/// Adds a login of the provider ("claude" or "codex") with its own configuration folder under
/// the data directory's "accounts" folder, and saves.
Result<Account> add_account(AppState& state, std::string const& provider, std::string const& name);

/// Removes the account, clears it where it is active, deletes its folder when that lies inside
/// the accounts folder, and saves; an unknown id removes nothing.
void remove_account(AppState& state, std::string const& id);

} // namespace velmora
