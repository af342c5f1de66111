#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

/// What a check needs from a libpg_query JSON parse tree, read without building the tree.
struct PostgresTreeFacts {
    size_t statements { 0 };
    std::string statement_kind;   // the first statement's node, "SelectStmt", "ExplainStmt", ...
    std::string explained_kind;   // the node of the statement an EXPLAIN explains
    std::string shown_name;       // the setting a SHOW names ("all" for SHOW ALL)
    bool ends_in_semicolon { false }; // the last statement is followed by a ";"
    size_t statement_start { 0 };     // the byte where the last statement starts
    size_t statement_length { 0 };    // its bytes before its ";"; 0 when it runs to the text's end
    bool has_inner_statement { false }; // a statement node below the top other than a SELECT
    bool has_into { false };          // SELECT ... INTO
    bool has_locking { false };       // FOR UPDATE, FOR SHARE, ...
    bool has_analyze_option { false }; // EXPLAIN ANALYZE, in either spelling
    /// The tree holds nothing but a SELECT of constants (`SELECT 1, 'a' AS b`, `VALUES (1)`):
    /// no name, operator, cast, subscript or clause the server could resolve to anything.
    bool only_constants { true };
    bool too_deep { false };          // the walk stopped at the depth bound; the rest is unread
    bool unreadable { false };        // the JSON did not parse; nothing above can be trusted
    std::set<std::string> names;      // every text of the tree outside a constant, lower-cased
};

/// Reads `json`, a tree from `read_postgres_parse_json`. Names are every text the tree holds that
/// is not a constant's value: function, relation, column, alias, type and operator names as the
/// parser read them (quotes and U& escapes resolved), lower-cased so that a check errs towards
/// refusing. A tree nested deeper than `max_depth` JSON levels sets `too_deep`, JSON that does
/// not parse (a name that is no UTF-8) sets `unreadable`.
PostgresTreeFacts postgres_tree_facts(std::string_view json, size_t max_depth);

} // namespace velmora
