#pragma once

#include "db/sql/mariadb_name_places.h"
#include "db/sql/mariadb_tokens.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The server's own schema (mysql, performance_schema, sys, information_schema) that `name` is
/// to the server, which compares these names without case and by its own case mapping ("ı" is
/// "I" to it): a name that any case mapping makes one of them is one.
std::optional<std::string_view> mariadb_server_schema(std::string_view name);

/// The Thai refusal of a member's read that reaches the database `name` through a connection to
/// `database` (none: the connection chose no database, and shares none).
std::string mariadb_other_database_text(std::string_view database, std::string_view name);

/// Where the statement a member's read runs starts in its tokens (the text written anew, no
/// comments): the read itself, or what follows the options of the member's own EXPLAIN or
/// DESCRIBE. None for SHOW, and DESCRIBE (DESC, EXPLAIN) of a table, which show shapes and whose
/// databases are read by `mariadb_other_database_refusal`.
std::optional<size_t> mariadb_statement_start(std::vector<MariadbToken> const& tokens);

/// For SHOW and DESCRIBE of a table, whether they name a database other than `database`,
/// read by their own small grammar as the server reads it: a table as `name`, `db.name` or
/// `.name` (the connection's own database); SHOW COLUMNS, FIELDS, INDEX, INDEXES and KEYS
/// FROM or IN a table and then FROM or IN a database, which the server reads in place of the
/// table's own;
/// SHOW [FULL] TABLES and SHOW TABLE STATUS FROM or IN a database; SHOW CREATE TABLE, VIEW,
/// SEQUENCE of a table and TRIGGER, PROCEDURE, FUNCTION of `[db.]name`; SHOW CREATE DATABASE
/// of the connection's own only; SHOW CREATE EVENT of `[db.]name`; SHOW TRIGGERS and SHOW EVENTS
/// FROM or IN a database; SHOW FUNCTION and PROCEDURE STATUS only with a WHERE one of whose
/// top-level AND terms is `Db = 'database'` or `Db = DATABASE()` (they list every database's
/// routines; the server compares that Db byte for byte); DESCRIBE of a table. The one allowed is `database`, byte for
/// byte (the server may compare names by case, so a name of other case may be another
/// database); the server's own schemas are left to their own check. A form spelled otherwise
/// than this grammar reads is refused, and so is a SHOW's WHERE that holds a query. A refusal
/// is a Thai text naming the database reached.
std::optional<std::string> mariadb_other_database_refusal(std::string_view database,
    std::vector<MariadbToken> const& tokens);

/// What a SHOW, or a DESCRIBE of a table, shows of the connection's database beyond what the
/// catalogue lists of every object alike.
struct MariadbShowSubject {
    enum class Form {
        Names,         // names and shapes, or the database's own definitions of routines, triggers
                       // and events (SHOW TABLES, TRIGGERS, EVENTS, CREATE FUNCTION, FUNCTION
                       // STATUS kept to the database, ...)
        Listing,       // a table's or view's columns or indexes: SHOW COLUMNS, FIELDS, INDEX, KEYS,
                       // DESCRIBE, EXPLAIN of a table
        Definition,    // SHOW CREATE TABLE, VIEW or SEQUENCE
        TableStatus,   // SHOW TABLE STATUS: each table's counts and sizes
    };
    Form form { Form::Names };
    std::optional<MariadbPlacedName> table; // the table of a listing or a definition, its database
                                            // first where one is written before or after it
};

/// The subject of a SHOW or a DESCRIBE of a table (where `mariadb_statement_start` gives none),
/// read by the grammar of `mariadb_other_database_refusal`, which decides its databases.
MariadbShowSubject mariadb_show_subject(std::string_view database, std::vector<MariadbToken> const& tokens);

} // namespace velmora
