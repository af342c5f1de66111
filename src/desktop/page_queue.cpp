#include "desktop/page_queue.h"

#include "base/json.h"

namespace velmora::desktop {

PageQueue::PageQueue(Limits limits)
    : m_limits(limits)
{
}

size_t PageQueue::held_size(OutgoingMessage const& message)
{
    return sizeof(OutgoingMessage) + message.head.capacity() + message.value.capacity() + message.tail.capacity()
        + message.output_event.capacity() + message.output_of.capacity();
}

void PageQueue::push(OutgoingMessage message)
{
    m_bytes += held_size(message);
    m_outputs += message.is_output() ? 1 : 0;
    m_messages.push_back(std::move(message));
    while ((m_bytes > m_limits.bytes || m_messages.size() > m_limits.messages) && m_outputs > 0)
        drop_oldest_output();
}

void PageQueue::drop_oldest_output()
{
    // The messages before the first output are usually few (answers, events): erasing in the
    // middle moves only those.
    while (!m_messages[m_no_output_yet].is_output())
        ++m_no_output_yet;
    auto dropped = m_messages.begin() + long(m_no_output_yet);
    m_dropped[dropped->output_event].insert(dropped->output_of);
    m_bytes -= held_size(*dropped);
    --m_outputs;
    m_messages.erase(dropped);
}

OutgoingMessage PageQueue::marker()
{
    Json payload = Json::object();
    for (auto const& [event, sources] : m_dropped)
        payload[event] = Json(std::vector<std::string>(sources.begin(), sources.end()));
    m_dropped.clear();
    return OutgoingMessage { Json { { "event", "output_dropped" }, { "payload", std::move(payload) } }.dump() };
}

std::vector<OutgoingMessage> PageQueue::take(size_t bytes)
{
    std::vector<OutgoingMessage> taken;
    size_t size = 0;
    if (!m_dropped.empty()) {
        taken.push_back(marker());
        size = held_size(taken.back());
    }
    while (!m_messages.empty() && (taken.empty() || size + held_size(m_messages.front()) <= bytes)) {
        auto& front = m_messages.front();
        size_t held = held_size(front);
        size += held;
        m_bytes -= held;
        m_outputs -= front.is_output() ? 1 : 0;
        taken.push_back(std::move(front));
        m_messages.pop_front();
    }
    m_no_output_yet = 0;
    return taken;
}

void PageQueue::give_back(std::vector<OutgoingMessage> messages)
{
    for (auto const& message : messages) {
        m_bytes += held_size(message);
        m_outputs += message.is_output() ? 1 : 0;
    }
    m_messages.insert(m_messages.begin(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    m_no_output_yet = 0;
}

} // namespace velmora::desktop
