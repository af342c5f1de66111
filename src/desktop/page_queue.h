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
/// and of messages. Past either bound the oldest output messages (`OutgoingMessage::is_output`)
/// give way: the page can read a terminal's or a run's output again, never a lost answer or
/// event, so nothing else is ever dropped. The next `take` then starts with one event
/// {"event":"output_dropped","payload":{event name: [whose output, ...], ...}}, for example
/// {"term":["t1"],"runlog":["web"]}, so the page can tell the owner and read again what it missed.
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

    bool empty() const { return m_messages.empty() && m_dropped.empty(); }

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
    void drop_oldest_output();
    OutgoingMessage marker();

    Limits m_limits;
    std::deque<OutgoingMessage> m_messages;
    size_t m_bytes { 0 };
    size_t m_outputs { 0 };     // output messages among `m_messages`
    size_t m_no_output_yet { 0 }; // leading messages known to hold no output
    std::map<std::string, std::set<std::string>> m_dropped; // event name -> whose output
};

} // namespace velmora::desktop
