#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_statements.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace velmora {

/// One row of a catalogue statement's answer: each cell in the server's text form, none for NULL.
using PostgresCatalogueRow = std::vector<std::optional<std::string>>;

/// Runs one of the check's catalogue statements with its parameters and answers its rows: on a
/// connection of this process, or through the desktop's warm session for the connection. The
/// check itself never holds a connection.
using PostgresCatalogueRunner = std::function<Result<std::vector<PostgresCatalogueRow>>(
    PostgresCatalogueStatement const& statement, std::vector<std::string> const& parameters)>;

/// Every statement the check may run: the closure, the call resolution and the routine
/// description, and the login's rights a member's session is narrowed by. These are the only statements the desktop runs for a member reader
/// (`postgres_catalogue_wire.h`), each prepared once on a warm session.
std::span<PostgresCatalogueStatement const> postgres_catalogue_statements();

/// The statement of that name; none when no statement has it.
PostgresCatalogueStatement const* postgres_catalogue_statement_named(std::string_view name);

/// Runs the statements unnamed on `connection` (a member's own narrowed session, a test's, a
/// benchmark's), each parsed and planned anew.
PostgresCatalogueRunner postgres_catalogue_runner_on(pg_conn* connection);

} // namespace velmora
