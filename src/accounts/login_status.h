#pragma once

#include "base/json.h"

#include <optional>
#include <string>

namespace velmora {

/// `codex login status` for the account folder (none = the machine's own login):
/// {logged_in, method ("chatgpt", "api_key" or ""), detail (the tool's output)}.
Json codex_login_status(std::string const& executable, std::string const& search_path,
    std::optional<std::string> const& home);

/// `claude auth status --json` for the account folder (none = the machine's own login):
/// {logged_in, account, plan, method, org}, the last four as the tool gave them or null.
Json claude_auth_status(std::string const& executable, std::string const& search_path,
    std::optional<std::string> const& home);

/// The provider's login check ("claude" or "codex"), as an object of the form above.
Json provider_login_status(std::string const& provider, std::string const& executable,
    std::string const& search_path, std::optional<std::string> const& home);

/// Lets the usage-limit failover ask the real tools whether an account is logged in.
void install_failover_login_check();

} // namespace velmora
