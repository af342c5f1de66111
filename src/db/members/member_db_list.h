#pragma once

#include "db/call_end.h"
#include "db/db_host.h"

#include <string>
#include <string_view>

namespace velmora {

/// The members' description of the connections their project shares: one section per shared
/// connection with its kind, its share level and what it holds (tables with their columns,
/// MongoDB collections, or a hint for Redis), leaving out the server's own credential stores.
/// PostgreSQL tables are named as a query names them: quoted where the name is not a plain
/// lower-case one, with their schema outside "public". A connection that cannot be reached says
/// so in its own section; the others are still described. The catalogue reads run under the
/// member query time limit and are cancelled on the server when `call` (when given) ends.
/// Contacts the databases: call it off the main thread.
std::string member_db_list(DbHost& host, std::string_view team, CallEnd* call = nullptr);

} // namespace velmora
