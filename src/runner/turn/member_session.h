#pragma once

#include <string>

namespace velmora {

struct AppState;

/// Stores the session id the provider reported, with the account it belongs to, as the member's
/// `session_id` and `session_account`, and saves the configuration when they changed. Does
/// nothing when the project or the member no longer exists.
void update_member_session(AppState& state, std::string const& team, std::string const& member,
    std::string const& session_id, std::string const& account);

} // namespace velmora
