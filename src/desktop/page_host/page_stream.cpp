/*
 * Wraps a PageQueue in a mutex and condition variable so that any thread can push while one reader
 * at a time waits for batches. Each attach raises a reader counter, and a waiting reader whose
 * ticket no longer matches, or any reader after close, gets an ended batch. A reader hands what it
 * could not deliver back through give_back, so it goes out first to the next reader.
 */
#include "desktop/page_host/page_stream.h"

namespace velmora::desktop {

PageStream::PageStream(PageQueue::Limits limits, size_t batch_bytes)
    : m_batch_bytes(batch_bytes)
    , m_messages(limits)
{
}

void PageStream::push(OutgoingMessage message)
{
    {
        std::lock_guard lock(m_mutex);
        // A page that stays away must not make the host grow without end.
        m_messages.push(std::move(message));
    }
    // The notify comes after the lock is released, so a woken reader does not block at once on the
    // mutex.
    m_changed.notify_all();
}

uint64_t PageStream::attach()
{
    uint64_t ticket;
    {
        std::lock_guard lock(m_mutex);
        // The first reader gets ticket 1. Each later attach makes every earlier ticket stop
        // matching in wait.
        ticket = ++m_reader;
    }
    m_changed.notify_all();
    return ticket;
}

PageStream::Batch PageStream::wait(uint64_t ticket, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // A timeout also ends the wait. The batch then has ended false and no messages, so the reader
    // can simply wait again.
    m_changed.wait_for(lock, timeout, [&] { return m_closed || ticket != m_reader || !m_messages.empty(); });
    Batch batch;
    if (m_closed || ticket != m_reader) {
        batch.ended = true;
        return batch;
    }
    // The queue gives at least one message when it holds any.
    batch.messages = m_messages.take(m_batch_bytes);
    return batch;
}

void PageStream::give_back(std::vector<OutgoingMessage> messages)
{
    std::lock_guard lock(m_mutex);
    m_messages.give_back(std::move(messages));
}

size_t PageStream::held_bytes()
{
    std::lock_guard lock(m_mutex);
    return m_messages.held_bytes();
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
