#pragma once

#include "db/sql/mariadb_tokens.h"

#include <string>
#include <vector>

namespace velmora {

/// One dotted name of a MariaDB text, read from its tokens: `a.b`, `a.b.c`, `a.*`, `a.b(`, with
/// any white space or comment around the dots, so a string or a quoted alias never counts.
struct MariadbQualifiedName {
    std::vector<std::string> parts; // as the server reads them (a quoted one unquoted), "*" for a star
    size_t first { 0 };             // the token index of the first part
    size_t last { 0 };              // the token index of the last part
    bool called { false };          // a "(" follows: a routine of the database the first part names
};

/// Every dotted name of the tokens, in text order. In MariaDB only such a name reaches another
/// database: an unqualified name is the session's database's, a `.name` too. The first part of a
/// two-part name may also be a table or an alias (`t.c`); of a longer one or of a call it can only
/// be a database.
std::vector<MariadbQualifiedName> mariadb_qualified_names(std::vector<MariadbToken> const& tokens);

} // namespace velmora
