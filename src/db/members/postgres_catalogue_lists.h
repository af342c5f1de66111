#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

/// Whether members may read the relation `name` of the catalogue schema `schema` (pg_catalog or
/// information_schema): it is on the vetted list of relations that teach a schema and hold no
/// secret, no other session's statements and nothing of the server's files. Exact names, as the
/// server compares them.
bool is_member_catalogue_relation(std::string_view schema, std::string_view name);

/// Every relation of both vetted lists, as (schema, name).
std::vector<std::pair<std::string_view, std::string_view>> member_catalogue_relations();

/// Whether a stock server has a relation of this exact name in information_schema.
bool is_information_schema_relation(std::string_view name);

/// Whether a SHOW of the setting `lowered_name` (ASCII lower case, as the server looks settings
/// up) shows only what any plain role of the server may read.
bool is_member_setting(std::string_view lowered_name);

} // namespace velmora
