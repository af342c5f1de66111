#include "db/members/postgres_credential_reads.h"

#include "db/sql/postgres_tree_facts.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora {
namespace {

// Functions that read a whole table, or every table of a schema, named by a value
// ('pg_authid'::regclass, its number, 'pg_catalog'): the value may name a catalogue that holds
// password verifiers or the passwords kept for other servers, which no relation list sees.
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
    return any_listed(postgres_table_readers, facts.names);
}

} // namespace velmora
