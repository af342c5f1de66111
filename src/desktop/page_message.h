#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::desktop {

/// One command as the page sends it: {"id":N,"cmd":name,"args":{...}}.
struct PageCommand {
    uint64_t id { 0 };
    std::string cmd;
    Json args; // null when the page sent none; the core answers other non-objects itself
};

/// Reads a command message from the page; an error names what is wrong with it (English).
Result<PageCommand> parse_page_command(std::string_view text);

} // namespace velmora::desktop
