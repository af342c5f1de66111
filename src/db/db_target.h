#pragma once

#include "config/records.h"

#include <optional>
#include <string>

namespace velmora {

/// Everything one database operation needs to reach one database. Built anew for every
/// operation (nothing is pooled) and owned by the thread that runs it.
struct DbTarget {
    DbConn conn;                          // copied under the configuration lock
    std::optional<std::string> password;  // absent when none is stored or the store is unreadable
    std::string project_dir;              // base of relative SQLite paths
};

} // namespace velmora
