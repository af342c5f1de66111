#include "desktop/page_host/page_stream.h"

namespace velmora::desktop {

PageStream::PageStream(size_t limit)
    : m_limit(limit)
{
}

void PageStream::push(OutgoingMessage message)
{
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
        // A page that stays away must not make the host grow without end.
        while (m_messages.size() > m_limit)
            m_messages.pop_front();
    }
    m_changed.notify_all();
}

uint64_t PageStream::attach()
{
    uint64_t ticket;
    {
        std::lock_guard lock(m_mutex);
        ticket = ++m_reader;
    }
    m_changed.notify_all();
    return ticket;
}

PageStream::Batch PageStream::wait(uint64_t ticket, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_closed || ticket != m_reader || !m_messages.empty(); });
    Batch batch;
    if (m_closed || ticket != m_reader) {
        batch.ended = true;
        return batch;
    }
    batch.messages.assign(std::make_move_iterator(m_messages.begin()), std::make_move_iterator(m_messages.end()));
    m_messages.clear();
    return batch;
}

void PageStream::give_back(std::vector<OutgoingMessage> messages)
{
    std::lock_guard lock(m_mutex);
    m_messages.insert(m_messages.begin(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
}

void PageStream::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

} // namespace velmora::desktop
