#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The header field in which the crew server shows the bridge the member's credential beside
/// its body's, so that the bridge knows a member's request from its head, before the body.
inline constexpr std::string_view member_credential_field = "X-Velmora-Member";

/// A member as the field names it: its project, its id and the credential it presents.
struct MemberCredentialField {
    std::string team;
    std::string agent;
    std::string credential;
};

/// The field's value: the credential, the project id and the member id, each in hexadecimal
/// (whatever bytes they hold travel in a header as they are), separated by spaces.
std::string write_member_credential_field(MemberCredentialField const& member);

/// The member a field's value names; none for a value not written as above.
std::optional<MemberCredentialField> read_member_credential_field(std::string_view value);

} // namespace velmora
