#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

/// Rows as texts, null as none: what an engine's own client library reads, for checking on the
/// server what our commands wrote, without our code on the way.
using TextRows = std::vector<std::vector<std::optional<std::string>>>;

/// A query on a SQLite file through the SQLite library; every cell as its text.
TextRows sqlite_rows(std::filesystem::path const& file, std::string const& sql);

/// A query through libpq on the loopback server of the test run; cells in the text form.
TextRows postgres_rows(uint16_t port, std::string const& user, std::string const& password, std::string const& database,
    std::string const& sql);

/// A query through the MariaDB client library on the loopback server of the test run.
TextRows mariadb_rows(uint16_t port, std::string const& user, std::string const& password, std::string const& database,
    std::string const& sql);

/// Every document of a collection as the MongoDB C driver reads it, in canonical Extended JSON
/// (which names each number's type), in the server's order.
std::vector<std::string> mongo_canonical_documents(uint16_t port, std::string const& database, std::string const& collection);

} // namespace velmora::testing
