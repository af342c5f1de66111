#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/members/postgres_member_text.h"

#include <optional>
#include <string>

namespace velmora {

/// Decides a member's checked PostgreSQL read on the catalogue, asked through `run` on a session
/// narrowed as the member's is, before anything of the read reaches the server
/// (`postgres_reached_routines`): every routine the read may run, by the names it calls or
/// through what the relations and types it touches hold, must be vetted (`is_vetted_postgres_routine`: a built-in by its signature, or
/// a vetted extension's). An owner's function a call may pick is as safe as the member's own
/// text when it is plain SQL whose body passes this same check. Anything else makes the text
/// no read: answers the Thai refusal that names it, or nothing for a read that reaches only
/// vetted routines. Nothing is asked for a read that names nothing the catalogue could answer
/// for (a SHOW, a SELECT of constants). The check reads the catalogue only: it writes nothing,
/// takes no transaction id and works alike on a hot standby and for any login.
Result<std::optional<std::string>> postgres_member_catalogue_refusal(PostgresCatalogueRunner const& run,
    PostgresMemberText const& read);

} // namespace velmora
