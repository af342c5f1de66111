#include "db/list_sql_objects.h"

#include "db/run_sql_query.h"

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
        return "SELECT CASE WHEN table_schema = 'public' THEN table_name ELSE table_schema || '.' || table_name END, "
               "LOWER(table_type) FROM information_schema.tables WHERE table_schema NOT IN "
               "('pg_catalog','information_schema') ORDER BY table_schema <> 'public', table_schema, table_name";
    }
    return "";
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
    for (auto& row : result.rows) {
        Json name = row.empty() ? Json(nullptr) : std::move(row[0]);
        // MySQL's "system view" is a view too.
        bool view = row.size() > 1 && row[1].is_string() && row[1].get_ref<std::string const&>().find("view") != std::string::npos;
        objects.push_back({ std::move(name), view ? "view" : "table" });
    }
    return objects;
}

} // namespace velmora
