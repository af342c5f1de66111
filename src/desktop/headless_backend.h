#pragma once

#include "base/guarded.h"
#include "base/json.h"
#include "desktop/backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::desktop {

/// A back end without a display, driven in-process by tests: its loop is a plain work queue on
/// the thread that calls `run_loop`, the page is whoever calls `send_command` and reads
/// `page_messages`, and each window of the context is a record of the operations applied to it.
class HeadlessBackend final : public Backend {
public:
    /// What a window looks like after the operations applied so far.
    struct WindowRecord {
        std::string title;
        bool hidden { false };
        std::optional<int64_t> badge;
        int attention_requests { 0 };
    };

    Status start(AppCore&, AppContext const&) override;
    int run_loop() override;
    void post(std::function<void()> work) override;
    void quit(int code) override;
    void send_to_page(OutgoingMessage message) override;
    bool has_window(std::string_view label) const override;
    void apply(std::string_view label, WindowOp const&) override;

    /// Sends a raw message as the page would; a malformed one is reported on standard error and
    /// dropped, as the real back ends do. Any thread.
    void send_from_page(std::string message);

    /// Sends the command {"id":id,"cmd":cmd,"args":args} as the page would. Any thread.
    void send_command(uint64_t id, std::string_view cmd, Json args);

    /// Every message sent to the page so far, in order. Any thread.
    std::vector<std::string> page_messages() const;

    /// Waits until a message sent to the page (parsed) satisfies `match`, searching from the
    /// first; none when `timeout` passes first. Any thread.
    std::optional<Json> wait_for_page_message(std::function<bool(Json const&)> const& match,
        std::chrono::milliseconds timeout) const;

    /// The window's record, or none when there is no such window. Any thread.
    std::optional<WindowRecord> window(std::string_view label) const;

private:
    AppCore* m_core { nullptr };

    struct Loop {
        std::deque<std::function<void()>> work;
        bool quit { false };
        int code { 0 };
    };
    std::mutex m_loop_mutex;
    std::condition_variable m_loop_wake;
    Loop m_loop;

    mutable std::mutex m_page_mutex;
    mutable std::condition_variable m_page_changed;
    std::vector<std::string> m_page_messages;
    std::vector<Json> m_parsed_page_messages; // parsed once, so waiting stays cheap

    mutable Guarded<std::map<std::string, WindowRecord, std::less<>>> m_windows;
};

} // namespace velmora::desktop
