#pragma once

#include "db/sql/mariadb_tokens.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// How a member's MariaDB text is taken.
struct MariadbMemberReading {
    bool reaches_credentials { false }; // names the server's accounts and passwords
    bool is_read { false };
    std::string statement; // what runs: the text written anew for a read, else the member's own
    std::optional<std::string> refusal; // why a text the classifier takes for a read is none
};

/// Decides a member's MariaDB text on a connection to `database`: first the read-only classifier
/// (`is_read_only_command`) on the member's text, whose no read comes back with no refusal of its
/// own; then, on the tokens of the text written anew (`mariadb_member_text`), by the lists of
/// `mariadb_read_refusal`. Which databases a read reaches through its names and the owner's
/// views and tables, and what of information_schema it shows, is decided next in the member reader on the
/// text and the server's catalogue (`mariadb_catalogue_check.h`), before the server runs any of it.
MariadbMemberReading mariadb_member_reading(std::string_view database, std::string_view query);

/// Why a read, cut into `tokens` (a text without comments), is none by lists of what a read may
/// do: a read-only command that calls only the built-in functions that compute
/// (`mariadb_builtin_functions.h`, unqualified: `db.f(` is a stored routine whatever its name),
/// reads no relation of the server's own schemas (mysql, performance_schema, sys; of
/// information_schema only the tables that describe the data), no system variable off a short
/// list, runs only the SHOW forms that describe the data, locks nothing, and, for SHOW and
/// DESCRIBE of a table, names no database but the connection's own
/// (`mariadb_member_databases.h`). On a connection whose own database is one of the server's
/// schemas no text is a read. None: it passes.
std::optional<std::string> mariadb_read_refusal(std::string_view database, std::vector<MariadbToken> const& tokens);

} // namespace velmora
