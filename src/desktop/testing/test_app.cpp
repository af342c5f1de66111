/*
 * Runs an application on the headless back end for in-process tests. The constructor builds the
 * application with the given handler, setup hook and run-event callback, then runs its loop on a
 * thread of its own, which stop ends and joins. Commands go out through the back end with ids from
 * an atomic counter. Answers and events are picked out of the messages the page received, by
 * matching their "id" or "event" member.
 */
#include "desktop/testing/test_app.h"

#include <stdexcept>

namespace velmora::desktop::testing {

AppContext TestApp::default_context()
{
    AppContext context;
    context.identifier = "dev.velmora.test";
    context.product_name = "Velmora";
    context.version = "0.0.0";
    WindowSpec main;
    main.label = "main";
    main.title = "Velmora";
    context.windows.push_back(main);
    return context;
}

TestApp::TestApp(Options options)
{
    // Ownership of the back end moves into build below; this raw pointer is what send, the waits
    // and backend() use afterwards.
    auto backend = std::make_unique<HeadlessBackend>();
    m_backend = backend.get();
    Builder builder;
    builder.command_handler(std::move(options.handler))
        .setup(std::move(options.setup))
        .on_run_event(std::move(options.on_run_event));
    auto built = builder.build(std::move(options.context), std::move(backend));
    if (!built.ok())
        throw std::runtime_error("test application: " + built.error().message);
    m_app.emplace(std::move(built).value());
    // m_app is set before the thread starts. run's exit code lands in m_exit_code, which stop
    // reads only after joining.
    m_loop = std::thread([this] { m_exit_code = run(*m_app); });
}

TestApp::~TestApp()
{
    stop();
}

int TestApp::stop(int code)
{
    // After a first stop the thread is no longer joinable, so the destructor's call only returns
    // the earlier exit code and does not call exit again.
    if (m_loop.joinable()) {
        m_app->exit(code);
        m_loop.join();
    }
    return m_exit_code;
}

uint64_t TestApp::send(std::string_view cmd, Json args)
{
    // Each send gets a distinct id, from any thread, starting at 1.
    uint64_t id = m_next_id.fetch_add(1);
    m_backend->send_command(id, cmd, std::move(args));
    return id;
}

TestApp::Answer TestApp::wait_answer(uint64_t id, std::chrono::milliseconds timeout)
{
    auto reply = m_backend->wait_for_page_message(
        [id](Json const& message) {
            auto found = message.find("id");
            // Only an unsigned number equal to `id` matches; a message with no id, or an id of
            // another type, is passed over.
            return found != message.end() && found->is_number_unsigned() && found->get<uint64_t>() == id;
        },
        timeout);
    if (!reply)
        return { false, nullptr, "no answer within the time-out" };
    // A reply without "ok" counts as failed. Its error is the "error" string when there is one,
    // else the whole reply as text.
    if (reply->value("ok", false))
        return { true, (*reply)["value"], {} };
    auto error = reply->find("error");
    return { false, nullptr, error != reply->end() && error->is_string() ? error->get<std::string>() : reply->dump() };
}

TestApp::Answer TestApp::invoke(std::string_view cmd, Json args, std::chrono::milliseconds timeout)
{
    return wait_answer(send(cmd, std::move(args)), timeout);
}

std::vector<Json> TestApp::events() const
{
    std::vector<Json> events;
    for (auto const& text : m_backend->page_messages()) {
        // Parsed without throwing; text that is not an object with an "event" member is skipped.
        auto message = Json::parse(text, nullptr, false);
        if (message.is_object() && message.contains("event"))
            events.push_back(std::move(message));
    }
    return events;
}

std::optional<Json> TestApp::wait_event(std::string_view name, std::chrono::milliseconds timeout) const
{
    auto event = m_backend->wait_for_page_message(
        [name](Json const& message) {
            auto found = message.find("event");
            return found != message.end() && found->is_string() && found->get<std::string>() == name;
        },
        timeout);
    if (!event)
        return std::nullopt;
    return (*event)["payload"];
}

} // namespace velmora::desktop::testing
