#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// A call that a parse tree makes: of a function (plain, aggregate, window, in FROM or ROWS
/// FROM, or a SQL-standard form the grammar turns into one), of an operator, or of a table
/// sample method.
struct PostgresCall {
    enum class Kind { Function, Operator, SampleMethod };
    Kind kind;
    /// As the parser resolved it: quotes and escapes undone, case kept, schema parts first.
    std::vector<std::string> name;
};

struct PostgresTreeCalls {
    /// The first call, in the tree's order, to anything but a vetted built-in, a name of a
    /// vetted extension's routine (`postgres_vetted_names.h`) or a function name no built-in has
    /// (`postgres_built_in_names.h`), unqualified or under a schema of the owner's; none when
    /// every call is to one. The catalogue decides what the last two reach.
    std::optional<PostgresCall> unvetted;
    /// The first call by a function name no built-in has, which only the catalogue can decide:
    /// the owner's own texts are held to the vetted built-ins without it.
    std::optional<PostgresCall> no_built_in;
    /// The settings that vetted calls read by name (current_setting('TimeZone')), as the server
    /// looks them up: a setting reader is vetted only when its first argument is a string
    /// constant, and whether the reader of the text may see that setting is the caller's to decide.
    std::vector<std::string> settings_read;
    /// The walk read the whole tree (or stopped at an unvetted call); false for a tree deeper
    /// than the bound or JSON that does not parse, whose calls are then not all known.
    bool complete { false };
};

/// Reads `json`, a tree from `read_postgres_parse_json`, without building it, and finds the
/// first call that is not to a vetted built-in, and the settings its setting readers name. A
/// name is a built-in's only unqualified or qualified by pg_catalog, which PostgreSQL searches
/// first for unqualified names; a vetted extension's, unqualified or under any schema but
/// pg_catalog and the reserved pg_ ones.
PostgresTreeCalls postgres_tree_calls(std::string_view json, size_t max_depth);

} // namespace velmora
