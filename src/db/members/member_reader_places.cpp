#include "db/members/member_reader_places.h"

#include "db/members/member_reader_spare.h"
#include "db/query_bounds.h"
#include "db/work_limits.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

struct Places {
    std::mutex mutex;
    std::condition_variable changed;
    size_t held { 0 };
    uint64_t next_ticket { 0 };
    std::deque<uint64_t> waiting; // tickets in arrival order
};

Places& places()
{
    // Never destroyed: a detached thread may still drop a place while the process exits.
    static auto* instance = new Places;
    return *instance;
}

} // namespace

MemberReaderPlace::MemberReaderPlace(MemberReaderPlace&& other) noexcept
    : m_held(std::exchange(other.m_held, false))
{
}

MemberReaderPlace& MemberReaderPlace::operator=(MemberReaderPlace&& other) noexcept
{
    if (this != &other) {
        release();
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

MemberReaderPlace::~MemberReaderPlace() { release(); }

void MemberReaderPlace::release()
{
    if (!std::exchange(m_held, false))
        return;
    auto& shared = places();
    {
        std::lock_guard guard(shared.mutex);
        --shared.held;
    }
    shared.changed.notify_all();
}

Result<MemberReaderPlace> wait_for_member_reader_place(CallEnd* call, std::chrono::steady_clock::time_point deadline)
{
    auto& shared = places();
    // A member's call that ends while it waits leaves the queue at once.
    CallEnd::Subscription wake_on_end;
    if (call) {
        wake_on_end = call->on_end([&shared] {
            std::lock_guard guard(shared.mutex);
            shared.changed.notify_all();
        });
    }
    std::unique_lock lock(shared.mutex);
    auto ticket = shared.next_ticket++;
    shared.waiting.push_back(ticket);
    auto my_turn = [&] { return shared.waiting.front() == ticket && shared.held < member_readers_at_once; };
    if (shared.held >= member_readers_at_once) {
        // Outside the lock: dropping the spare frees its place through this same lock. A spare
        // started meanwhile sees this read waiting and drops itself.
        lock.unlock();
        drop_spare_member_reader();
        lock.lock();
    }
    bool ready = shared.changed.wait_until(lock, deadline, [&] { return my_turn() || (call && call->ended()); });
    bool take = ready && my_turn() && !(call && call->ended());
    shared.waiting.erase(std::ranges::find(shared.waiting, ticket));
    if (take)
        ++shared.held;
    lock.unlock();
    // The next in line may be at the front now.
    shared.changed.notify_all();
    if (take)
        return MemberReaderPlace();
    if (call && call->ended())
        return make_error(cancelled_text);
    return make_error(member_reader_places_full_text());
}

std::optional<MemberReaderPlace> member_reader_place_for_a_spare()
{
    auto& shared = places();
    std::lock_guard guard(shared.mutex);
    if (!shared.waiting.empty() || shared.held >= member_readers_at_once)
        return std::nullopt;
    ++shared.held;
    return MemberReaderPlace();
}

size_t member_reader_places_held()
{
    auto& shared = places();
    std::lock_guard guard(shared.mutex);
    return shared.held;
}

bool reads_wait_for_a_member_reader_place()
{
    auto& shared = places();
    std::lock_guard guard(shared.mutex);
    return !shared.waiting.empty();
}

std::string member_reader_places_full_text()
{
    return "สมาชิกมีคำสั่งฐานข้อมูลทำงานพร้อมกันครบ " + std::to_string(member_readers_at_once)
        + " คำสั่งแล้ว (รวมทุกฐานข้อมูล) และรอคิวจนเกินเวลา ลองใหม่อีกครั้ง";
}

} // namespace velmora
