/*
 * Builds identifiers and table references quoted for each engine. quoted does the shared escaping:
 * it wraps a name in the engine's quote character and doubles that character inside. Only
 * PostgreSQL splits a dotted table name into a schema and a table.
 */
#include "db/sql_names.h"

namespace velmora {
namespace {

std::string quoted(std::string_view name, char quote)
{
    std::string out;
    out.reserve(name.size() + 2);
    out += quote;
    for (char c : name) {
        out += c;
        // Doubling keeps the name one identifier: a"b becomes "a""b".
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

} // namespace

std::string quote_ident(SqlEngine engine, std::string_view name)
{
    return quoted(name, engine == SqlEngine::Mysql ? '`' : '"');
}

std::pair<std::string, std::string> postgres_schema_and_table(std::string_view name)
{
    auto dot = name.find('.');
    if (dot == std::string_view::npos)
        return { "public", std::string(name) };
    // The split is at the first dot, so "a.b.c" gives schema "a" and table "b.c".
    return { std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)) };
}

std::string quote_table_name(SqlEngine engine, std::string_view name)
{
    if (engine == SqlEngine::Postgres && name.find('.') != std::string_view::npos) {
        auto [schema, table] = postgres_schema_and_table(name);
        return quote_ident(engine, schema) + "." + quote_ident(engine, table);
    }
    return quote_ident(engine, name);
}

std::string key_column(SqlEngine engine, std::string_view name)
{
    // Only the exact text "__rowid__" maps to the bare rowid, and no case folding is applied.
    return name == rowid_column ? std::string("rowid") : quote_ident(engine, name);
}

} // namespace velmora
