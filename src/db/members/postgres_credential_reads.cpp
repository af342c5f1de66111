#include "db/members/postgres_credential_reads.h"

#include "db/sql/postgres_tree_facts.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora {
namespace {

// The catalogues that hold login password verifiers, and those that hold the passwords this
// server uses to log in elsewhere (foreign servers, publishers of subscriptions). A login that
// reads every table (pg_read_all_data) reads them all. The planner's statistics keep the most
// common values and histogram bounds of every analysed column, those catalogues' own included,
// so they show the same verifiers and passwords. Matched as any name of the statement, in any
// schema: a relation, a column or an alias of the project's that bears one is refused too.
constexpr auto postgres_stores = std::to_array<std::string_view>({
    "pg_authid", "pg_shadow", "pg_user_mapping", "pg_user_mappings", "user_mapping_options", "pg_subscription",
    "pg_statistic", "pg_statistic_ext_data", "pg_stats", "pg_stats_ext", "pg_stats_ext_exprs",
});

// Functions that read a whole table, or every table of a schema, named by a value
// ('pg_authid'::regclass, its number, 'pg_catalog'): the value may name any store above.
constexpr auto postgres_table_readers = std::to_array<std::string_view>({
    "table_to_xml", "table_to_xml_and_xmlschema", "schema_to_xml", "schema_to_xml_and_xmlschema",
});

template<size_t N>
bool any_listed(std::array<std::string_view, N> const& list, std::set<std::string> const& names)
{
    return std::any_of(list.begin(), list.end(), [&](std::string_view listed) { return names.contains(std::string(listed)); });
}

} // namespace

bool postgres_tree_reaches_credential_store(PostgresTreeFacts const& facts)
{
    return any_listed(postgres_stores, facts.names) || any_listed(postgres_table_readers, facts.names);
}

} // namespace velmora
