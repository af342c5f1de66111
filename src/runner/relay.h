#pragma once

#include "base/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppState;
struct Agent;

/// The first member whose id equals the query, or whose name equals it without case; the query
/// is trimmed and loses its leading "@"s first.
std::optional<Agent> find_member(std::vector<Agent> const& members, std::string_view query);

/// Relays a member's message (the bridge's `/send`): resolves every recipient first ("all",
/// "boss", names, ids, comma-separated), holds the message when its hop count passes the
/// project's limit, otherwise queues it on each recipient and copies the boss as `cc_mode`
/// says; every queue shares the one text. The value is the success text for the member, the
/// error the failure text.
Result<std::string> send_team_message(std::shared_ptr<AppState> const& state, std::string const& team,
    std::string const& sender, std::string_view to, std::string text);

/// Sends a message that the hop limit held back, with the hop count started again at 0 and no
/// copy to the boss; refuses a project id that is not a safe file name.
Status release_held(std::shared_ptr<AppState> const& state, std::string const& team, std::string const& from,
    std::string const& to, std::string const& text);

} // namespace velmora
