#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace velmora {

/// The first usage-limit signal of a turn.
struct TurnLimit {
    std::string message;
    std::optional<int64_t> resets_at; // epoch milliseconds
};

/// The state of one turn's output stream: created when the provider's process has started, fed
/// with every line by the stream handlers, and read back (`limit`, `result_seen`,
/// `produced_output`) once the stream has ended. Belongs to one turn and one thread.
struct TurnState {
    using Clock = std::chrono::steady_clock;

    TurnState(std::string account_id, Clock::time_point now)
        : last_delta_at(now)
        , started_at(now)
        , account(std::move(account_id))
    {
    }

    std::set<std::string> hidden_tool_ids;           // calls whose results are not logged
    std::map<std::string, std::string> task_subjects; // task-creating call id -> its subject
    Clock::time_point last_delta_at;
    Clock::time_point started_at;
    std::string account; // the provider account the turn runs under ("" = the machine's own)
    std::string session_id; // the provider's session, once the stream has named it
    std::string text_buffer;
    std::string thinking_buffer;
    std::optional<TurnLimit> limit; // set once, never replaced
    bool produced_output { false };
    bool result_seen { false };
};

} // namespace velmora
