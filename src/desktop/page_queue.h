#pragma once

#include "desktop/outgoing_message.h"

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::desktop {

/// Messages waiting for a page that is away or slow, in order, held within a number of bytes
/// and of messages, whatever produces them. Past either bound the oldest output messages
/// (`OutgoingMessage::is_output`) give way first: the page can read a terminal's or a run's
/// output again. When no output is left to drop, the oldest other events give way
/// (`OutgoingMessage::is_event`): the page reads its state again. An answer to one of the page's
/// calls is never dropped (the owner's calls are few). The next `take` then starts with one
/// event {"event":"output_dropped","payload":{event name: [whose output, ...], ...}}, for example
/// {"term":["t1"],"runlog":["web"]}, so the page can tell the owner and read again what it
/// missed, and, when events went, one event {"event":"events_dropped","payload":{}}, after which
/// the page reads its state and its projects' histories again.
///
/// Not thread-safe: its owner's lock guards it.
class PageQueue {
public:
    struct Limits {
        size_t bytes;    // counting each message's buffers and its own record
        size_t messages;
    };

    explicit PageQueue(Limits limits);

    /// Queues a message behind every earlier one, then drops output until within the limits.
    void push(OutgoingMessage message);

    bool empty() const { return m_messages.empty() && m_dropped.empty() && !m_events_dropped; }

    /// Takes messages from the front, in order, the marker of dropped output first: at least
    /// one, then more while they stay within `bytes` together.
    std::vector<OutgoingMessage> take(size_t bytes);

    /// Puts messages that could not be delivered back in front, as they were.
    void give_back(std::vector<OutgoingMessage> messages);

    /// The bytes held now, as the limit counts them.
    size_t held_bytes() const { return m_bytes; }

    /// What one message costs while held.
    static size_t held_size(OutgoingMessage const& message);

private:
    bool over_limits() const { return m_bytes > m_limits.bytes || m_messages.size() > m_limits.messages; }
    void drop_oldest_output();
    void drop_oldest_event();
    void drop_at(size_t index);
    OutgoingMessage output_marker();

    Limits m_limits;
    std::deque<OutgoingMessage> m_messages;
    size_t m_bytes { 0 };
    size_t m_outputs { 0 };     // output messages among `m_messages`
    size_t m_events { 0 };      // events among `m_messages`, output included
    size_t m_no_output_yet { 0 }; // leading messages known to hold no output
    size_t m_no_event_yet { 0 };  // leading messages known to hold no event
    std::map<std::string, std::set<std::string>> m_dropped; // event name -> whose output
    bool m_events_dropped { false };
};

} // namespace velmora::desktop
