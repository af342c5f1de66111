#pragma once

#include "config/records.h"

namespace velmora {

/// How far the owner opened a saved connection to the project's members.
enum class MemberShare {
    Off,  // hidden from members
    Read, // read-only commands only
    Ask,  // read-only commands freely, anything else once the owner allows it
};

/// The share level of a connection: "read" and "ask" exactly; anything else keeps it hidden.
inline MemberShare member_share(DbConn const& conn)
{
    if (conn.ai == "read")
        return MemberShare::Read;
    if (conn.ai == "ask")
        return MemberShare::Ask;
    return MemberShare::Off;
}

} // namespace velmora
