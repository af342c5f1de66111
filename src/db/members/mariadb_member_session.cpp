/*
 * Prepares a member's session so the server tokenizes text the way the check does.
 * `read_member_text_as_checked` reads the session's sql_mode and splits it at commas. It drops
 * every flag on `text_reading_modes` and keeps the rest in order. It then sets the client
 * character set and the trimmed mode in one statement.
 */
#include "db/members/mariadb_member_session.h"

#include "base/name_list.h"
#include "db/sql/db_error_text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mysql.h>
#include <string>
#include <string_view>

namespace velmora {
namespace {

constexpr auto text_reading_modes = std::to_array<std::string_view>({
    "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES", "IGNORE_SPACE", "ANSI", "ORACLE", "MSSQL", "DB2", "POSTGRESQL", "MAXDB",
    "MYSQL323", "MYSQL40",
});

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

// Any nonzero return from `mysql_real_query` becomes an error carrying the server's text.
Status run(MYSQL* mysql, std::string_view statement)
{
    if (mysql_real_query(mysql, statement.data(), statement.size()) != 0)
        return make_error(db_error_text(mysql));
    return Ok {};
}

Result<std::string> session_sql_mode(MYSQL* mysql)
{
    TRY(run(mysql, "SELECT @@SESSION.sql_mode"));
    std::unique_ptr<MYSQL_RES, ResultFree> result(mysql_store_result(mysql));
    // No result set, or no row, leaves `row` null and is reported as an error.
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (!row || !row[0])
        return make_error(db_error_text(mysql));
    // The length comes from `mysql_fetch_lengths`, not from a terminating zero.
    return std::string(row[0], mysql_fetch_lengths(result.get())[0]);
}

bool is_flag_name(std::string_view flag)
{
    return !flag.empty() && std::all_of(flag.begin(), flag.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

} // namespace

Status read_member_text_as_checked(st_mysql* mysql)
{
    std::string owners = TRY(session_sql_mode(mysql));
    std::string kept;
    std::string_view rest = owners;
    // An empty sql_mode skips the loop and sets ''. For example,
    // "STRICT_TRANS_TABLES,ANSI_QUOTES,NO_ZERO_DATE" keeps "STRICT_TRANS_TABLES,NO_ZERO_DATE".
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view flag = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // An empty flag (from ",,") or one with a quote or lowercase letter stops here. It never
        // reaches the quoted SET text.
        if (!is_flag_name(flag))
            return make_error("อ่าน sql_mode ของเซิร์ฟเวอร์ไม่ออก: " + owners);
        if (holds_name(text_reading_modes, flag))
            continue;
        kept += (kept.empty() ? "" : ",") + std::string(flag);
    }
    return run(mysql, "SET NAMES utf8mb4, SESSION sql_mode = '" + kept + "'");
}

} // namespace velmora
