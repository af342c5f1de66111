/*
 * Runs the application around a platform back end: setup is posted to the loop, the loop runs,
 * then Exit is delivered and the executable is relaunched if a restart was asked for. Page
 * commands wait until setup succeeds, then go to the command handler with a Reply that answers
 * through a weak reference to the core. Outgoing messages go straight to the back end when it
 * sends from any thread. Otherwise they go through a locked outbox that one posted drain empties
 * on the loop thread, in order.
 */
#include "desktop/framework_core.h"

#include "desktop/relaunch.h"

#include <cstdio>

namespace velmora::desktop {
namespace {

// Page data may carry invalid UTF-8 (file contents, tool output); replace it rather than let
// one bad byte throw away the whole message.
std::string dump(Json const& message)
{
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

OutgoingMessage reply_message(uint64_t id, bool ok, AnswerValue answer)
{
    // A JsonText answer is sent as three pieces: the prefix, the text as it came, and "}". This
    // way a large answer is neither parsed nor copied. For id 7 the prefix is
    // {"id":7,"ok":true,"value":.
    if (auto* text = std::get_if<JsonText>(&answer)) {
        // The same bytes `dump` writes for the whole message, around the text as it came.
        return { R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":)", std::move(text->text), "}" };
    }
    Json message = Json::object();
    message["id"] = id;
    message["ok"] = ok;
    // The answer must hold Json here, since the JsonText case returned above.
    message[ok ? "value" : "error"] = std::get<Json>(std::move(answer));
    return OutgoingMessage { dump(message) };
}

OutgoingMessage event_message(std::string_view event, Json payload)
{
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = std::move(payload);
    OutgoingMessage outgoing { dump(message) };
    outgoing.is_event = true;
    return outgoing;
}

std::string describe(std::exception_ptr const& failure)
{
    try {
        // Rethrowing is the only way to read an exception_ptr. A non-std exception yields a fixed
        // text.
        std::rethrow_exception(failure);
    } catch (std::exception const& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

FrameworkCore::FrameworkCore(AppContext context, Hooks hooks, std::unique_ptr<Backend> backend)
    : m_context(std::move(context))
    , m_hooks(std::move(hooks))
    , m_backend(std::move(backend))
    , m_executable(current_executable())
{
}

Status FrameworkCore::start_backend()
{
    return m_backend->start(*this, m_context);
}

std::weak_ptr<FrameworkCore> FrameworkCore::weak_self()
{
    // Posted work holds this weak pointer, so work that runs after the core is gone does nothing.
    // This requires the core to be owned by a shared_ptr.
    return std::static_pointer_cast<FrameworkCore>(shared_from_this());
}

int FrameworkCore::run()
{
    // Setup is posted rather than called, so it runs on the loop thread once run_loop starts.
    m_backend->post([weak = weak_self()] {
        if (auto self = weak.lock())
            self->finish_setup();
    });
    int code = m_backend->run_loop();
    // This is set before Exit is delivered, so restart or evaluate_script called from the Exit
    // callback sees the loop as ended.
    m_loop_ended = true;
    deliver(RunEvent::Exit);
    if (m_restart_requested) {
        // Any return from relaunch is reported as a failure, and the process exits with 1.
        auto failure = relaunch(m_executable);
        std::fprintf(stderr, "restart failed: %s\n", failure.message.c_str());
        return 1;
    }
    return code;
}

void FrameworkCore::finish_setup()
{
    if (m_hooks.setup) {
        App app(shared_from_this());
        std::string failure;
        try {
            auto status = m_hooks.setup(app);
            if (!status.ok())
                failure = status.error().message;
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "setup failed: %s\n", failure.c_str());
            // A failed or throwing setup ends the loop with 1. Ready is not delivered and the
            // queued commands are not dispatched.
            m_backend->quit(1);
            return;
        }
    }
    m_setup_done = true;
    deliver(RunEvent::Ready);
    // The queue is moved out before dispatching. The clear leaves the member in a defined empty
    // state before any handler runs.
    auto early = std::move(m_early_commands);
    m_early_commands.clear();
    for (auto& command : early)
        dispatch(command.id, std::move(command.name), std::move(command.args));
}

void FrameworkCore::deliver(RunEvent event)
{
    if (!m_hooks.run_event)
        return;
    App app(shared_from_this());
    // An exception from the run-event callback is logged and swallowed, so it cannot escape into
    // the loop or the exit path.
    try {
        m_hooks.run_event(app, event);
    } catch (...) {
        std::fprintf(stderr, "run event callback failed: %s\n", describe(std::current_exception()).c_str());
    }
}

void FrameworkCore::handle_command(uint64_t id, std::string name, Json args)
{
    // A back end may hear from the page before the first posted work runs; no command may see
    // the application before its setup has run.
    if (!m_setup_done) {
        // Queued in arrival order; finish_setup replays them after Ready.
        m_early_commands.push_back({ id, std::move(name), std::move(args) });
        return;
    }
    dispatch(id, std::move(name), std::move(args));
}

void FrameworkCore::dispatch(uint64_t id, std::string name, Json args)
{
    // The callback holds only a weak pointer, so an answer given after the core is gone is
    // dropped. It may run on whichever thread answers.
    Reply reply(
        [weak = weak_self(), id](bool ok, AnswerValue value) {
            if (auto self = weak.lock())
                self->send(reply_message(id, ok, std::move(value)));
        },
        "Command " + name + " ended without an answer");
    // Null arguments become an empty object. Anything else that is not an object is rejected with
    // the command's name.
    if (args.is_null())
        args = Json::object();
    if (!args.is_object()) {
        reply.reject("invalid args for command `" + name + "`: the arguments are not a JSON object");
        return;
    }
    CommandCall call { name, std::move(args), reply };
    CommandOutcome outcome = CommandOutcome::NotHandled;
    try {
        // No handler, or a NotHandled result, gives "not found". A throwing handler is logged and
        // rejected with the exception's text.
        if (m_hooks.command_handler)
            outcome = m_hooks.command_handler(App(shared_from_this()), call);
    } catch (...) {
        auto text = describe(std::current_exception());
        std::fprintf(stderr, "command %s failed: %s\n", name.c_str(), text.c_str());
        reply.reject("Command " + name + " failed: " + text);
        return;
    }
    if (outcome == CommandOutcome::NotHandled)
        reply.reject("Command " + name + " not found");
}

void FrameworkCore::emit(std::string_view event, Json payload)
{
    send(event_message(event, std::move(payload)));
}

void FrameworkCore::emit_output(std::string_view event, std::string_view of, Json payload)
{
    auto message = event_message(event, std::move(payload));
    message.output_event = event;
    message.output_of = of;
    send(std::move(message));
}

void FrameworkCore::emit_text(std::string_view event, JsonText payload)
{
    // The same bytes `emit` writes for the payload as a value.
    OutgoingMessage message { R"({"event":)" + dump(Json(event)) + R"(,"payload":)", std::move(payload.text), "}" };
    message.is_event = true;
    send(std::move(message));
}

void FrameworkCore::send(OutgoingMessage message)
{
    // The answer of a command that ran on a thread of its own leaves from that thread: waking
    // the loop only to hand the message on costs a thread switch per answer.
    if (m_backend->sends_from_any_thread()) {
        m_backend->send_to_page(std::move(message));
        return;
    }
    // Only the first message since the last drain posts a drain. For example, three sends before
    // the loop runs: the first posts, the other two only append, and one drain sends all three in
    // order.
    bool post_drain = false;
    {
        auto outbox = m_outbox.lock();
        outbox->messages.push_back(std::move(message));
        post_drain = !outbox->drain_posted;
        outbox->drain_posted = true;
    }
    if (post_drain) {
        m_backend->post([weak = weak_self()] {
            if (auto self = weak.lock())
                self->drain();
        });
    }
}

void FrameworkCore::drain()
{
    std::deque<OutgoingMessage> messages;
    {
        auto outbox = m_outbox.lock();
        // Swapping under the lock and sending outside it lets other threads keep queuing during
        // the sends. Resetting drain_posted here makes a send that arrives mid-drain post a new
        // drain.
        messages.swap(outbox->messages);
        outbox->drain_posted = false;
    }
    for (auto& message : messages)
        m_backend->send_to_page(std::move(message));
}

bool FrameworkCore::has_window(std::string_view label) const
{
    return m_backend->has_window(label);
}

void FrameworkCore::post_window_op(std::string label, WindowOp op)
{
    m_backend->post([weak = weak_self(), label = std::move(label), op = std::move(op)] {
        if (auto self = weak.lock())
            self->m_backend->apply(label, op);
    });
}

bool FrameworkCore::has_webview(std::string_view label) const
{
    return m_backend->has_webview(label);
}

Status FrameworkCore::evaluate_script(std::string label, std::string script)
{
    // Checked here so the caller gets an error instead of a posted operation with nothing to run
    // it.
    if (!m_backend->has_webview(label))
        return make_error("the window " + label + " has no web view");
    if (m_loop_ended)
        return make_error("the event loop has ended");
    post_window_op(std::move(label), { WindowOp::Kind::EvaluateScript, std::move(script), {} });
    return Ok {};
}

void FrameworkCore::manage(std::type_index type, std::shared_ptr<void> state)
{
    m_states.lock()->emplace(type, std::move(state));
}

std::shared_ptr<void> FrameworkCore::state(std::type_index type)
{
    auto states = m_states.lock();
    auto found = states->find(type);
    return found == states->end() ? nullptr : found->second;
}

void FrameworkCore::spawn_task(std::function<void()> task)
{
    m_tasks.spawn(std::move(task));
}

void FrameworkCore::restart()
{
    m_restart_requested = true;
    // With the loop gone nobody would deliver the exit; the start happens here instead.
    if (m_loop_ended) {
        auto failure = relaunch(m_executable);
        std::fprintf(stderr, "restart failed: %s\n", failure.message.c_str());
        return;
    }
    // restart_exit_code becomes the loop's result; run relaunches whatever the code is.
    exit(restart_exit_code);
}

void FrameworkCore::exit(int code)
{
    // ExitRequested runs on the loop thread just before quit, and quit's code is what run_loop
    // returns to run.
    m_backend->post([weak = weak_self(), code] {
        if (auto self = weak.lock()) {
            self->deliver(RunEvent::ExitRequested);
            self->m_backend->quit(code);
        }
    });
}

} // namespace velmora::desktop
