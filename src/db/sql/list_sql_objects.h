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
    /// The name as members read it in their listing: the catalogue's own spelling, "table" in
    /// PostgreSQL's "public" and "schema.table" elsewhere, never quoted; `name` on other engines.
    Json listed_name;
};

/// {"name", "kind"} in that order.
Json db_object_json(DbObject const& object);

/// The tables and views of the connection, by one fixed catalogue query of its engine
/// (PostgreSQL: the schema "public" first, other schemas' names as "schema.table", each name
/// with a "." or a double quote quoted: see `postgres_table_reference`).
Result<std::vector<DbObject>> list_sql_objects(SqlConnection& connection);

} // namespace velmora
