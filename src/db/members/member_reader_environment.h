#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora {

/// The variables of this process's environment that a member reader starts with, in the order
/// they appear here: only those that its client libraries, SQLite and the C library read
/// (the trusted roots of TLS, the time zone, the temporary folder, the locale). Everything
/// else stays behind: the desktop's API keys and tokens, its `VELMORA_*` settings, and the
/// `PG*` settings that would change a member's session behind the saved connection.
std::vector<std::pair<std::string, std::string>> member_reader_environment();

} // namespace velmora
