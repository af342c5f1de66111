#pragma once

#include "base/member_query_limit.h"
#include "base/result.h"
#include "db/call_end.h"
#include "db/db_host.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

/// The longest query result, in characters, that a member receives; longer ones are cut and end
/// in "…".
inline constexpr size_t member_result_max_chars = 30000;

/// What a member's query is answered: the result, or the refusal or failure text.
using MemberQueryDone = std::function<void(Result<std::string>)>;

/// Runs a member's command text on a connection (an id or a name) that the member's project
/// shares. Texts that the read-only classifier passes run read-only, unless they reach the
/// server's own credential stores (`reaches_credential_store`); a PostgreSQL text is decided on
/// its parse tree instead and a read runs as the statement written again from that tree
/// (`read_postgres_member_text`), and a text PostgreSQL's grammar refuses reaches no server on
/// either share level. Any other text is refused on a "read" connection and, on an "ask"
/// connection, goes to the owner without a time limit and runs read-write once allowed; when
/// `call` ends meanwhile, the request is withdrawn and nothing runs. `done` receives the result
/// as compact JSON, cut at `member_result_max_chars`, or the refusal or failure text, once:
/// before this returns, or, when the owner is asked, on the thread where the host hands on the
/// owner's answer (which runs the write). Nothing waits for the owner meanwhile. Call it off the
/// main thread. The query runs under the members' bounds (`run_member_query`); `call` ends when
/// the member's request does, and must last until `done` has run. The project's connections,
/// their passwords and the owner's answers come from `host`, which is only used before this
/// returns.
void member_db_query(DbHost& host, std::string const& team, std::string const& agent, std::string_view database,
    std::string_view query, CallEnd* call, MemberQueryDone done);

} // namespace velmora
