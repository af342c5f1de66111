#include "db/call_end.h"

#include <algorithm>
#include <utility>

namespace velmora {

struct CallEnd::Entry {
    // Recursive: the action's own thread may let go of its subscription while the action runs
    // (an answer it gives can end the call that holds the subscription).
    std::recursive_mutex mutex;
    std::function<void()> action;
};

CallEnd::Subscription::Subscription(CallEnd* owner, std::shared_ptr<Entry> entry)
    : m_owner(owner)
    , m_entry(std::move(entry))
{
}

CallEnd::Subscription& CallEnd::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

CallEnd::Subscription::~Subscription() { release(); }

void CallEnd::Subscription::release()
{
    if (!m_entry)
        return;
    {
        // Waits for a running action on another thread: once this returns the action never
        // touches the work again.
        std::lock_guard guard(m_entry->mutex);
        m_entry->action = nullptr;
    }
    {
        std::lock_guard guard(m_owner->m_mutex);
        std::erase(m_owner->m_entries, m_entry);
    }
    m_entry.reset();
}

CallEnd::Subscription CallEnd::on_end(std::function<void()> action)
{
    auto entry = std::make_shared<Entry>();
    entry->action = std::move(action);
    {
        std::lock_guard guard(m_mutex);
        if (!m_ended) {
            m_entries.push_back(entry);
            return Subscription(this, std::move(entry));
        }
    }
    entry->action();
    return {};
}

void CallEnd::end()
{
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard guard(m_mutex);
        if (m_ended)
            return;
        m_ended = true;
        entries = m_entries;
    }
    // Outside the list's lock: an action may take a while (a cancel request over the network)
    // and other work must still be able to unregister meanwhile.
    for (auto const& entry : entries) {
        std::lock_guard guard(entry->mutex);
        // A copy runs, so that the action may drop its own subscription meanwhile.
        if (auto action = entry->action)
            action();
    }
}

bool CallEnd::ended() const
{
    std::lock_guard guard(m_mutex);
    return m_ended;
}

CallEnd& application_end()
{
    // Never destroyed: a cancel may still be running on its own thread while the process exits.
    static auto* end = new CallEnd;
    return *end;
}

} // namespace velmora
