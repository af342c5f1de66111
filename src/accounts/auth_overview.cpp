/*
 * Assembles the page's account overview. auth_overview copies the settings and the usage limits,
 * then looks for the "claude" and "codex" executables in turn. For each one found, list_accounts
 * asks the tool for its version and runs a login check for the machine's own login and for each of
 * that provider's accounts. It adds the active flag and the matching usage limit to each result.
 * Every check is a blocking tool run, done one after another, so the overview takes as long as all
 * of them together.
 */
#include "accounts/auth_overview.h"

#include "accounts/login_status.h"
#include "accounts/provider_cli.h"
#include "lib/app_state.h"
#include "runner/usage_limits.h"

#include <optional>

namespace velmora {
namespace {

struct Entry {
    std::string id;
    std::string name;
    std::optional<std::string> home;
};

// Returns the first limit whose provider and account id both match, or null when none does. The
// machine's own login is matched through the empty id.
Json limit_of(std::vector<UsageLimit> const& limits, std::string const& provider, std::string const& account)
{
    for (auto const& limit : limits) {
        if (limit.provider == provider && limit.account == account)
            return limit_to_json(limit);
    }
    return nullptr;
}

} // namespace

Json list_accounts(std::string const& provider, std::string const& executable, std::string const& path_env,
    Settings const& settings, std::vector<UsageLimit> const& limits)
{
    auto version_run = run_provider_cli(executable, { "--version" }, path_env);
    // Any provider other than "codex" reads the claude active id.
    auto const& active = provider == "codex" ? settings.active_codex : settings.active_claude;

    // The machine's own login comes first, with the empty id and no folder. Its check therefore
    // runs without a folder variable, and it shows as active exactly when the active id is empty,
    // as it is after the active account is removed.
    std::vector<Entry> entries { { "", "บัญชีหลักของเครื่อง", std::nullopt } };
    for (auto const& account : settings.accounts) {
        if (account.provider == provider)
            entries.push_back({ account.id, account.name, account.home });
    }

    Json accounts = Json::array();
    for (auto const& entry : entries) {
        auto status = provider_login_status(provider, executable, path_env, entry.home);
        status["id"] = entry.id;
        status["name"] = entry.name;
        status["active"] = entry.id == active;
        status["limit"] = limit_of(limits, provider, entry.id);
        accounts.push_back(std::move(status));
    }

    Json auth = Json::object();
    auth["installed"] = true;
    auth["path"] = executable;
    // A version run that cannot start leaves the version empty. A run that starts but exits
    // nonzero still supplies its output text.
    auth["version"] = version_run ? version_run->output : std::string();
    auth["accounts"] = std::move(accounts);
    return auth;
}

Json auth_overview(AppState& state)
{
    auto const& path_env = state.path_env;
    auto settings = clone_settings(state.config.lock()->settings);
    auto limits = snapshot_limits(state);

    Json overview = Json::object();
    for (char const* provider : { "claude", "codex" }) {
        if (auto executable = find_provider_clis(state, provider)) {
            overview[provider] = list_accounts(provider, *executable, path_env, settings, limits);
        } else {
            overview[provider] = Json { { "installed", false }, { "accounts", Json::array() } };
        }
    }
    overview["auto_failover"] = settings.auto_failover;
    return overview;
}

} // namespace velmora
