#pragma once

#include "base/result.h"
#include "db/members/postgres_member_text.h"

#include <optional>
#include <string>

struct pg_conn;

namespace velmora {

/// Decides, on the server's catalogue and the session's search path, whether a member's
/// checked PostgreSQL read can reach anything but PostgreSQL's own vetted built-ins once the
/// server resolves it; one round trip on the member's session, before the statement runs, and
/// none for a statement that calls and names nothing. The tree's check vets names; what a name
/// resolves to is the server's choice among every function or operator of that name in the
/// path, with casts, domains and column notation besides. So the read is no read when
///   - a function it calls or an operator it uses (with `=` where CASE or a join's USING looks
///     it up unnamed) has an object of that name in a schema of the path other than pg_catalog
///     that the server may prefer to the built-in (`area(2)` with an owner's `area(int)`): not
///     hidden by pg_catalog's of the same argument types, and taking types the statement's
///     values may have; or one in pg_catalog made after the server was (an OID from 16384 on);
///   - a field of a column reference or of an expression may be a call in column notation
///     (`o.f` is `f(o)` when `o` has no column `f`) of a function of that name outside
///     pg_catalog, or of pg_catalog's that is not vetted for one argument;
///   - a cast whose function is not the stock server's can apply: an explicit one to a type the
///     statement names, an implicit or assignment one between types its values may have
///     (pg_catalog's, its relations' row and column types, the types it names, and the fields,
///     elements, bases and subtypes of all of them);
///   - a domain among the named types checks its values with a function or operator the stock
///     server does not have.
/// Answers the Thai refusal that names what the read would reach, or nothing for a read that
/// reaches only built-ins.
Result<std::optional<std::string>> postgres_member_resolution_refusal(pg_conn* connection, PostgresMemberText const& read);

} // namespace velmora
