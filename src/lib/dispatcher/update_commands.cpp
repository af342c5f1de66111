#include "lib/dispatcher/update_commands.h"

#include "lib/app_updater.h"
#include "lib/selftest/report_slot.h"

namespace velmora {
namespace {

// The update commands take the application handle, not the shared state.
Result<Json> update_check(CommandContext& context)
{
    return check_for_update_command(context.app());
}

Result<Json> update_install(CommandContext& context)
{
    return install_update_command(context.app());
}

Result<Json> selftest_report(CommandContext& context)
{
    put_selftest_report(TRY(context.args().text("text")));
    return Json(nullptr);
}

// The updater and the self-test report.
constexpr CommandRoute routes[] = {
    { "update_check", RunsOn::Task, update_check },
    { "update_install", RunsOn::Task, update_install },
    { "selftest_report", RunsOn::Call, selftest_report },
};

} // namespace

std::span<CommandRoute const> update_command_routes()
{
    return routes;
}

} // namespace velmora
