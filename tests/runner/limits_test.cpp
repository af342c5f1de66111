/*
 * Tests the runner's usage-limit handling. looks_rate_limited recognises limit messages, and
 * record_usage_limit, expire_usage_limits and clear_provider_limit keep the set of active limits.
 * choose_failover_account and handle_usage_limit move work to another logged-in account of the
 * same provider. Limits are keyed by provider and account through limit_key. Removing limits is
 * expected to send "limits" events to the page, which arrive asynchronously through the app's
 * loop. The Failover fixture replaces the login check with a lookup in its logged_in set, so each
 * case decides which account homes count as logged in.
 */
#include "base/fs.h"
#include "runner/failover.h"
#include "runner/usage_limits.h"
#include "runner_harness.h"

#include <gtest/gtest.h>
#include <set>

namespace velmora {
namespace {

using testing::RunnerHarness;

// Phrases match in any case and inside longer words, as with RATE_LIMIT inside error_code=.... The
// bare word "limit" and an empty text do not count.
TEST(UsageLimits, RecognisesTheLimitPhrasesInAnyCaseAndInsideWords)
{
    struct Case {
        char const* text;
        bool limited;
    } const cases[] = {
        { "You've hit your limit · resets 5pm", true },
        { "Claude AI USAGE LIMIT reached|1760000000", true },
        { "error_code=RATE_LIMIT_exceeded", true },
        { "429 Too Many Requests", true },
        { "Your credit balance is too low to access the API", true },
        { "insufficient_quota", true },
        { "You have exceeded your current quota", true },
        { "out of extra usage", true },
        { "weekly limit", true },
        { "file not found", false },
        { "limit", false },
        { "", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(looks_rate_limited(row.text), row.limited);
    }
}

// Reduces the current limits to "provider:account" keys. The machine's own login has an empty
// account, so its key ends in the colon, as in "claude:".
std::set<std::string> limit_keys(AppState& state)
{
    std::set<std::string> keys;
    for (auto const& limit : snapshot_limits(state))
        keys.insert(limit_key(limit.provider, limit.account));
    return keys;
}

// The number of `limits` events the page has received, once at least `expected` have arrived
// (events reach the page through the application's loop, a little after they are emitted).
size_t limits_events(RunnerHarness& harness, size_t expected)
{
    size_t count = 0;
    // wait_until re-runs the lambda until it returns true. count is reset on each pass because
    // every pass scans all events from the start.
    RunnerHarness::wait_until([&] {
        count = 0;
        for (auto const& event : harness.app().events())
            count += event["event"] == "limits";
        return count >= expected;
    });
    return count;
}

// A limit is dropped once its reset time is at least 60000 ms in the past. At now, the limits 60 s
// and an hour old go and the one 59 s old stays. At now + 1000 that one is 60 s old and goes too.
// A limit recorded without a reset time is never dropped by time, even a day later.
TEST(UsageLimits, TheWatcherDropsLimitsAMinuteAfterTheirResetTime)
{
    RunnerHarness harness;
    auto const& state = harness.state();
    // Milliseconds since the epoch, matching the reset times passed below.
    int64_t const now = 1'760'000'000'000;
    record_usage_limit(*state, "claude", "", "no reset time", std::nullopt);
    record_usage_limit(*state, "claude", "acc1", "59 s ago", now - 59'000);
    record_usage_limit(*state, "codex", "", "60 s ago", now - 60'000);
    record_usage_limit(*state, "codex", "acc2", "an hour ago", now - 3'600'000);

    // expire_usage_limits returns how many limits it dropped.
    EXPECT_EQ(expire_usage_limits(state, now), 2u);
    EXPECT_EQ(limit_keys(*state), (std::set<std::string> { "claude:", "claude:acc1" }));
    EXPECT_EQ(limits_events(harness, 2), 2u); // one per dropped limit

    EXPECT_EQ(expire_usage_limits(state, now + 1'000), 1u);
    EXPECT_EQ(limit_keys(*state), (std::set<std::string> { "claude:" }));
    EXPECT_EQ(expire_usage_limits(state, now + 86'400'000), 0u); // no reset time: only a retry lifts it
}

// clear_provider_limit removes both of the provider's limits, the own login's without a reset time
// and acc1's with one, and leaves the other provider's limit.
TEST(UsageLimits, ARetryDropsEveryLimitOfItsProviderOnly)
{
    RunnerHarness harness;
    auto const& state = harness.state();
    record_usage_limit(*state, "claude", "", "a", std::nullopt);
    record_usage_limit(*state, "claude", "acc1", "b", 5);
    record_usage_limit(*state, "codex", "", "c", std::nullopt);
    clear_provider_limit(state, "claude");
    EXPECT_EQ(limit_keys(*state), (std::set<std::string> { "codex:" }));
    // The event's payload must equal the JSON of the remaining snapshot. The surviving limit was
    // recorded without a reset time, so its resets_at is null.
    auto payload = harness.app().wait_event("limits");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->dump(), limits_to_json(snapshot_limits(*state)).dump());
    EXPECT_EQ((*payload)[0]["resets_at"], nullptr);
}

class Failover : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An account counts as logged in when its home folder is in logged_in. A missing home maps
        // to "", the machine's own login.
        set_login_check([this](std::string const&, std::string const&, std::string const&,
                            std::optional<std::string> const& home) { return logged_in.contains(home.value_or("")); });
    }
    // Resets the check with an empty function after each test, since the lambda captures this
    // fixture.
    void TearDown() override { set_login_check({}); }

    // Two accounts of one provider with another provider's account between them, so both candidate
    // order and the provider filter are exercised. Only auto_failover varies.
    static Config accounts_config(bool auto_failover)
    {
        Config config;
        config.settings.auto_failover = auto_failover;
        config.settings.accounts = {
            { "acc1", "claude", "งานหนึ่ง", "/homes/1" },
            { "cx", "codex", "codex", "/homes/cx" },
            { "acc2", "claude", "งานสอง", "/homes/2" },
        };
        return config;
    }

    std::set<std::string> logged_in; // account folders, "" for the machine's own login
};

// The own login is tried before configured accounts when the active account is a named one.
// Accounts of another provider, accounts not logged in and accounts with a limit of their own are
// passed over. std::nullopt means no account qualifies.
TEST_F(Failover, ChoosesTheFirstLoggedInAccountWithoutALimitOfItsOwn)
{
    struct Case {
        char const* name;
        std::string active;
        std::set<std::string> logged_in;
        std::vector<std::string> limited; // accounts that already have a limit
        std::optional<std::string> chosen;
    } const cases[] = {
        { "own login limited: the first logged-in account", "", { "/homes/2" }, {}, "acc2" },
        { "a named account limited: the own login is tried first", "acc1", { "", "/homes/2" }, {}, "" },
        { "an account with a limit is skipped even when it is logged in", "acc1", { "/homes/2" }, { "acc2" },
            std::nullopt },
        { "another provider's account is never a candidate", "", { "/homes/cx" }, {}, std::nullopt },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        RunnerHarness harness(accounts_config(true));
        logged_in = row.logged_in;
        for (auto const& account : row.limited)
            record_usage_limit(*harness.state(), "claude", account, "limit", 1);
        auto chosen = choose_failover_account(*harness.state(), "claude", row.active);
        // Maps the result to its id, so "" stands for the own login and std::nullopt for no
        // choice.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, row.chosen);
    }
}

// With auto_failover on, a limit on the own login switches active_claude to the logged-in acc2,
// saves that to the config file and puts the account's display name in switched_to. With it off,
// the active account stays "" and switched_to is null. In both cases one "limit" entry is logged
// and only the own login's limit is recorded.
TEST_F(Failover, ASwitchIsSavedAndNamedInTheLimitEvent)
{
    struct Case {
        bool auto_failover;
        std::string active_after;
        Json switched_to;
    } const cases[] = {
        { true, "acc2", "งานสอง" },
        { false, "", nullptr },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.auto_failover);
        RunnerHarness harness(accounts_config(row.auto_failover));
        logged_in = { "/homes/2" };
        auto& state = *harness.state();
        bool switched = handle_usage_limit(state, "t1", "a", "claude", "", "You've hit your limit", 1'760'000'000'000);
        EXPECT_EQ(switched, row.auto_failover);
        EXPECT_EQ(state.config.lock()->settings.active_claude, row.active_after);
        EXPECT_EQ(limit_keys(state), (std::set<std::string> { "claude:" }));
        auto limit = harness.log("t1", "limit");
        ASSERT_EQ(limit.size(), 1u);
        EXPECT_EQ(limit[0]["text"], "You've hit your limit");
        EXPECT_EQ(limit[0]["data"].dump(),
            Json({ { "provider", "claude" }, { "account", "" }, { "resets_at", 1'760'000'000'000 },
                     { "switched_to", row.switched_to } })
                .dump());
        if (row.auto_failover) {
            // Reads the saved config text, so the switch must have reached the file and not only
            // the in-memory config.
            EXPECT_NE(read_file(state.config_path).value().find("\"active_claude\": \"acc2\""), std::string::npos);
        }
    }
}

} // namespace
} // namespace velmora
