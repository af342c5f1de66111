#pragma once

#include "desktop/outgoing_message.h"
#include "desktop/page_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::desktop {

/// The messages on their way to the page host's reader: one streamed response at a time takes
/// them in order. While no reader is attached, or it is slow, they wait within the queue's
/// limits (past them the oldest terminal and run output gives way, see `PageQueue`), so a page
/// that reconnects misses no answer and no event.
class PageStream {
public:
    /// `batch_bytes`: about how much one `wait` takes at most, so what a slow reader holds
    /// besides the queue stays small.
    PageStream(PageQueue::Limits limits, size_t batch_bytes);

    /// Queues a message behind every earlier one. Any thread.
    void push(OutgoingMessage message);

    /// Makes a new reader the only one; an earlier reader's next `wait` ends. Returns its ticket.
    uint64_t attach();

    /// What a reader gets from one wait.
    struct Batch {
        bool ended { false }; // replaced by a newer reader, or the host is closing
        std::vector<OutgoingMessage> messages;
    };

    /// Waits up to `timeout` for messages for the reader with this ticket and takes them, up to
    /// about `batch_bytes` (at least one).
    Batch wait(uint64_t ticket, std::chrono::milliseconds timeout);

    /// Puts messages a reader could not deliver back in front, for the next reader.
    void give_back(std::vector<OutgoingMessage> messages);

    /// Ends every reader for good. Any thread.
    void close();

    /// The bytes waiting now, as the queue's limit counts them. Any thread.
    size_t held_bytes();

private:
    size_t m_batch_bytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    PageQueue m_messages;
    uint64_t m_reader { 0 };
    bool m_closed { false };
};

} // namespace velmora::desktop
