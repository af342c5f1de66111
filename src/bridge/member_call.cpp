#include "bridge/member_call.h"

#include "base/stack_thread.h"

#include <cstdio>
#include <exception>

namespace velmora {
namespace {

constexpr char const* reply_type = "text/plain; charset=UTF-8";
// What a member's work on a thread of its own may need: a member reader's pipes, a database
// client's calls, nothing deeply recursive.
constexpr size_t own_thread_stack_bytes = size_t(8) << 20;

} // namespace

HttpAnswer member_answer(BridgeReply const& reply, unsigned status)
{
    return { status, { { "Content-Type", reply_type } }, bridge_reply_json(reply) };
}

void run_on_own_thread(std::function<void()> work)
{
    auto guarded = [work = std::move(work)] {
        // The edge of the thread: what escapes ends this work, not the application.
        try {
            work();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "bridge: %s\n", error.what());
        }
    };
    if (!run_on_stack_thread(own_thread_stack_bytes, guarded, Join::No).ok())
        guarded();
}

MemberCall::MemberCall(LaterAnswer later, bool watched)
    : m_later(std::move(later))
    , m_end(std::make_shared<CallEnd>())
{
    // The hang-up is seen on the server's I/O thread, which must not wait for a cancel.
    if (watched)
        m_watch.emplace(m_later.caller_gone(), [end = m_end] { run_on_own_thread([end] { end->end(); }); });
}

MemberCall::~MemberCall()
{
    answer({ false, "ยกเลิก" });
}

void MemberCall::answer(BridgeReply const& reply, unsigned status)
{
    if (!m_answered.exchange(true))
        m_later.answer(member_answer(reply, status));
}

} // namespace velmora
