#pragma once

#include "base/member_query_limit.h"
#include "base/result.h"
#include "db/call_end.h"
#include "db/db_host.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

/// The longest query result, in characters, that a member receives; longer ones are cut and end
/// in "…".
inline constexpr size_t member_result_max_chars = 30000;

/// Runs a member's command text on a connection (an id or a name) that the member's project
/// shares. Texts that the read-only classifier passes run read-only, unless they reach the
/// server's own credential stores (`reaches_credential_store`); a PostgreSQL text is decided on
/// its parse tree instead and a read runs as the statement written again from that tree
/// (`read_postgres_member_text`), and a text PostgreSQL's grammar refuses reaches no server on
/// either share level. Any other text is refused
/// on a "read" connection and, on an "ask" connection, waits without a time limit for the
/// owner's answer before it runs read-write; when `call` ends meanwhile, the request is
/// withdrawn and nothing runs. Answers the result as compact JSON, cut at
/// `member_result_max_chars`, or the refusal or failure text. Call it off the main thread. The
/// query runs under the members' bounds (`run_member_query`); `call` ends when the member's
/// request does. The project's connections, their passwords and the owner's answers come from
/// `host`.
Result<std::string> member_db_query(DbHost& host, std::string const& team, std::string const& agent,
    std::string_view database, std::string_view query, CallEnd* call = nullptr);

} // namespace velmora
