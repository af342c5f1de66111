#pragma once

#include "lib/dispatcher/command_context.h"

#include <string_view>

namespace velmora {

enum class RunsOn {
    Call, // inside the call, on the main thread
    Task, // on the framework's task pool; the call is answered when the task ends
};

/// One row of the command table: a page command's name, where it runs and its handler.
struct CommandRoute {
    std::string_view name;
    RunsOn runs_on;
    CommandFunction handler;
};

} // namespace velmora
