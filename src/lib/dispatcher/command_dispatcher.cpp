#include "lib/dispatcher/command_dispatcher.h"

#include "lib/dispatcher/core_commands.h"
#include "lib/dispatcher/database_commands.h"
#include "lib/dispatcher/runner_commands.h"
#include "lib/dispatcher/update_commands.h"
#include "lib/dispatcher/workspace_commands.h"

#include <array>
#include <cstdio>
#include <exception>
#include <span>

namespace velmora {
namespace {

// The known names are 7 to 20 bytes long; anything else is rejected before any comparison.
constexpr size_t shortest_name = 7;
constexpr size_t longest_name = 20;

using RouteFamily = std::span<CommandRoute const> (*)();
constexpr std::array<RouteFamily, 5> families {
    core_command_routes,
    database_command_routes,
    runner_command_routes,
    workspace_command_routes,
    update_command_routes,
};

CommandRoute const* find_route(std::string_view name)
{
    if (name.size() < shortest_name || name.size() > longest_name)
        return nullptr;
    for (auto family : families) {
        for (auto const& route : family()) {
            if (route.name.size() == name.size() && route.name == name)
                return &route;
        }
    }
    return nullptr;
}

// Runs one handler and answers its call. A handler that throws broke an invariant; the call
// still gets an answer, so the page does not wait for ever, and standard error says why.
void run_route(CommandFunction handler, desktop::App const& app, std::string name, Json args, desktop::Reply const& reply)
{
    try {
        CommandContext context(app, name, std::move(args));
        auto result = handler(context);
        if (result.ok())
            reply.resolve(std::move(result).value());
        else
            reply.reject(result.error().message);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "command %s failed: %s\n", name.c_str(), error.what());
        reply.reject("command " + name + " failed: " + error.what());
    }
}

// Starts a command that answers from its own thread; only a failure to start answers here.
void start_route(CommandStart start, desktop::App const& app, std::string name, Json args, desktop::Reply const& reply)
{
    try {
        CommandContext context(app, name, std::move(args));
        auto started = start(context, reply);
        if (!started.ok())
            reply.reject(started.error().message);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "command %s failed: %s\n", name.c_str(), error.what());
        reply.reject("command " + name + " failed: " + error.what());
    }
}

} // namespace

desktop::CommandOutcome command_dispatcher(desktop::App const& app, desktop::CommandCall& call)
{
    auto const* route = find_route(call.name);
    if (!route)
        return desktop::CommandOutcome::NotHandled;
    if (route->runs_on == RunsOn::Call) {
        run_route(route->handler, app, call.name, std::move(call.args), call.reply);
    } else if (route->runs_on == RunsOn::Thread) {
        start_route(route->start, app, call.name, std::move(call.args), call.reply);
    } else {
        app.spawn_task([handler = route->handler, app, name = call.name, args = std::move(call.args), reply = call.reply]() mutable {
            run_route(handler, app, std::move(name), std::move(args), reply);
        });
    }
    return desktop::CommandOutcome::Handled;
}

std::vector<CommandRoute> all_command_routes()
{
    std::vector<CommandRoute> routes;
    for (auto family : families) {
        auto rows = family();
        routes.insert(routes.end(), rows.begin(), rows.end());
    }
    return routes;
}

} // namespace velmora
