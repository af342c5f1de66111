#pragma once

#include "base/result.h"
#include "db/members/postgres_member_text.h"

#include <optional>
#include <string>

struct pg_conn;

namespace velmora {

/// Decides a member's checked PostgreSQL read on what the server itself resolved for it, asked on
/// the member's session before the read runs (`postgres_resolved_routines`): every function,
/// aggregate and operator the server picked must be vetted (`is_vetted_postgres_routine`: a
/// built-in by its signature, or a vetted extension's), and so must the routines that the
/// statement's domains check their values with and, where a vetted routine converts a value by
/// its type while it runs (`postgres_routine_conversion`), the casts and domain checks that
/// conversion can reach. Anything else, the owner's own, makes the text no read: answers the
/// Thai refusal that names it, or nothing for a read that reaches only vetted routines. No round
/// trip for a read the server can resolve nothing in; where the server cannot make the view it
/// asks with (a hot standby, a login without the TEMPORARY right), the check of the text's names
/// alone has decided and the read runs, in its read-only transaction. Where an event trigger of
/// the owner's would run as that view is made, the read is no read either.
Result<std::optional<std::string>> postgres_member_resolution_refusal(pg_conn* connection, PostgresMemberText const& read);

} // namespace velmora
