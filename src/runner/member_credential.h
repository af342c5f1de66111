#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// The bridge credential of one member: HMAC-SHA256 over "<project id>\n<member id>" keyed with
/// the application's bridge token, in lower-case hexadecimal. Each member process receives only
/// its own credential (as VELMORA_TOKEN), so a member cannot speak for another one. The member
/// launch hands it out and the bridge checks it.
std::string member_credential(std::string_view bridge_token, std::string_view team, std::string_view agent);

/// Whether `presented` is the credential of (team, agent), compared in constant time.
bool credential_matches(std::string_view bridge_token, std::string_view team, std::string_view agent,
    std::string_view presented);

} // namespace velmora
