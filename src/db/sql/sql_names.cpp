#include "db/sql/sql_names.h"

#include <optional>
#include <vector>

namespace velmora {
namespace {

std::string quoted(std::string_view name, char quote)
{
    std::string out;
    out.reserve(name.size() + 2);
    out += quote;
    for (char c : name) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

bool needs_quotes(std::string_view part)
{
    return part.find_first_of(".\"") != std::string_view::npos;
}

// One part of a reference at `at`: a quoted name (inner quotes doubled) or a bare run up to the
// next "."; none when the text there is neither.
std::optional<std::string> read_part(std::string_view text, size_t& at)
{
    std::string part;
    if (at < text.size() && text[at] == '"') {
        for (size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] != '"') {
                part += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                part += '"';
                ++i;
            } else {
                at = i + 1;
                return part;
            }
        }
        return std::nullopt;
    }
    size_t end = text.find_first_of(".\"", at);
    end = end == std::string_view::npos ? text.size() : end;
    if (end == at || (end < text.size() && text[end] == '"'))
        return std::nullopt;
    part = text.substr(at, end - at);
    at = end;
    return part;
}

// The reference read part by part: one part is a public table, two are schema and table.
std::optional<PostgresTableName> read_quoted_reference(std::string_view text)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() < 2) {
        auto part = read_part(text, at);
        if (!part)
            return std::nullopt;
        parts.push_back(std::move(*part));
        if (at == text.size())
            break;
        if (text[at] != '.')
            return std::nullopt;
        ++at;
    }
    if (at != text.size())
        return std::nullopt;
    if (parts.size() == 1)
        return PostgresTableName { "public", std::move(parts[0]) };
    return PostgresTableName { std::move(parts[0]), std::move(parts[1]) };
}

} // namespace

std::string quote_ident(SqlEngine engine, std::string_view name)
{
    return quoted(name, engine == SqlEngine::Mysql ? '`' : '"');
}

PostgresTableName postgres_table_name(std::string_view reference)
{
    if (reference.find('"') != std::string_view::npos) {
        if (auto name = read_quoted_reference(reference))
            return *name;
    }
    auto dot = reference.find('.');
    if (dot == std::string_view::npos)
        return { "public", std::string(reference) };
    return { std::string(reference.substr(0, dot)), std::string(reference.substr(dot + 1)) };
}

std::string postgres_table_reference(std::string_view schema, std::string_view table)
{
    auto part = [](std::string_view name) { return needs_quotes(name) ? quoted(name, '"') : std::string(name); };
    if (schema == "public")
        return part(table);
    return part(schema) + "." + part(table);
}

std::string quote_table_name(SqlEngine engine, std::string_view name)
{
    if (engine != SqlEngine::Postgres)
        return quote_ident(engine, name);
    // Always with its schema: a bare name would be looked up along the session's search path,
    // which may find a table of another schema than the one the columns were read from.
    auto [schema, table] = postgres_table_name(name);
    return quote_ident(engine, schema) + "." + quote_ident(engine, table);
}

} // namespace velmora
