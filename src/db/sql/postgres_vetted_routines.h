#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora {

// The routines a member's read may reach, by what the server resolved rather than by the name
// written: the built-ins of pg_catalog and the functions and operators of the contrib extensions
// that pass the rule written in scripts/db/postgres-vetted-functions.py, which generates the lists
// (postgres_vetted_routines.cpp) from a stock PostgreSQL 15 server's catalogue.
//
// A routine is identified by its extension (empty for a built-in of pg_catalog) and a signature:
//   - function, aggregate or window function: `proname(t1,t2,...)`, each `ti` the pg_type.typname
//     of an input argument in proargtypes order (a VARIADIC argument as its array type), no
//     spaces, `proname()` for none;
//   - operator: `oprname(left,right)`, the typname of each side, `NONE` for a missing side.
// An extension's routines are named by the extension, never by schema or OID, which differ per
// database.

enum class PostgresRoutineKind { function, operator_ }; // function covers aggregates and window functions

/// Whether the routine the server resolved is vetted for a member's read: `extension` empty for a
/// built-in of pg_catalog, else the extension's name; `signature` as described above.
bool is_vetted_postgres_routine(PostgresRoutineKind kind, std::string_view extension, std::string_view signature);

/// A routine of an extension on the lists.
struct VettedExtensionRoutine {
    std::string_view extension;
    std::string_view signature;
};

/// The lists themselves, sorted, for the tests that hold them against a server.
std::span<std::string_view const> vetted_postgres_built_in_functions();
std::span<std::string_view const> vetted_postgres_built_in_operators();
std::span<VettedExtensionRoutine const> vetted_postgres_extension_functions();
std::span<VettedExtensionRoutine const> vetted_postgres_extension_operators();

/// What a function of a vetted extension runs as the extension's script made it (its stock form):
/// `language:library:symbol` for compiled code, `language::md5 of the body` otherwise, with `:+`
/// for one that is SECURITY DEFINER, has settings of its own or a body fixed at creation. None
/// for a function the script did not make.
std::optional<std::string_view> stock_postgres_extension_function(std::string_view extension, std::string_view signature);

struct StockExtensionFunction {
    std::string_view extension;
    std::string_view signature;
    std::string_view identity;
};

/// The stock forms themselves, sorted by extension and signature, for the tests.
std::span<StockExtensionFunction const> stock_postgres_extension_functions();

/// The extensions whose routines the script read, each on the lists or not (dblink is read and
/// none of its routines is listed): the tests create them all.
std::span<std::string_view const> vetted_postgres_read_extensions();

} // namespace velmora
