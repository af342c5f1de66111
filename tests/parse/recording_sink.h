/*
 * Records every call a stream handler makes on its sink, so tests can compare the log entries,
 * deltas, sessions, model, task list and running usage totals with expected values. Rate-limit
 * judgement goes to the application's own looks_rate_limited, so tests exercise the real phrase
 * rules.
 */
#pragma once

#include "parse/stream_sink.h"
#include "runner/member_run.h"
#include "config/views.h"
#include "runner/usage_limits.h"

#include <map>
#include <string>
#include <vector>

namespace velmora {

/// A sink that keeps what the handlers send it, with the member's task list and totals, for
/// tests to compare. Limit phrases are judged by the application's own test.
class RecordingSink final : public StreamSink {
public:
    void log(std::string_view kind, std::string text, Json data) override
    {
        events.push_back(Json::array({ std::string(kind), text, data }));
    }
    void delta(std::string_view kind, std::string const& text) override
    {
        deltas.push_back(Json::array({ std::string(kind), text }));
    }
    void save_session(std::string const& session_id) override { sessions.push_back(session_id); }
    void set_model(std::string const& name) override { model = name; }
    void count_tool_call() override { usage.tool_calls += 1; }
    // Applies the edit to the stored list in place and returns a copy of the result, so later
    // edits build on earlier ones.
    std::vector<Json> edit_tasks(std::function<void(std::vector<Json>&)> const& edit) override
    {
        edit(tasks);
        return tasks;
    }
    // Returns how far the session's total grew since its last report: 0.5 then 0.8 gives 0.3. A
    // total below the previous one, such as 0.2 after 0.8, counts as a fresh start and is returned
    // whole.
    double new_session_cost(std::string const& session_id, double session_total) override
    {
        double previous = session_totals.contains(session_id) ? session_totals[session_id] : 0.0;
        session_totals[session_id] = session_total;
        return session_total >= previous ? session_total - previous : session_total;
    }
    // A report without a cost leaves the cost total unchanged, and every report counts as one
    // turn.
    Json add_usage(UsageReport const& report) override
    {
        if (report.cost_usd)
            usage.cost_usd += *report.cost_usd;
        usage.input_tokens += report.input_tokens;
        usage.output_tokens += report.output_tokens;
        usage.turns += 1;
        return usage_to_json(usage);
    }
    bool looks_rate_limited(std::string_view text) const override { return velmora::looks_rate_limited(text); }

    Json events = Json::array();
    Json deltas = Json::array();
    std::vector<std::string> sessions;
    std::string model;
    std::vector<Json> tasks;
    TurnStats usage;
    std::map<std::string, double> session_totals;
};

} // namespace velmora
