/*
 * Holds waiting messages in a deque with running totals of bytes, outputs and events, so each
 * limit check is constant time. Push drops the oldest outputs and then the oldest non-output
 * events until within bounds. It records dropped output by event name and source, and dropped
 * events by a flag. Take sends the matching markers first, then messages from the front within a
 * byte budget. Two cursors remember a scanned prefix holding no output or no event, and both reset
 * whenever the front changes.
 */
#include "desktop/page_queue.h"

#include "base/json.h"

namespace velmora::desktop {

PageQueue::PageQueue(Limits limits)
    : m_limits(limits)
{
}

size_t PageQueue::held_size(OutgoingMessage const& message)
{
    // Capacities, not sizes, are counted, so reserved but unused buffer space weighs too. A
    // message with empty buffers still costs sizeof(OutgoingMessage).
    return sizeof(OutgoingMessage) + message.head.capacity() + message.value.capacity() + message.tail.capacity()
        + message.output_event.capacity() + message.output_of.capacity();
}

void PageQueue::push(OutgoingMessage message)
{
    m_bytes += held_size(message);
    m_outputs += message.is_output() ? 1 : 0;
    m_events += message.is_event ? 1 : 0;
    m_messages.push_back(std::move(message));
    // Answers are neither output nor event, so the queue can stay over its limits when only
    // answers remain. The events loop runs only once no output is left, so it never drops output.
    while (over_limits() && m_outputs > 0)
        drop_oldest_output();
    while (over_limits() && m_events > 0)
        drop_oldest_event();
}

// The messages before the first output or event are usually few (answers): erasing in the
// middle moves only those.
void PageQueue::drop_oldest_output()
{
    // Because m_outputs is above zero, an output lies at or after the cursor and the scan stops
    // inside the deque. The cursor keeps its place, so repeated drops within one push do not
    // rescan.
    while (!m_messages[m_no_output_yet].is_output())
        ++m_no_output_yet;
    auto const& dropped = m_messages[m_no_output_yet];
    // The set keeps each source once, however many of its messages are dropped.
    m_dropped[dropped.output_event].insert(dropped.output_of);
    drop_at(m_no_output_yet);
}

void PageQueue::drop_oldest_event()
{
    while (!m_messages[m_no_event_yet].is_event)
        ++m_no_event_yet;
    // Dropped events keep no names, only this flag.
    m_events_dropped = true;
    drop_at(m_no_event_yet);
}

void PageQueue::drop_at(size_t index)
{
    // The leading messages known to hold neither stay known: one fewer of them when the dropped
    // message was among them.
    if (index < m_no_output_yet)
        --m_no_output_yet;
    if (index < m_no_event_yet)
        --m_no_event_yet;
    auto dropped = m_messages.begin() + long(index);
    m_bytes -= held_size(*dropped);
    m_outputs -= dropped->is_output() ? 1 : 0;
    m_events -= dropped->is_event ? 1 : 0;
    m_messages.erase(dropped);
}

OutgoingMessage PageQueue::output_marker()
{
    Json payload = Json::object();
    // Map and set are ordered, so the payload lists event names and sources sorted.
    for (auto const& [event, sources] : m_dropped)
        payload[event] = Json(std::vector<std::string>(sources.begin(), sources.end()));
    // Clearing here keeps the next take from sending the same marker again.
    m_dropped.clear();
    return OutgoingMessage { Json { { "event", "output_dropped" }, { "payload", std::move(payload) } }.dump() };
}

std::vector<OutgoingMessage> PageQueue::take(size_t bytes)
{
    std::vector<OutgoingMessage> taken;
    size_t size = 0;
    // Markers count toward the budget and make taken non-empty. With bytes 100 and a 150-byte
    // marker, only the marker goes, and the messages wait for the next take.
    if (!m_dropped.empty()) {
        taken.push_back(output_marker());
        size += held_size(taken.back());
    }
    // Reads the flag and clears it in one step.
    if (std::exchange(m_events_dropped, false)) {
        taken.push_back(OutgoingMessage { R"({"event":"events_dropped","payload":{}})" });
        size += held_size(taken.back());
    }
    // An empty batch takes the front whatever its size. With bytes 64 KiB and a 1 MiB front
    // message, that message goes alone.
    while (!m_messages.empty() && (taken.empty() || size + held_size(m_messages.front()) <= bytes)) {
        auto& front = m_messages.front();
        size_t held = held_size(front);
        size += held;
        m_bytes -= held;
        m_outputs -= front.is_output() ? 1 : 0;
        m_events -= front.is_event ? 1 : 0;
        taken.push_back(std::move(front));
        m_messages.pop_front();
    }
    // Messages left the front, so the cursors' indices no longer hold.
    m_no_output_yet = 0;
    m_no_event_yet = 0;
    return taken;
}

void PageQueue::give_back(std::vector<OutgoingMessage> messages)
{
    // The totals are added before the move, while the buffers still have their capacities. Limits
    // are not checked here, so the queue may stay over them until the next push.
    for (auto const& message : messages) {
        m_bytes += held_size(message);
        m_outputs += message.is_output() ? 1 : 0;
        m_events += message.is_event ? 1 : 0;
    }
    // The messages go back in front, in their original order.
    m_messages.insert(m_messages.begin(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    m_no_output_yet = 0;
    m_no_event_yet = 0;
}

} // namespace velmora::desktop
