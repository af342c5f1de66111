#pragma once

// The bare anchors of the data view's table page: a small program on each engine's client
// library that connects, reads the table's columns from the catalogue, one page of rows and the
// count on a read-only session, writes the page's JSON by hand and closes.
// {"columns":[{"name","type","pk"}],"rows":[...],"total","editable","offset","limit"}, for a
// table with a primary key, ordered by `order`, from offset 0.

#include <cstdint>
#include <string>

namespace velmora::bench {

struct BarePageRequest {
    std::string table;
    std::string order;
    uint64_t limit;
};

/// libsqlite3 on the file opened read-only.
std::string bare_sqlite_page(std::string const& path, BarePageRequest const& request);

/// libmariadb over TCP with `SET SESSION TRANSACTION READ ONLY`.
std::string bare_mariadb_page(uint16_t port, std::string const& user, std::string const& password,
    std::string const& database, BarePageRequest const& request);

/// libpq, the three statements in one `BEGIN READ ONLY` transaction.
std::string bare_postgres_page(uint16_t port, std::string const& user, BarePageRequest const& request);

} // namespace velmora::bench
