#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/sql/sql_connection.h"

#include <string>
#include <vector>

namespace velmora {

/// One table, view or collection of a connection.
struct DbObject {
    Json name; // the reference that names the object alone (a text on every engine in practice)
    std::string kind; // "table", "view" or "collection"
    /// The name as members read it in their listing and write it in a query. On PostgreSQL
    /// "table" in the schema "public" and "schema.table" elsewhere, each part double-quoted
    /// where the server would not read it bare (capitals, a ".", a keyword: `public."s.t"` is
    /// listed as "s.t" with its quotes, the table t of the schema s as s.t); `name` on other
    /// engines.
    Json listed_name;
};

/// {"name", "kind"} in that order.
Json db_object_json(DbObject const& object);

/// The tables and views of the connection, by one fixed catalogue query of its engine
/// (PostgreSQL: the schema "public" first, other schemas' names as "schema.table", each name
/// with a "." or a double quote quoted: see `postgres_table_reference`).
Result<std::vector<DbObject>> list_sql_objects(SqlConnection& connection);

} // namespace velmora
