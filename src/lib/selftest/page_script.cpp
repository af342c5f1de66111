/*
 * Builds JavaScript that runs inside the main window's page and sends its value back through the
 * selftest_report command, then polls the report slot until that value arrives. The slot is
 * cleared before the script is evaluated, so a report left over from an earlier run cannot be
 * mistaken for this one.
 */
#include "lib/selftest/page_script.h"

#include "lib/selftest/report_slot.h"

#include <chrono>
#include <limits>
#include <thread>

namespace velmora {

std::string page_call_expression(Json const& cmd, Json const& args)
{
    return std::string("await ") + page_invoke_function + "(" + cmd.dump() + ", " + args.dump()
        + ").catch((e) => 'ERR ' + (typeof e === 'string' ? e : JSON.stringify(e)))";
}

std::string page_report_script(std::string const& expression)
{
    return "(async () => { let v; try { v = await (async () => (" + expression + "))(); } catch (e) { v = 'ERR ' + e; } "
        + page_invoke_function + "('selftest_report', { text: typeof v === 'string' ? v : JSON.stringify(v) }); })()";
}

std::string run_page_expression(desktop::App const& app, std::string const& expression, uint64_t wait_s)
{
    clear_selftest_report();
    auto window = app.window("main");
    if (!window || !window->has_webview())
        return "no window";
    if (auto started = window->evaluate_script(page_report_script(expression)); !started)
        return "eval failed: " + started.error().message;

    // The slot is polled ten times a second. For example, 8 seconds gives 80 polls. A wait large
    // enough to overflow the product is capped at the largest count.
    uint64_t polls = wait_s > std::numeric_limits<uint64_t>::max() / 10 ? std::numeric_limits<uint64_t>::max() : wait_s * 10;
    for (uint64_t poll = 0; poll < polls; ++poll) {
        if (auto report = take_selftest_report())
            return std::move(*report);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "no answer from window";
}

} // namespace velmora
