#include "db/members/sqlite_member_authorizer.h"

#include <algorithm>
#include <array>
#include <sqlite3.h>
#include <string_view>

namespace velmora {
namespace {

// Pragmas whose one argument, if any, names a table or an index to report on.
constexpr std::array<std::string_view, 7> pragmas_about_an_object {
    "table_info", "table_xinfo", "table_list", "index_list", "index_info", "index_xinfo", "foreign_key_list",
};

// Pragmas that report as long as they are given no value.
constexpr std::array<std::string_view, 14> reporting_pragmas {
    "database_list", "collation_list", "function_list", "module_list", "pragma_list", "compile_options",
    "user_version", "schema_version", "application_id", "encoding", "page_size", "page_count", "freelist_count",
    "data_version",
};

template<size_t N>
bool listed(std::array<std::string_view, N> const& list, char const* name)
{
    // SQLite hands the pragma's name over as it was typed.
    return name && std::any_of(list.begin(), list.end(), [&](std::string_view each) {
        return sqlite3_strnicmp(each.data(), name, static_cast<int>(each.size()) + 1) == 0;
    });
}

bool pragma_reads(char const* name, char const* argument)
{
    if (listed(pragmas_about_an_object, name))
        return true;
    return argument == nullptr && listed(reporting_pragmas, name);
}

int member_authorizer(void*, int action, char const* first, char const* second, char const*, char const*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // The function's name is the second argument.
        return std::string_view(second ? second : "") == "load_extension" ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_UPDATE:
        // SQLite asks this for the schema table itself while it sets up a table-valued pragma;
        // the file is open read-only and the schema is not writable, so nothing changes there.
        return std::string_view(first ? first : "") == "sqlite_master" ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        return pragma_reads(first, second) ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

} // namespace

Status allow_only_reads(sqlite3* database)
{
    if (sqlite3_set_authorizer(database, member_authorizer, nullptr) != SQLITE_OK)
        return make_error(sqlite3_errmsg(database));
    return Ok {};
}

} // namespace velmora
