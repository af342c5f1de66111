#include "db/members/member_query_gate.h"

#include "db/query_bounds.h"
#include "db/work_limits.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable freed;
    std::map<std::string, size_t> running; // connection key -> member queries running on it
};

Gate& gate()
{
    // Never destroyed: a detached database thread may still leave it while the process exits.
    static auto* instance = new Gate;
    return *instance;
}

} // namespace

MemberQueryTurn::MemberQueryTurn(std::string key)
    : m_key(std::move(key))
{
}

MemberQueryTurn::MemberQueryTurn(MemberQueryTurn&& other) noexcept
    : m_key(std::exchange(other.m_key, {}))
{
}

MemberQueryTurn::~MemberQueryTurn()
{
    if (m_key.empty())
        return;
    auto& shared = gate();
    {
        std::lock_guard guard(shared.mutex);
        if (--shared.running[m_key] == 0)
            shared.running.erase(m_key);
    }
    shared.freed.notify_all();
}

Result<MemberQueryTurn> wait_for_member_query_turn(std::string const& team, std::string const& conn_id, CallEnd* call,
    std::chrono::milliseconds wait)
{
    auto& shared = gate();
    // A member's call that ends while it waits leaves the queue at once.
    CallEnd::Subscription wake_on_end;
    if (call) {
        wake_on_end = call->on_end([&shared] {
            std::lock_guard guard(shared.mutex);
            shared.freed.notify_all();
        });
    }
    // The ids are joined with a byte neither holds in practice and both sides are kept whole.
    std::string key = team + '\x1f' + conn_id;
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(shared.mutex);
    auto has_room = [&] { return shared.running[key] < member_queries_per_connection; };
    auto stop_waiting = [&] { return has_room() || (call && call->ended()); };
    if (!shared.freed.wait_until(lock, deadline, stop_waiting) || !has_room()) {
        if (shared.running[key] == 0)
            shared.running.erase(key);
        if (call && call->ended())
            return make_error(cancelled_text);
        return make_error("ฐานข้อมูลนี้มีคำสั่งของสมาชิกทำงานพร้อมกันครบ "
            + std::to_string(member_queries_per_connection) + " คำสั่งแล้ว และรอคิวจนเกินเวลา ลองใหม่อีกครั้ง");
    }
    if (call && call->ended())
        return make_error(cancelled_text);
    ++shared.running[key];
    return MemberQueryTurn(std::move(key));
}

} // namespace velmora
