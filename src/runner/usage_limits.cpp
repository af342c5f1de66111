/*
 * Keeps the shared table of provider usage limits, keyed by provider and account, and keeps the
 * page informed of it. Turn code detects limit messages with looks_rate_limited and stores them
 * with record_usage_limit. clear_provider_limit and the 30-second watcher remove entries, and
 * after removing, the page receives a fresh `limits` snapshot and the provider's members are
 * woken. Every table access takes the table's own lock, which is released before emitting or
 * waking.
 */
#include "runner/usage_limits.h"

#include "base/clock.h"
#include "base/text.h"
#include "desktop/app.h"
#include "lib/app_state.h"
#include "runner/member_worker.h"
#include "base/unicode_case.h"

#include <array>
#include <chrono>
#include <exception>
#include <thread>

namespace velmora {

std::string limit_key(std::string_view provider, std::string_view account)
{
    // Example: provider "claude" with an empty account gives "claude:".
    std::string key(provider);
    key += ':';
    key += account;
    return key;
}

bool looks_rate_limited(std::string_view text)
{
    static constexpr std::array<std::string_view, 13> phrases {
        "usage limit",
        "rate limit",
        "rate_limit",
        "limit reached",
        "hit your limit",
        "session limit",
        "weekly limit",
        "out of credits",
        "credit balance is too low",
        "insufficient_quota",
        "exceeded your current quota",
        "too many requests",
        "out of extra usage",
    };
    // The phrases are all lower case, so lowering only the text makes the match case-insensitive;
    // a plain substring search also lets "rate limited" match "rate limit".
    auto lower = to_lower_unicode(text);
    for (auto phrase : phrases) {
        if (lower.find(phrase) != std::string::npos)
            return true;
    }
    return false;
}

void record_usage_limit(AppState& state, std::string const& provider, std::string const& account,
    std::string const& message, std::optional<int64_t> resets_at)
{
    // The message is trimmed and cut to 300 characters before it is stored; since is the recording
    // time in epoch milliseconds.
    UsageLimit limit {
        .provider = provider,
        .account = account,
        .message = truncate_chars(trim_unicode_whitespace(message), 300),
        .resets_at = resets_at,
        .since = static_cast<int64_t>(now_epoch_ms()),
    };
    state.usage_limits.lock()->insert_or_assign(limit_key(provider, account), std::move(limit));
}

std::vector<UsageLimit> snapshot_limits(AppState& state)
{
    std::vector<UsageLimit> limits;
    auto table = state.usage_limits.lock();
    for (auto const& [key, limit] : *table)
        limits.push_back(limit);
    return limits;
}

Json limit_to_json(UsageLimit const& limit)
{
    Json json = Json::object();
    json["provider"] = limit.provider;
    json["account"] = limit.account;
    json["message"] = limit.message;
    json["resets_at"] = limit.resets_at ? Json(*limit.resets_at) : Json(nullptr);
    json["since"] = limit.since;
    return json;
}

Json limits_to_json(std::vector<UsageLimit> const& limits)
{
    Json array = Json::array();
    for (auto const& limit : limits)
        array.push_back(limit_to_json(limit));
    return array;
}

void emit_limits(desktop::App const& app, std::vector<UsageLimit> const& limits)
{
    try {
        app.emit("limits", limits_to_json(limits));
    } catch (std::exception const&) {
    }
}

void clear_provider_limit(std::shared_ptr<AppState> const& state, std::string const& provider)
{
    {
        // The lock lives only in this scope, because snapshot_limits takes it again below.
        auto table = state->usage_limits.lock();
        std::erase_if(*table, [&](auto const& entry) { return entry.second.provider == provider; });
    }
    emit_limits(state->app, snapshot_limits(*state));
    resume_provider_members(state, provider);
}

size_t expire_usage_limits(std::shared_ptr<AppState> const& state, int64_t now_ms)
{
    std::vector<UsageLimit> expired;
    {
        auto table = state->usage_limits.lock();
        for (auto const& [key, limit] : *table) {
            // Example: a reset at 1,000,000 ms expires at now 1,060,000 but not at 1,059,999; a
            // limit without a reset time never expires here.
            if (limit.resets_at && *limit.resets_at <= now_ms - 60'000)
                expired.push_back(limit);
        }
    }
    // Each entry is erased with its own lock, event and wake, so a provider with two expired
    // accounts is woken twice.
    for (auto const& limit : expired) {
        state->usage_limits.lock()->erase(limit_key(limit.provider, limit.account));
        emit_limits(state->app, snapshot_limits(*state));
        resume_provider_members(state, limit.provider);
    }
    return expired.size();
}

void limit_watcher_loop(std::shared_ptr<AppState> state)
{
    for (;;) {
        // Sleeping first means the first pass runs 30 seconds after the thread starts.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        try {
            expire_usage_limits(state, static_cast<int64_t>(now_epoch_ms()));
        } catch (std::exception const&) {
            // One failed pass must not end the watcher; the next pass tries again.
        }
    }
}

} // namespace velmora
