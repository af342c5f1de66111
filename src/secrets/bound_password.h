#pragma once

#include "config/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The text stored for a password saved for one connection: the password together with the
/// connection's kind, host, port, user and database, so that a later connection which only
/// shares the id (one read from a project file, say) never receives it.
std::string bound_password_text(std::string_view password, DbConn const& saved_for);

/// The password a stored text holds: a bound text answers only for a connection with the same
/// kind, host, port, user and database; a text stored before passwords were bound is the
/// password itself and answers for its id.
std::optional<std::string> password_in(std::string stored, DbConn const* asking);

} // namespace velmora
