#include "db/members/mariadb_catalogue.h"

#include "base/unicode_case.h"
#include "db/members/mariadb_member_databases.h"
#include "db/members/member_sql_read.h"
#include "db/sql/db_error_text.h"

#include <memory>
#include <mysql.h>

namespace velmora {
namespace {

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultSet = std::unique_ptr<MYSQL_RES, ResultFree>;

} // namespace

MariadbCatalogue::MariadbCatalogue(st_mysql* mysql, std::string_view database)
    : m_mysql(mysql)
    , m_database(database)
{
}

Result<std::vector<std::vector<std::string>>> MariadbCatalogue::rows(std::string const& question)
{
    if (mysql_real_query(m_mysql, question.data(), question.size()) != 0)
        return mysql_member_read_failure(m_mysql, make_error(db_error_text(m_mysql))).release_error();
    ResultSet result(mysql_use_result(m_mysql));
    if (!result)
        return make_error(db_error_text(m_mysql));
    std::vector<std::vector<std::string>> rows;
    unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        auto* lengths = mysql_fetch_lengths(result.get());
        auto& cells = rows.emplace_back();
        for (unsigned column = 0; column < columns; ++column)
            cells.emplace_back(row[column] ? std::string(row[column], lengths[column]) : std::string());
    }
    if (mysql_errno(m_mysql) != 0)
        return mysql_member_read_failure(m_mysql, make_error(db_error_text(m_mysql))).release_error();
    return rows;
}

Result<MariadbCatalogue::ServerDatabases const*> MariadbCatalogue::databases()
{
    if (!m_databases) {
        auto listed_rows = TRY(rows("SELECT SCHEMA_NAME, @@lower_case_table_names FROM information_schema.SCHEMATA"));
        ServerDatabases listed;
        for (auto& row : listed_rows) {
            listed.folds_case = row.at(1) != "0";
            listed.names.push_back(std::move(row.at(0)));
        }
        m_databases = std::move(listed);
    }
    return &*m_databases;
}

// Where the server folds case, any case mapping that makes two names one counts.
bool MariadbCatalogue::same_database(ServerDatabases const& listed, std::string_view first, std::string_view second)
{
    if (first == second)
        return true;
    if (!listed.folds_case)
        return false;
    return to_lower_unicode(first) == to_lower_unicode(second)
        || to_lower_unicode(to_upper_unicode(first)) == to_lower_unicode(to_upper_unicode(second));
}

Result<bool> MariadbCatalogue::is_own(std::string_view name)
{
    if (name == m_database)
        return true;
    if (m_database.empty() || mariadb_server_schema(name))
        return false;
    auto const* listed = TRY(databases());
    return listed->folds_case && same_database(*listed, name, m_database);
}

Result<std::optional<std::string>> MariadbCatalogue::other_database(std::string_view name)
{
    auto const* listed = TRY(databases());
    for (auto const& database : listed->names) {
        if (same_database(*listed, database, name) && !same_database(*listed, database, m_database))
            return std::optional(database);
    }
    return std::optional<std::string>();
}

} // namespace velmora
