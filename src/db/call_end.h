#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

/// The moment nobody waits any more for some database work: a member's request whose
/// connection closed, or the application ending. Work registers what stops it on the server
/// (a cancel request, an interrupt); ending runs each of those once, and work that registers
/// after the end is stopped at once.
class CallEnd {
    struct Entry;

public:
    /// Keeps one action registered; dropping it unregisters the action and waits for a run of
    /// it that has already begun on another thread, so the action may use what the work owns
    /// until then. The action's own run may drop it (its work ends as it acts).
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&&) noexcept;
        Subscription(Subscription const&) = delete;
        Subscription& operator=(Subscription const&) = delete;
        ~Subscription();

    private:
        friend class CallEnd;
        Subscription(CallEnd*, std::shared_ptr<Entry>);
        void release();
        CallEnd* m_owner { nullptr };
        std::shared_ptr<Entry> m_entry;
    };

    CallEnd() = default;
    CallEnd(CallEnd const&) = delete;
    CallEnd& operator=(CallEnd const&) = delete;

    /// Registers `action`; when the call has already ended it runs now, on this thread.
    [[nodiscard]] Subscription on_end(std::function<void()> action);

    /// Ends the call: runs every registered action once, on this thread. Later calls do nothing.
    void end();

    bool ended() const;

private:
    mutable std::mutex m_mutex;
    bool m_ended { false };
    std::vector<std::shared_ptr<Entry>> m_entries;
};

/// Ends when the application ends: every database query still running on a server is then
/// cancelled there (see `cancel_database_work_at_exit`).
CallEnd& application_end();

} // namespace velmora
