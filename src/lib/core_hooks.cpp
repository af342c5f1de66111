/*
 * Gathers the command dispatcher, setup hook and exit-time shutdown callback into the framework's
 * hooks.
 */
#include "lib/core_hooks.h"

#include "lib/dispatcher/command_dispatcher.h"
#include "lib/setup.h"
#include "lib/shutdown.h"

namespace velmora {

CoreHooks core_hooks()
{
    return CoreHooks {
        .commands = command_dispatcher,
        .setup = setup_hook,
        .run_events = shutdown_on_exit,
    };
}

} // namespace velmora
