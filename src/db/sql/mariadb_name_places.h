#pragma once

#include "db/sql/mariadb_tokens.h"

#include <string>
#include <vector>

namespace velmora {

/// The place MariaDB's grammar gives a name that may reach a table or a routine.
enum class MariadbNamePlace {
    Table,   // a table's place: after FROM, a JOIN or a comma of FROM, inside a join's
             // parentheses or {OJ ...}, after TABLE and NEXT/PREVIOUS VALUE FOR, and the first
             // argument of NEXTVAL, LASTVAL and SETVAL
    Column,  // a column named with its table's database: db.t.c, db.t.*
    Routine, // a call written with a qualifier: db.f(...)
    Unread,  // in a stretch this reading does not follow, where a name may stand for anything
};

/// A name as its place reads it.
struct MariadbPlacedName {
    MariadbNamePlace place;
    std::vector<std::string> parts; // as the server reads them (a quoted one unquoted), "*" for a star
    bool leading_dot { false };     // written `.t`: a table of the session's own database
    bool called { false };          // a "(" follows it
    size_t first { 0 };             // the token index where it starts
    size_t last { 0 };              // the token index of its last part
};

/// The names of a MariaDB statement (`tokens` from `start`: a SELECT, WITH, VALUES or TABLE
/// statement, or the one an EXPLAIN or DESCRIBE shows) that may reach a database's table or
/// routine, read as the server's grammar places them, in text order:
/// - each table in a table's place, unless a common table expression of its name is in scope:
///   the server takes `c` and `.c` for one (ASCII letters compared without case; it folds more),
///   never `db.c`; a WITH's names are in scope for the names after each, a RECURSIVE one's for all
///   of its bodies, and for the rest of the query that holds it;
/// - a column's name of three parts (its first part a database), and a call with a qualifier.
/// A two-part name in an expression is a table or alias and its column, and aliases, columns and
/// calls of built-in names are no tables: none of them is listed. Where the reading meets what
/// it does not follow, every name from there to the end of the enclosing parentheses is listed
/// as Unread, for the caller to take as whatever it could be.
std::vector<MariadbPlacedName> mariadb_placed_names(std::vector<MariadbToken> const& tokens, size_t start);

} // namespace velmora
