#pragma once

#include "base/json.h"
#include "tools/child_process.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Usage totals of a member.
struct TurnStats {
    double cost_usd { 0 };
    uint64_t input_tokens { 0 };
    uint64_t output_tokens { 0 };
    uint64_t turns { 0 };
    uint64_t tool_calls { 0 };

    void add(TurnStats const& other)
    {
        cost_usd += other.cost_usd;
        input_tokens += other.input_tokens;
        output_tokens += other.output_tokens;
        turns += other.turns;
        tool_calls += other.tool_calls;
    }
};

/// The last counted cost report of a member's provider session: the claude tool reports a
/// session's whole cost so far, so a turn's own cost is measured against it.
struct SessionCost {
    std::string session_id;
    double total { 0 };
};

/// A message's text, which never changes once written: the queues of its recipients, the boss's
/// copy, the in-flight batch and every save of the queues share one buffer, so a message of
/// megabytes costs its size once however many hold it.
class SharedText {
public:
    SharedText()
        : m_text(empty())
    {
    }
    SharedText(std::string text)
        : m_text(std::make_shared<std::string const>(std::move(text)))
    {
    }
    SharedText(char const* text)
        : SharedText(std::string(text))
    {
    }

    std::string const& str() const { return *m_text; }

    friend bool operator==(SharedText const& a, std::string_view b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, SharedText const& text) { return out << text.str(); }

private:
    static std::shared_ptr<std::string const> const& empty()
    {
        static auto const text = std::make_shared<std::string const>();
        return text;
    }

    std::shared_ptr<std::string const> m_text;
};

/// One queued message for a member.
struct Inbox {
    std::string from; // "you", a member's name, "CC: a → b", or "system"
    SharedText text;
    uint32_t hop { 0 };
    bool wake { false };
    bool resumed { false };
    std::vector<std::string> attachments;
};

/// The live record of one member under its member key ("<project id>/<member id>").
/// Every field is read and written only under the member-runs lock.
struct MemberRun {
    std::deque<Inbox> queue;
    std::vector<Inbox> in_flight;
    // The first event id the in-flight batch's turn can log under: a result logged at or after it
    // ended this batch. Saved with the batch, so a start after a crash can tell.
    uint64_t in_flight_since { 0 };
    std::vector<Json> tasks;
    std::string model;
    std::optional<uint32_t> pid;
    ChildRef child; // the running turn's tool, leading its own process group; stop it through this
    TurnStats usage;
    std::optional<SessionCost> session_cost; // none until a report of this run, or the log, gives one
    uint32_t hop { 0 };
    bool running { false };
    bool stop_requested { false };
};

/// "<project id>/<member id>": names queues, statuses and stop flags.
inline std::string member_key(std::string_view team, std::string_view agent)
{
    std::string key;
    key.reserve(team.size() + agent.size() + 1);
    key += team;
    key += '/';
    key += agent;
    return key;
}

} // namespace velmora
