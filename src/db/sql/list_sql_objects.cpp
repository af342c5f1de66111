#include "db/sql/list_sql_objects.h"

#include "db/sql/run_sql_query.h"
#include "db/sql/sql_names.h"

namespace velmora {
namespace {

char const* catalogue_query(SqlEngine engine)
{
    switch (engine) {
    case SqlEngine::Sqlite:
        return "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' "
               "ORDER BY name";
    case SqlEngine::Mysql:
        return "SELECT table_name, LOWER(table_type) FROM information_schema.tables WHERE table_schema = DATABASE() "
               "ORDER BY table_name";
    case SqlEngine::Postgres:
        // Schema and name come apart; the owner's reference that names both is made below. The
        // members' name is the server's own quoting (quote_ident also quotes its keywords).
        return "SELECT table_schema, table_name, LOWER(table_type), CASE WHEN table_schema = 'public' THEN "
               "quote_ident(table_name) ELSE quote_ident(table_schema) || '.' || quote_ident(table_name) END "
               "FROM information_schema.tables WHERE table_schema NOT IN ('pg_catalog','information_schema') "
               "ORDER BY table_schema <> 'public', table_schema, table_name";
    }
    return "";
}

std::string cell_text_at(std::vector<Json> const& row, size_t index)
{
    return index < row.size() && row[index].is_string() ? row[index].get<std::string>() : std::string();
}

// A PostgreSQL table's reference from its schema and name cells (texts on PostgreSQL).
Json postgres_reference(std::vector<Json> const& row)
{
    return Json(postgres_table_reference(cell_text_at(row, 0), cell_text_at(row, 1)));
}

} // namespace

Json db_object_json(DbObject const& object)
{
    Json out = Json::object();
    out["name"] = object.name;
    out["kind"] = object.kind;
    return out;
}

Result<std::vector<DbObject>> list_sql_objects(SqlConnection& connection)
{
    auto result = TRY(run_sql_query(connection, catalogue_query(connection.engine())));
    std::vector<DbObject> objects;
    objects.reserve(result.rows.size());
    bool postgres = connection.engine() == SqlEngine::Postgres;
    for (auto& row : result.rows) {
        size_t kind_cell = postgres ? 2 : 1;
        // MySQL's "system view" is a view too.
        bool view = row.size() > kind_cell && row[kind_cell].is_string()
            && row[kind_cell].get_ref<std::string const&>().find("view") != std::string::npos;
        if (postgres) {
            objects.push_back({ postgres_reference(row), view ? "view" : "table", Json(cell_text_at(row, 3)) });
            continue;
        }
        Json name = row.empty() ? Json(nullptr) : std::move(row[0]);
        objects.push_back({ name, view ? "view" : "table", name });
    }
    return objects;
}

} // namespace velmora
