#pragma once

#include "bridge/json_route.h"
#include "db/call_end.h"
#include "http_server/http_exchange.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace velmora {

/// The HTTP answer that carries a member's reply.
HttpAnswer member_answer(BridgeReply const& reply, unsigned status = 200);

/// Runs `work` on a thread of its own that ends with it (here, when no thread can be made): for
/// work that may wait (a cancel sent to a database server, a member's write) and must not hold
/// the thread that starts it.
void run_on_own_thread(std::function<void()> work);

/// One member request from the moment its body is read until it is answered, which may be long
/// after its handler's thread has ended (an approval, or a write on "ask", waits for the owner
/// holding no thread): its answer, given by whichever thread decides it, and its end, should the
/// member hang up first. Shared by whatever may answer it; a call dropped unanswered is answered
/// "ยกเลิก".
class MemberCall {
public:
    /// With `watched`, the member hanging up ends `end()`: its work stops on its servers and an
    /// approval it waits for is withdrawn (on a thread of its own, since a cancel may wait).
    MemberCall(LaterAnswer later, bool watched);
    MemberCall(MemberCall const&) = delete;
    MemberCall& operator=(MemberCall const&) = delete;
    ~MemberCall();

    /// Ends when the member gives up on the call (only when watched), or never.
    CallEnd& end() { return *m_end; }

    /// Answers the member; only the first answer counts.
    void answer(BridgeReply const& reply, unsigned status = 200);

    /// Keeps a subscription to `end()` for as long as the call lasts. Only the request's own
    /// thread keeps them, before it lets go of the call.
    void keep(CallEnd::Subscription subscription) { m_kept.push_back(std::move(subscription)); }

private:
    LaterAnswer m_later;
    std::shared_ptr<CallEnd> m_end;
    std::atomic<bool> m_answered { false };
    std::optional<std::stop_callback<std::function<void()>>> m_watch;
    std::vector<CallEnd::Subscription> m_kept; // last: let go first
};

} // namespace velmora
