#pragma once

#include "base/result.h"

#include <string>

namespace velmora {

struct AppState;

/// Installs a provider tool, logs an account in (in a terminal window) or out (directly):
/// `provider` "claude", "codex" or "git"; `action` "install", "login", "login_api" or "logout";
/// `account` the account id, "" for the machine's own login. Answers the text for the page.
Result<std::string> auth_action(AppState& state, std::string const& provider, std::string const& action,
    std::string const& account);

/// Opens the GitHub tool's login in a terminal window.
Status gh_login(AppState& state);

} // namespace velmora
