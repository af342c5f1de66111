/*
 * Builds a handler's context from the app handle and the call, and fetches the registered
 * AppState; without it, it fails with invalid-args text naming `state` and the command.
 */
#include "lib/dispatcher/command_context.h"

#include "lib/app_state.h"

namespace velmora {

CommandContext::CommandContext(desktop::App app, std::string command, Json arguments)
    : m_app(std::move(app))
    , m_args(std::move(command), std::move(arguments))
{
}

Result<std::shared_ptr<AppState>> CommandContext::state() const
{
    if (auto state = m_app.try_state<AppState>())
        return state;
    return make_error("invalid args `state` for command `" + m_args.command() + "`: state not managed");
}

} // namespace velmora
