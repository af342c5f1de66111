#pragma once

#include "desktop/outgoing_message.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::desktop {

/// The messages on their way to the page host's reader: one streamed response at a time takes
/// them in order. While no reader is attached they wait (the oldest dropped past `limit`), so a
/// page that reconnects misses nothing.
class PageStream {
public:
    explicit PageStream(size_t limit);

    /// Queues a message behind every earlier one. Any thread.
    void push(OutgoingMessage message);

    /// Makes a new reader the only one; an earlier reader's next `wait` ends. Returns its ticket.
    uint64_t attach();

    /// What a reader gets from one wait.
    struct Batch {
        bool ended { false }; // replaced by a newer reader, or the host is closing
        std::vector<OutgoingMessage> messages;
    };

    /// Waits up to `timeout` for messages for the reader with this ticket and takes them all.
    Batch wait(uint64_t ticket, std::chrono::milliseconds timeout);

    /// Puts messages a reader could not deliver back in front, for the next reader.
    void give_back(std::vector<OutgoingMessage> messages);

    /// Ends every reader for good. Any thread.
    void close();

private:
    size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<OutgoingMessage> m_messages;
    uint64_t m_reader { 0 };
    bool m_closed { false };
};

} // namespace velmora::desktop
