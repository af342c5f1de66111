#include "db/members/credential_stores.h"

#include "db/members/mongo_credential_reads.h"
#include "db/members/sql_credential_reads.h"

namespace velmora {

bool reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text)
{
    switch (engine) {
    case DbEngine::Mongodb:
        return mongo_reaches_credential_store(text);
    case DbEngine::Redis:
        return false; // its ACL users are not keys: no read command reaches them
    default:
        return sql_reaches_credential_store(engine, database, text);
    }
}

bool is_credential_store(DbEngine engine, std::string_view database, std::string_view name)
{
    switch (engine) {
    case DbEngine::Mongodb:
        return is_mongo_credential_collection(name);
    case DbEngine::Mysql:
        return is_mysql_credential_table(database, name);
    default:
        // PostgreSQL's stores live in pg_catalog and information_schema, which listings leave out.
        return false;
    }
}

} // namespace velmora
