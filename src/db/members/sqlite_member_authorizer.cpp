#include "db/members/sqlite_member_authorizer.h"

#include "db/members/sqlite_member_functions.h"

#include <algorithm>
#include <array>
#include <memory>
#include <sqlite3.h>
#include <string_view>
#include <utility>
#include <vector>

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

// Pragmas that check the file and report the faults they find, changing nothing; their one
// argument, if any, names the table to check or bounds the number of faults reported. They
// read every page of the file, within the member's memory budget and time limit: SQLite's walk
// over the pages asks no progress handler but stops when the connection is interrupted, which
// the member's time limit does (`SqlQueryWatch`).
constexpr std::array<std::string_view, 3> checking_pragmas {
    "integrity_check", "quick_check", "foreign_key_check",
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
    if (listed(pragmas_about_an_object, name) || listed(checking_pragmas, name))
        return true;
    return argument == nullptr && listed(reporting_pragmas, name);
}

// The modules this process's library has. A built-in table is a module read by its own name,
// and SQLite reports its read as the read of a table of that name; any other name is a table of
// the file (or of the empty temporary schema a member cannot write to).
std::vector<std::string> const& library_modules()
{
    static std::vector<std::string> const modules = [] {
        std::vector<std::string> names;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database(raw, sqlite3_close);
        sqlite3_stmt* statement = nullptr;
        if (database && sqlite3_prepare_v2(raw, "PRAGMA module_list", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return names;
    }();
    return modules;
}

bool reads_the_file(char const* table)
{
    if (!table)
        return false;
    bool is_module = std::any_of(library_modules().begin(), library_modules().end(),
        [&](std::string const& module) { return sqlite3_stricmp(module.c_str(), table) == 0; });
    return !is_module || is_member_sqlite_table(table);
}

// What the authorizer refused first since it was last taken, on this thread. SQLite tells the
// caller only "not authorized"; a statement is prepared on the thread that runs it, so the
// thread is where the authorizer can leave the name for the caller to find.
thread_local std::optional<std::string> refusal;

int refuse(std::string_view what, char const* name, std::string_view why)
{
    // No exception may leave for SQLite: without the text, the refusal still stands.
    try {
        if (!refusal)
            refusal = std::string(what) + (name ? name : "") + std::string(why);
    } catch (...) {
    }
    return SQLITE_DENY;
}

int member_authorizer(void*, int action, char const* first, char const* second, char const*, char const*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        // The table's name is the first argument; a read of no column (count(*)) still asks.
        if (reads_the_file(first))
            return SQLITE_OK;
        return refuse("ตาราง ", first, " เป็นตารางในตัวของ SQLite ที่ไม่ได้อ่านจากข้อมูลในไฟล์ สมาชิกจึงอ่านไม่ได้");
    case SQLITE_FUNCTION:
        // The function's name is the second argument, in lower case whatever the text's spelling.
        if (second && is_member_sqlite_function(second))
            return SQLITE_OK;
        return refuse("ฟังก์ชัน ", second,
            " ไม่อยู่ในรายการฟังก์ชันในตัวของ SQLite ที่สมาชิกเรียกได้"
            " (ฟังก์ชันที่คำนวณจากค่าที่ส่งให้และข้อมูลในไฟล์เท่านั้น) จึงไม่รัน");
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
    // Read before the authorizer runs; without it every built-in table would pass as the file's.
    if (library_modules().empty())
        return make_error("SQLite's list of modules could not be read");
    if (sqlite3_set_authorizer(database, member_authorizer, nullptr) != SQLITE_OK)
        return make_error(sqlite3_errmsg(database));
    return Ok {};
}

std::optional<std::string> take_sqlite_member_refusal()
{
    return std::exchange(refusal, std::nullopt);
}

} // namespace velmora
