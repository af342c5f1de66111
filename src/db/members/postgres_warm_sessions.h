#pragma once

#include "db/call_end.h"
#include "db/db_target.h"
#include "db/members/postgres_catalogue_wire.h"

#include <chrono>
#include <string>

namespace velmora {

/// Answers a member reader's catalogue question on a warm session of `target`'s connection
/// (`PostgresWarmSession`), the answer's line as the reader takes it. The desktop keeps at most
/// `postgres_catalogue_sessions_per_connection` sessions per connection, keyed by everything that
/// shapes one (the kind, host, port, login, database, TLS, password and the members' time limit:
/// a changed saved connection gets sessions of its own), each opened on first need on a thread
/// of its own and closed after `postgres_catalogue_session_idle_limit` unused, at the
/// application's end, or once it broke. A question waits for a free session until `deadline`
/// (or `call`'s end, or the application's), or only until `session_by` where that comes first; a
/// session that broke under the question is replaced once. A session that cannot be had answers the failure, after which the reader asks on its own
/// session. No lock is held while a session talks to its server.
std::string answer_on_warm_catalogue_session(DbTarget const& target, PostgresCatalogueAsked const& asked,
    std::chrono::steady_clock::time_point deadline, CallEnd* call,
    std::chrono::steady_clock::time_point session_by = std::chrono::steady_clock::time_point::max());

/// Closes `target`'s warm sessions, those in use once their question ends: a reader found one
/// whose role or search path no longer match a fresh session's (the owner changed the login's or
/// the database's settings or rights since it opened). The next question opens a new one.
void retire_warm_catalogue_sessions(DbTarget const& target);

/// Shortens the idle while after which warm sessions close, for the life of this object; for tests.
class WarmCatalogueIdleLimitForTests {
public:
    explicit WarmCatalogueIdleLimitForTests(std::chrono::milliseconds limit);
    WarmCatalogueIdleLimitForTests(WarmCatalogueIdleLimitForTests const&) = delete;
    WarmCatalogueIdleLimitForTests& operator=(WarmCatalogueIdleLimitForTests const&) = delete;
    ~WarmCatalogueIdleLimitForTests();
};

} // namespace velmora
