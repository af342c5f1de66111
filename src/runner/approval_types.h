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
    /// Delivers the answer; only the first answer counts, and none counts after `close`.
    void send(ApprovalAnswer answer)
    {
        {
            std::lock_guard guard(m_mutex);
            if (m_answer || m_closed)
                return;
            m_answer = std::move(answer);
        }
        m_ready.notify_all();
    }

    /// Ends the channel without an answer (when nothing was sent yet).
    void close()
    {
        {
            std::lock_guard guard(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

    /// Blocks until an answer arrives or the channel closes; none when it closed unanswered.
    std::optional<ApprovalAnswer> receive()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_answer.has_value() || m_closed; });
        return m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<ApprovalAnswer> m_answer;
    bool m_closed { false };
};

/// The sending end of an approval channel. Dropping it unanswered closes the channel, so a
/// request whose entry disappears is never left waiting forever.
class ApprovalReply {
public:
    explicit ApprovalReply(std::shared_ptr<ApprovalChannel> channel) : m_channel(std::move(channel)) {}
    ApprovalReply(ApprovalReply&&) noexcept = default;
    ApprovalReply& operator=(ApprovalReply&& other) noexcept
    {
        if (this != &other) {
            close();
            m_channel = std::move(other.m_channel);
        }
        return *this;
    }
    ApprovalReply(ApprovalReply const&) = delete;
    ApprovalReply& operator=(ApprovalReply const&) = delete;
    ~ApprovalReply() { close(); }

    /// Answers the waiting side; later answers are dropped.
    void send(ApprovalAnswer answer)
    {
        if (m_channel)
            m_channel->send(std::move(answer));
    }

private:
    void close()
    {
        if (m_channel)
            m_channel->close();
    }

    std::shared_ptr<ApprovalChannel> m_channel;
};

/// A tool call waiting for the owner, stored under its approval id.
struct PendingApproval {
    ApprovalReply reply;
    std::string team;
    std::string agent;
    Json request; // the ApprovalRequest object: id, team, agent, tool, args, ts
};

} // namespace velmora
