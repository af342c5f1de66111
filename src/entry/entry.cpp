/*
 * Picks the process's mode from its arguments: the crew server on standard input and output when
 * "--mcp-bridge" is among them, else the desktop module.
 */
#include "entry/entry.h"

#include "entry/desktop_module.h"
#include "mcp_stdio/mcp_stdio_server.h"

#include <cstring>

namespace velmora {
namespace {

constexpr char crew_server_option[] = "--mcp-bridge";

} // namespace

bool wants_crew_server(std::span<char const* const> arguments)
{
    for (char const* argument : arguments) {
        // Null entries are skipped, and the program path is checked like any other argument.
        if (argument && std::strcmp(argument, crew_server_option) == 0)
            return true;
    }
    return false;
}

void main_entry(std::span<char const* const> arguments)
{
    if (wants_crew_server(arguments)) {
        run_mcp_stdio_server();
        return;
    }
    run_desktop_module();
}

} // namespace velmora
