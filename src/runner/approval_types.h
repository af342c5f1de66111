#pragma once

#include "base/json.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

/// The answer a waiting tool call receives.
struct ApprovalAnswer {
    bool allowed { false };
    std::string note;
};

/// One-shot channel on which a blocked approval request waits for the owner's answer.
class ApprovalChannel {
public:
    /// Delivers the answer; only the first one counts.
    void send(ApprovalAnswer answer)
    {
        {
            std::lock_guard guard(m_mutex);
            if (m_answer)
                return;
            m_answer = std::move(answer);
        }
        m_ready.notify_all();
    }

    /// Blocks until an answer arrives.
    ApprovalAnswer receive()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_answer.has_value(); });
        return *m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<ApprovalAnswer> m_answer;
};

/// A tool call waiting for the owner, stored under its approval id.
struct PendingApproval {
    std::shared_ptr<ApprovalChannel> reply;
    std::string team;
    std::string agent;
    Json request; // the ApprovalRequest object: id, team, agent, tool, args, ts
};

} // namespace velmora
