/*
 * Every copy of a Reply shares one Shared record. Whichever of resolve, resolve_text or reject
 * first sets the answered flag by atomic exchange calls the sink once, and later calls do nothing.
 * When the last copy goes unanswered, the record's destructor rejects with unanswered_text. A
 * Reply without a shared record counts as answered.
 */
#include "desktop/app.h"

#include <atomic>
#include <cstdio>

namespace velmora::desktop {

struct Reply::Shared {
    Sink sink;
    std::string unanswered_text;
    std::atomic<bool> answered { false };

    // The last copy of an unanswered reply is going away: the page must still hear back,
    // or its promise would wait forever.
    ~Shared()
    {
        // The exchange keeps the destructor and a resolve on another thread from both answering.
        if (answered.exchange(true))
            return;
        // A destructor must not throw, so the sink's failures are only printed.
        try {
            sink(false, Json(unanswered_text));
        } catch (std::exception const& error) {
            std::fprintf(stderr, "reply: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "reply: unknown failure\n");
        }
    }
};

Reply::Reply(Sink sink, std::string unanswered_text)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->sink = std::move(sink);
    m_shared->unanswered_text = std::move(unanswered_text);
}

void Reply::resolve(Json value) const
{
    if (m_shared && !m_shared->answered.exchange(true))
        m_shared->sink(true, std::move(value));
}

void Reply::resolve_text(JsonText text) const
{
    if (m_shared && !m_shared->answered.exchange(true))
        m_shared->sink(true, std::move(text));
}

void Reply::reject(std::string message) const
{
    if (m_shared && !m_shared->answered.exchange(true))
        m_shared->sink(false, Json(std::move(message)));
}

bool Reply::answered() const
{
    // A Reply with no shared record reports answered, so callers do not wait on it.
    return !m_shared || m_shared->answered.load();
}

} // namespace velmora::desktop
