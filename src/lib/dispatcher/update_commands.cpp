#include "lib/dispatcher/update_commands.h"

#include "lib/dispatcher/not_built.h"

namespace velmora {
namespace {

// The updater and the self-test report.
constexpr CommandRoute routes[] = {
    { "update_check", RunsOn::Task, not_built },
    { "update_install", RunsOn::Task, not_built },
    { "selftest_report", RunsOn::Call, not_built },
};

} // namespace

std::span<CommandRoute const> update_command_routes()
{
    return routes;
}

} // namespace velmora
