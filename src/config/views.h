#pragma once

#include "base/json.h"
#include "config/records.h"

#include <string>
#include <vector>

namespace velmora {

// The page's JSON forms of the records: every field under its own name, in declaration order,
// nothing left out or computed.

/// The whole configuration document (`teams`, `mcp_servers`, `settings`).
Json config_to_json(Config const&);

/// A project with its connections and members.
Json team_to_json(Team const&);

/// A member, native fields (`cwd`, `session_id`, `session_account`, `fresh_since`, `isolated`) included.
Json agent_to_json(Agent const&);

/// A database connection (it never holds a password).
Json db_conn_to_json(DbConn const&);

/// An extra MCP server with its environment ordered by name.
Json mcp_server_to_json(McpServer const&);

/// A provider login.
Json account_to_json(Account const&);

/// Appends the compact text of the configuration document, the payload of the `config` event.
void serialize_config(Config const&, std::string& out);

/// Appends the compact JSON array of server objects.
void serialize_mcp_servers(std::vector<McpServer> const&, std::string& out);

} // namespace velmora
