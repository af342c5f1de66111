#pragma once

#include "lib/dispatcher/command_context.h"

#include <string_view>

namespace velmora {

enum class RunsOn {
    Call,   // inside the call, on the main thread
    Task,   // on the framework's task pool; the call is answered when the task ends
    Thread, // starts inside the call; a thread of the command's own answers it later
};

/// One row of the command table: a page command's name, where it runs and its handler (for
/// `RunsOn::Thread`, the function that starts it).
struct CommandRoute {
    constexpr CommandRoute(std::string_view name, RunsOn runs_on, CommandFunction handler)
        : name(name)
        , runs_on(runs_on)
        , handler(handler)
    {
    }
    constexpr CommandRoute(std::string_view name, CommandStart start)
        : name(name)
        , runs_on(RunsOn::Thread)
        , start(start)
    {
    }

    std::string_view name;
    RunsOn runs_on;
    CommandFunction handler = nullptr;
    CommandStart start = nullptr;
};

} // namespace velmora
