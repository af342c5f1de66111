/*
 * Runs the application core without a display, for tests. `run_loop` drains a mutex-guarded work
 * queue on the calling thread, while `post` and `quit` may come from any thread. Commands enter
 * through `send_from_page`, which posts parsing and dispatch onto the loop, so the core handles
 * them only there. Messages to the page are stored raw and parsed under a second mutex, and a
 * condition variable wakes `wait_for_page_message` on each new one. Window records live in a
 * guarded map that `start` fills and `apply` updates.
 */
#include "desktop/headless_backend.h"

#include "desktop/app.h"
#include "desktop/core.h"
#include "desktop/page_message.h"

#include <cstdio>

namespace velmora::desktop {

Status HeadlessBackend::start(AppCore& core, AppContext const& context)
{
    m_core = &core;
    auto windows = m_windows.lock();
    for (auto const& spec : context.windows)
        windows->insert_or_assign(spec.label, WindowRecord { spec.title, !spec.visible, std::nullopt, 0 });
    return Ok {};
}

int HeadlessBackend::run_loop()
{
    std::unique_lock lock(m_loop_mutex);
    for (;;) {
        // Quit wins over queued work: once it is set, pending items are not run.
        m_loop_wake.wait(lock, [&] { return m_loop.quit || !m_loop.work.empty(); });
        if (m_loop.quit)
            break;
        auto work = std::move(m_loop.work.front());
        m_loop.work.pop_front();
        // Unlocked while running, so the work may itself post or quit without deadlocking.
        lock.unlock();
        try {
            work();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "headless loop: %s\n", error.what());
        }
        // The item is destroyed before the lock is taken again, so destructors of its captures may
        // also post.
        work = nullptr;
        lock.lock();
    }
    // Work left behind is dropped, as a closed window drops its pending idle callbacks.
    auto left = std::move(m_loop.work);
    int code = m_loop.code;
    lock.unlock();
    // Cleared outside the lock for the same reason; any post made then returns early because quit
    // is set.
    left.clear();
    return code;
}

void HeadlessBackend::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_loop_mutex);
        // After quit, new work is dropped without notice.
        if (m_loop.quit)
            return;
        m_loop.work.push_back(std::move(work));
    }
    m_loop_wake.notify_one();
}

void HeadlessBackend::quit(int code)
{
    {
        std::lock_guard lock(m_loop_mutex);
        if (m_loop.quit)
            return;
        // Only the first quit's code is kept.
        m_loop.quit = true;
        m_loop.code = code;
    }
    m_loop_wake.notify_all();
}

void HeadlessBackend::send_to_page(OutgoingMessage outgoing)
{
    // The tests here read whole messages, as the page does.
    auto message = std::move(outgoing).joined();
    // Parsed without throwing: a malformed message is kept as a discarded value, which waiters
    // skip.
    auto parsed = Json::parse(message, nullptr, false);
    {
        std::lock_guard lock(m_page_mutex);
        m_page_messages.push_back(std::move(message));
        m_parsed_page_messages.push_back(std::move(parsed));
    }
    m_page_changed.notify_all();
}

bool HeadlessBackend::has_window(std::string_view label) const
{
    auto windows = m_windows.lock();
    return windows->find(label) != windows->end();
}

void HeadlessBackend::apply(std::string_view label, WindowOp const& op)
{
    auto windows = m_windows.lock();
    auto found = windows->find(label);
    if (found == windows->end())
        return;
    auto& record = found->second;
    switch (op.kind) {
    case WindowOp::Kind::SetTitle:
        record.title = op.text;
        break;
    case WindowOp::Kind::Hide:
        record.hidden = true;
        break;
    case WindowOp::Kind::Show:
        record.hidden = false;
        break;
    case WindowOp::Kind::RequestAttention:
        ++record.attention_requests;
        break;
    case WindowOp::Kind::SetBadge:
        record.badge = op.count;
        break;
    case WindowOp::Kind::EvaluateScript:
        break; // no web view, so the core never sends one
    }
}

void HeadlessBackend::send_from_page(std::string message)
{
    post([this, message = std::move(message)] {
        // Parsed on the loop, so a bad message is only reported on standard error and never to the
        // sender.
        auto command = parse_page_command(message);
        if (!command.ok()) {
            std::fprintf(stderr, "page message ignored: %s\n", command.error().message.c_str());
            return;
        }
        m_core->handle_command(command->id, std::move(command->cmd), std::move(command->args));
    });
}

void HeadlessBackend::send_command(uint64_t id, std::string_view cmd, Json args)
{
    Json message = Json::object();
    message["id"] = id;
    message["cmd"] = cmd;
    message["args"] = std::move(args);
    send_from_page(message.dump());
}

std::vector<std::string> HeadlessBackend::page_messages() const
{
    std::lock_guard lock(m_page_mutex);
    return m_page_messages;
}

std::optional<Json> HeadlessBackend::wait_for_page_message(std::function<bool(Json const&)> const& match,
    std::chrono::milliseconds timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // `checked` persists across waits, so each message is tested once. With three already checked,
    // a wake tests only the fourth onward.
    size_t checked = 0;
    std::unique_lock lock(m_page_mutex);
    for (;;) {
        for (; checked < m_parsed_page_messages.size(); ++checked) {
            auto const& message = m_parsed_page_messages[checked];
            if (!message.is_discarded() && match(message))
                return message;
        }
        // A message that arrives just as the deadline passes is still tested before giving up; a
        // spurious wake only rescans.
        if (m_page_changed.wait_until(lock, deadline) == std::cv_status::timeout && checked == m_parsed_page_messages.size())
            return std::nullopt;
    }
}

std::optional<HeadlessBackend::WindowRecord> HeadlessBackend::window(std::string_view label) const
{
    auto windows = m_windows.lock();
    auto found = windows->find(label);
    if (found == windows->end())
        return std::nullopt;
    return found->second;
}

} // namespace velmora::desktop
