#pragma once

#include "parse/stream_sink.h"

#include <string>

namespace velmora {

struct AppState;

/// The stream handlers' effects on the running application for one member's turn: entries go
/// to the project's event log, deltas to the page, plans, model and usage to the member's live
/// record (each under the member-runs lock, held only for the update), the session id to the
/// configuration.
class MemberStreamSink final : public StreamSink {
public:
    MemberStreamSink(AppState& state, std::string team, std::string member, std::string account);

    void log(std::string_view kind, std::string text, Json data) override;
    void delta(std::string_view kind, std::string const& text) override;
    void save_session(std::string const& session_id) override;
    void set_model(std::string const& model) override;
    void count_tool_call() override;
    std::vector<Json> edit_tasks(std::function<void(std::vector<Json>&)> const& edit) override;
    double new_session_cost(std::string const& session_id, double session_total) override;
    Json add_usage(UsageReport const& usage) override;
    bool looks_rate_limited(std::string_view text) const override;

private:
    AppState& m_state;
    std::string m_team;
    std::string m_member;
    std::string m_key;
    std::string m_account;
};

} // namespace velmora
