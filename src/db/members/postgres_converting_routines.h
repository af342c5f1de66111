#pragma once

#include "db/sql/postgres_vetted_routines.h"

#include <optional>
#include <string_view>

namespace velmora {

/// What a vetted routine converts its argument by while it runs, looked up by the value's type
/// rather than chosen by the server when it reads the statement: so what it reaches is not
/// among what the server resolved, and is decided on the types the statement holds.
enum class PostgresConversion {
    Text,   // casts the value to text (`'a' || x`, quote_literal(x)): a cast to text applies
    Json,   // writes the value as JSON: a cast to json (or jsonb) of a type made later applies
    Record, // reads values into a row's columns: the checks of the domains among them run
};

/// The conversion the routine makes at run time, for the few routines that make one; nothing for
/// every other. `extension` and `signature` as for `is_vetted_postgres_routine`.
std::optional<PostgresConversion> postgres_routine_conversion(PostgresRoutineKind kind, std::string_view extension,
    std::string_view signature);

} // namespace velmora
