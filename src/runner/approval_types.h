#pragma once

#include "base/json.h"

#include <functional>
#include <string>
#include <utility>

namespace velmora {

/// The answer a waiting tool call receives.
struct ApprovalAnswer {
    bool allowed { false };
    std::string note;
};

/// How a call waiting for the owner learns its answer: called once, on the thread that decides
/// it. It must not wait (the owner's answers come on the main thread).
using ApprovalDone = std::function<void(ApprovalAnswer)>;

/// The one way to answer a waiting call: whoever takes the call's entry answers through it,
/// saying how the request ended ("allowed", "denied" or "withdrawn"). An entry dropped unanswered
/// answers its call "ยกเลิก", denied.
class ApprovalReply {
public:
    using Finish = std::function<void(ApprovalAnswer answer, char const* ended)>;

    explicit ApprovalReply(Finish finish)
        : m_finish(std::move(finish))
    {
    }
    ApprovalReply(ApprovalReply&& other) noexcept
        : m_finish(std::exchange(other.m_finish, {}))
    {
    }
    ApprovalReply& operator=(ApprovalReply&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_finish = std::exchange(other.m_finish, {});
        }
        return *this;
    }
    ApprovalReply(ApprovalReply const&) = delete;
    ApprovalReply& operator=(ApprovalReply const&) = delete;
    ~ApprovalReply() { cancel(); }

    void send(ApprovalAnswer answer, char const* ended)
    {
        if (auto finish = std::exchange(m_finish, {}))
            finish(std::move(answer), ended);
    }

private:
    void cancel() { send({ false, "ยกเลิก" }, "denied"); }

    Finish m_finish;
};

/// A tool call waiting for the owner, stored under its approval id. Only whoever removes the
/// entry may answer it, so a request is answered once.
struct PendingApproval {
    ApprovalReply reply;
    std::string team;
    std::string agent;
    Json request; // the ApprovalRequest object: id, team, agent, tool, args, ts
};

} // namespace velmora
