#pragma once

#include "config/records.h"

#include <string>
#include <string_view>

namespace velmora {

/// The bridge credential of one membership: HMAC-SHA256 over "<project id>\n<member id>\n<mark>"
/// keyed with the application's bridge token, in lower-case hexadecimal, `mark` being the
/// membership's own (`Membership`). Each member process receives only its own credential (as
/// VELMORA_TOKEN), so a member cannot speak for another one; the member launch hands it out and
/// the bridge checks it.
std::string member_credential(std::string_view bridge_token, std::string_view team, std::string_view agent,
    std::string_view mark);

/// The credential of member `agent` of project `team` as the configuration holds it now; empty
/// when there is no such member.
std::string current_member_credential(Config const& config, std::string_view bridge_token, std::string_view team,
    std::string_view agent);

/// Whether `presented` is the credential of member `agent` of project `team` in its membership of
/// now, compared in constant time: a member the owner removed, or whose project was removed,
/// speaks for no one, and one added back under the same id is a new membership that the old
/// credential does not reach.
bool member_credential_holds(Config const& config, std::string_view bridge_token, std::string_view team,
    std::string_view agent, std::string_view presented);

} // namespace velmora
