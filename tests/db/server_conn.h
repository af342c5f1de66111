#pragma once

#include "config/records.h"

#include <cstdint>
#include <string>
#include <utility>

namespace velmora::testing {

/// A saved connection of `kind` to a server on 127.0.0.1, named as its id.
inline DbConn server_conn(std::string id, std::string kind, uint16_t port, std::string database = "", std::string user = "")
{
    DbConn conn;
    conn.id = id;
    conn.name = std::move(id);
    conn.kind = std::move(kind);
    conn.host = "127.0.0.1";
    conn.port = port;
    conn.user = std::move(user);
    conn.database = std::move(database);
    return conn;
}

} // namespace velmora::testing
