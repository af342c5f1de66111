/*
 * Turns configuration records into Json by walking each record's field table in `record_schema.h`.
 * The record overload sets one key per listed field, in table order. It converts each value with
 * the overload for that member's type, recursing into vectors and nested records. Fields missing
 * from a table, such as a member's `membership`, are never written. The public functions wrap the
 * template, and the two serialisers append the compact text.
 */
#include "config/views.h"

#include "config/json_output.h"
#include "config/record_schema.h"

#include <map>
#include <tuple>

namespace velmora {
namespace {

Json to_json(std::string const& text)
{
    return text;
}

Json to_json(DbKind const& kind)
{
    // The saved text is written, not the engine, so a kind this version cannot use is written back
    // unchanged.
    return kind.text();
}

Json to_json(bool flag)
{
    return flag;
}

// Each unsigned width has its own overload, so `port`, `max_hops` and `fresh_since` become Json
// numbers without an ambiguous conversion.
Json to_json(uint16_t number)
{
    return number;
}

Json to_json(uint32_t number)
{
    return number;
}

Json to_json(uint64_t number)
{
    return number;
}

Json to_json(Provider provider)
{
    return provider_name(provider);
}

// std::map orders its keys byte-wise (char_traits compares as unsigned char), which is the
// order the environment is written in.
Json to_json(std::map<std::string, std::string> const& map)
{
    Json object = Json::object();
    for (auto const& [key, value] : map)
        object[key] = value;
    return object;
}

// Declared ahead so that the vector overload below can find it for lists of records, such as a
// team's `agents` or `dbs`.
template<schema::IsRecord Record>
Json to_json(Record const& record);

template<typename Element>
Json to_json(std::vector<Element> const& list)
{
    Json array = Json::array();
    for (auto const& element : list)
        array.push_back(to_json(element));
    return array;
}

template<schema::IsRecord Record>
Json to_json(Record const& record)
{
    Json object = Json::object();
    // Each field's value is read through its member pointer and converted. `accepts` is not
    // consulted when writing, so a colour is written exactly as it is held.
    std::apply([&](auto const&... field) { ((object[std::string(field.key)] = to_json(record.*(field.member))), ...); },
        schema::Schema<Record>::fields);
    return object;
}


} // namespace

Json config_to_json(Config const& config)
{
    return to_json(config);
}

Json team_to_json(Team const& team)
{
    return to_json(team);
}

Json agent_to_json(Agent const& agent)
{
    return to_json(agent);
}

Json db_conn_to_json(DbConn const& connection)
{
    return to_json(connection);
}

Json mcp_server_to_json(McpServer const& server)
{
    return to_json(server);
}

Json account_to_json(Account const& account)
{
    return to_json(account);
}

void serialize_config(Config const& config, std::string& out)
{
    // Everything, including the native-only fields of each member, goes into the page's payload.
    append_compact_json_text(config_to_json(config), out);
}

void serialize_mcp_servers(std::vector<McpServer> const& servers, std::string& out)
{
    append_compact_json_text(to_json(servers), out);
}

} // namespace velmora
