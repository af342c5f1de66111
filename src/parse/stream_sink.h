#pragma once

#include "base/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// One turn's usage as the provider reported it.
struct UsageReport {
    std::optional<double> cost_usd; // none: the provider reports no cost; the total stays as it is
    uint64_t input_tokens { 0 };
    uint64_t output_tokens { 0 };
};

/// Where the stream handlers send what they read, for one member. The handlers themselves know
/// nothing of processes, locks or the page, so they can be fed recorded lines in tests, fuzzers
/// and benchmarks.
class StreamSink {
public:
    virtual ~StreamSink() = default;

    /// Appends one entry of `kind` to the member's event log, which also shows it on the page.
    virtual void log(std::string_view kind, std::string text, Json data) = 0;

    /// Shows streamed partial text on the page (`kind` "text" or "thinking"); never logged.
    virtual void delta(std::string_view kind, std::string const& text) = 0;

    /// Keeps the session id the provider reported, for the member's next turn.
    virtual void save_session(std::string const& session_id) = 0;

    /// Records the model the provider says it runs.
    virtual void set_model(std::string const& model) = 0;

    /// Counts one recorded tool call in the member's usage totals.
    virtual void count_tool_call() = 0;

    /// Applies `edit` to the member's task list; returns the whole list after the edit.
    virtual std::vector<Json> edit_tasks(std::function<void(std::vector<Json>&)> const& edit) = 0;

    /// The part of a session's cost, as the provider reports it for the whole session so far
    /// (across resumed turns), that is new since the session's previous counted report; the
    /// report becomes the new baseline. A session not seen before, or one whose report went
    /// down, counts from zero.
    virtual double new_session_cost(std::string const& session_id, double session_total) = 0;

    /// Adds one turn's usage to the member's totals (one more turn); returns the totals as the
    /// object {cost_usd, input_tokens, output_tokens, turns, tool_calls}.
    virtual Json add_usage(UsageReport const& usage) = 0;

    /// Whether a text reads as a provider's usage-limit message.
    virtual bool looks_rate_limited(std::string_view text) const = 0;
};

} // namespace velmora
