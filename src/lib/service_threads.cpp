/*
 * Starts each background service thread detached, on a stack of a fixed size, with the shared
 * state captured so it stays alive for the thread. The limit watcher and the bridge get the larger
 * stack, and the self-test threads a smaller one. A refused start prints which thread failed and
 * why, then aborts the process.
 */
#include "lib/service_threads.h"

#include "bridge/bridge_server.h"
#include "lib/app_state.h"
#include "lib/selftest/selftest_ops.h"
#include "base/stack_thread.h"
#include "runner/approvals.h"
#include "runner/usage_limits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmora {
namespace {

// glibc's usual stack size; nothing started here recurses deeply.
constexpr size_t thread_stack_bytes = 8 * 1024 * 1024;
// The self-test threads only read a file, wait and call the commands' own functions.
constexpr size_t selftest_stack_bytes = 2 * 1024 * 1024;

// The start functions return nothing, so a refused thread cannot be reported to the caller and the
// process ends here.
[[noreturn]] void thread_start_failed(char const* what, Error const& error)
{
    std::fprintf(stderr, "%s thread: %s\n", what, error.message.c_str());
    std::abort();
}

} // namespace

void start_limit_watcher(std::shared_ptr<AppState> const& state)
{
    auto started = run_on_stack_thread(thread_stack_bytes, [state] { limit_watcher_loop(state); }, Join::No);
    if (!started.ok())
        thread_start_failed("limit watcher", started.error());
}

void start_bridge(BridgeListener listener, std::shared_ptr<AppState> const& state)
{
    // The listener's socket moves into a server held by a shared pointer, which the thread's
    // lambda keeps alive for its accept loop.
    auto server = std::make_shared<BridgeServer>(listener.take());
    auto started = run_on_stack_thread(
        thread_stack_bytes, [server, state] { bridge_accept_loop(server, state); }, Join::No);
    if (!started.ok())
        thread_start_failed("bridge", started.error());
}

void start_selftest_message(SelftestMessage message, std::shared_ptr<AppState> const& state)
{
    auto started = run_on_stack_thread(
        selftest_stack_bytes,
        [message, state]() mutable {
            // This thread starts before setup registers the state with the app, and the message
            // goes out a second later.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            selftest_send_message(state, message.team, message.agent, std::move(message.text));
        },
        Join::No);
    if (!started.ok())
        thread_start_failed("self-test message", started.error());
}

void start_auto_approve(AutoApprove settings, std::shared_ptr<AppState> const& state)
{
    auto started = run_on_stack_thread(
        selftest_stack_bytes,
        [settings, state] { auto_approve_loop(state, settings.decision, settings.wait_ms); },
        Join::No);
    if (!started.ok())
        thread_start_failed("auto-approver", started.error());
}

void start_selftest_ops(std::string path, std::shared_ptr<AppState> const& state)
{
    auto started = run_on_stack_thread(selftest_stack_bytes, [path, state] { selftest_exec(path, state); }, Join::No);
    if (!started.ok())
        thread_start_failed("self-test operations", started.error());
}

} // namespace velmora
