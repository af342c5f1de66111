/*
 * Chooses another logged-in account when a provider reports a usage limit, and makes it the active
 * one. The login check is a replaceable callback kept under a mutex. `handle_usage_limit` records
 * the limit and, when automatic failover is on, asks `choose_failover_account` for a candidate. It
 * writes the chosen id into the config and saves it, then logs a `limit` event and emits the
 * limits snapshot.
 */
#include "runner/failover.h"

#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/persist_config.h"
#include "runner/usage_limits.h"

#include <mutex>

namespace velmora {

namespace {

std::mutex g_login_check_mutex;
LoginCheck g_login_check;

bool logged_in(std::string const& provider, std::string const& command, std::string const& path_env,
    std::optional<std::string> const& home)
{
    LoginCheck check;
    {
        std::lock_guard guard(g_login_check_mutex);
        // Copied out so the mutex is not held while a possibly slow check runs; `set_login_check`
        // can replace it meanwhile.
        check = g_login_check;
    }
    // An empty function counts as not logged in.
    return check && check(provider, command, path_env, home);
}

constexpr char const* own_login_name = "บัญชีหลักของเครื่อง";

} // namespace

void set_login_check(LoginCheck check)
{
    std::lock_guard guard(g_login_check_mutex);
    g_login_check = std::move(check);
}

std::optional<FailoverChoice> choose_failover_account(AppState& state, std::string const& provider,
    std::string const& active)
{
    // The empty id stands for the machine's own login, which is always tried first.
    std::vector<FailoverChoice> candidates { { "", own_login_name } };
    {
        // Held through the loop: a range-for over a member of the locked value would release
        // the lock before its first step.
        auto config = state.config.lock();
        for (auto const& account : config->settings.accounts) {
            if (account.provider == provider)
                candidates.push_back({ account.id, account.name });
        }
    }
    for (auto const& candidate : candidates) {
        if (candidate.id == active)
            continue;
        // An account that already has a recorded limit for this provider is passed over.
        if (state.usage_limits.lock()->contains(limit_key(provider, candidate.id)))
            continue;
        // A fresh copy for each candidate: the config may change between steps, since no lock is
        // held across the loop.
        auto settings = state.config.lock()->settings;
        std::optional<std::string> home;
        if (!candidate.id.empty()) {
            for (auto const& account : settings.accounts) {
                if (account.id == candidate.id) {
                    home = account.home;
                    break;
                }
            }
            // A configured account that disappeared after the list was built is skipped.
            if (!home)
                continue;
        }
        // Any provider other than "codex" uses the claude command path.
        auto const& command = provider == "codex" ? settings.codex_path : settings.claude_path;
        if (logged_in(provider, command, state.path_env, home))
            return candidate;
    }
    return std::nullopt;
}

bool handle_usage_limit(AppState& state, std::string const& team, std::string const& agent,
    std::string const& provider, std::string const& account, std::string const& message,
    std::optional<int64_t> resets_at)
{
    record_usage_limit(state, provider, account, message, resets_at);
    auto settings = state.config.lock()->settings;
    auto const& active = provider == "codex" ? settings.active_codex : settings.active_claude;

    std::optional<FailoverChoice> chosen;
    if (settings.auto_failover)
        chosen = choose_failover_account(state, provider, active);
    if (chosen) {
        {
            // The config lock is released before `persist_config` is called.
            auto config = state.config.lock();
            (provider == "codex" ? config->settings.active_codex : config->settings.active_claude) = chosen->id;
        }
        persist_config(state);
    }

    Json data = Json::object();
    data["provider"] = provider;
    data["account"] = account;
    // Null when the provider gave no reset time.
    data["resets_at"] = resets_at ? Json(*resets_at) : Json(nullptr);
    data["switched_to"] = chosen ? Json(chosen->name) : Json(nullptr);
    log_team_event(state, team, agent, "limit", message, std::move(data));
    emit_limits(state.app, snapshot_limits(state));
    // False whenever automatic failover is off or no candidate passed.
    return chosen.has_value();
}

} // namespace velmora
