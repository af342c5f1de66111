#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Whether an environment entry ("NAME=value", or a bare name) is one of the application's own
/// `VELMORA_*` settings. They steer this process (its data folder, the file that receives the
/// page's address and token, test switches) and are never handed to a child: a member's tools
/// could otherwise find the page host's token through them and answer their own approvals.
bool is_own_variable(std::string_view entry);

/// The names of the application's own variables in this process's environment now.
std::vector<std::string> own_variable_names();

} // namespace velmora
