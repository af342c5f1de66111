#pragma once

#include "db/sql/mariadb_tokens.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {

/// The names in MariaDB's own writing of a statement (the note of EXPLAIN EXTENDED), which
/// writes every table with its database and every column with its table, or in a member's
/// statement: read from its tokens, so a string or a quoted alias never counts as a name.
struct MariadbNoteNames {
    /// First parts that can only be databases: of `db`.`table`.`column` and of `db`.`routine`(.
    std::vector<std::string> databases;
    /// First parts of two-part names, `db`.`table` in a table's place or `alias`.`column` of a
    /// derived table, a common table expression or an alias.
    std::vector<std::string> qualifiers;
    /// The first two parts of every dotted name, as written.
    std::vector<std::pair<std::string, std::string>> pairs;
    /// What follows a first part that is information_schema to the server, as written.
    std::vector<std::string> schema_tables;
    /// Every word and name, as written.
    std::vector<std::string> names;
};

MariadbNoteNames mariadb_note_names(std::vector<MariadbToken> const& tokens);

} // namespace velmora
