#include "db/members/mariadb_catalogue_check.h"

#include "base/unicode_case.h"
#include "db/members/mariadb_member_databases.h"
#include "db/members/mariadb_member_policy.h"
#include "db/members/mariadb_qualified_names.h"
#include "db/members/mariadb_schema_rows.h"
#include "db/members/member_sql_read.h"
#include "db/sql/db_error_text.h"
#include "db/sql/mariadb_tokens.h"

#include <memory>
#include <mysql.h>
#include <set>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

// How far the owner's views are followed: views inside views, and views in all. A read past
// either is refused, since what lies beyond was not looked at.
constexpr size_t view_depth_limit = 16;
constexpr size_t view_count_limit = 256;
// Beyond this many distinct names in a text the views are looked up all at once, not by name.
constexpr size_t names_looked_up_limit = 1024;

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultSet = std::unique_ptr<MYSQL_RES, ResultFree>;

// Every row of a catalogue question, each cell as text (NULL as empty).
Result<std::vector<std::vector<std::string>>> rows_of(MYSQL* mysql, std::string const& question)
{
    if (mysql_real_query(mysql, question.data(), question.size()) != 0)
        return mysql_member_read_failure(mysql, make_error(db_error_text(mysql))).release_error();
    ResultSet result(mysql_use_result(mysql));
    if (!result)
        return make_error(db_error_text(mysql));
    std::vector<std::vector<std::string>> rows;
    unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        auto* lengths = mysql_fetch_lengths(result.get());
        auto& cells = rows.emplace_back();
        for (unsigned column = 0; column < columns; ++column)
            cells.emplace_back(row[column] ? std::string(row[column], lengths[column]) : std::string());
    }
    if (mysql_errno(mysql) != 0)
        return mysql_member_read_failure(mysql, make_error(db_error_text(mysql))).release_error();
    return rows;
}

// A string literal of the member's session (backslash escapes on, no ANSI_QUOTES).
std::string sql_string(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string sql_list(std::set<std::string> const& names)
{
    std::string list;
    for (auto const& name : names)
        list += (list.empty() ? "" : ",") + sql_string(name);
    return list;
}

bool is_name(Tokens const& tokens, size_t index)
{
    return index < tokens.size()
        && (tokens[index].kind == MariadbTokenKind::Word || tokens[index].kind == MariadbTokenKind::Name);
}

bool is_operator(Tokens const& tokens, size_t index, std::string_view mark)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Operator && tokens[index].text == mark;
}

std::string view_text(std::string_view view, std::string_view why)
{
    return "สมาชิกอ่านวิว " + std::string(view) + " ไม่ได้: " + std::string(why);
}

constexpr char unread_definition[] = "ล็อกอินนี้อ่านนิยามของวิวไม่ได้ จึงตรวจไม่ได้ว่าวิวอ่านฐานข้อมูลใด";
constexpr char calls_routine[] = "วิวนี้เรียก routine ที่เจ้าของสร้างไว้ ซึ่งอาจอ่านฐานข้อมูลอื่น";
constexpr char reads_schema[] = "วิวนี้อ่านฐานข้อมูลของเซิร์ฟเวอร์เอง (information_schema, mysql, performance_schema, sys)";
constexpr char views_too_deep[]
    = "สมาชิกอ่านคำสั่งนี้ไม่ได้: วิวที่คำสั่งนี้อ่านซ้อนกันลึกหรือมีมากเกินกว่าที่ตรวจได้ (ลึก 16 ชั้น รวม 256 วิว)";

class CatalogueCheck {
public:
    CatalogueCheck(MYSQL* mysql, std::string_view database)
        : m_mysql(mysql)
        , m_database(database)
    {
    }

    // The refusal of a text's dotted names (`view`: the view whose stored definition the text is,
    // where the server's schemas and qualified routines are refused as well).
    Result<std::optional<std::string>> names_refusal(Tokens const& tokens, std::optional<std::string_view> view)
    {
        for (auto const& name : mariadb_qualified_names(tokens)) {
            auto const& first = name.parts[0];
            if (!TRY(is_own(first))) {
                auto schema = mariadb_server_schema(first);
                if (schema && view)
                    return std::optional(view_text(*view, reads_schema));
                if (schema && schema != "information_schema")
                    return std::optional(mariadb_other_database_text(m_database, first));
                if (!schema) {
                    if (auto other = TRY(other_database(first)))
                        return std::optional(mariadb_other_database_text(m_database, *other));
                }
            }
            if (view && name.called)
                return std::optional(view_text(*view, calls_routine));
        }
        return std::optional<std::string>();
    }

    // Follows the owner's views of the connection's database that the tokens may name.
    Result<std::optional<std::string>> views_refusal(Tokens const& tokens)
    {
        std::set<std::string> seen;
        auto names = TRY(own_names(tokens));
        for (size_t depth = 0; !names.empty(); ++depth) {
            std::set<std::string> next;
            for (auto const& view : TRY(views_named(names))) {
                auto const& [name, definition] = view;
                if (!seen.insert(to_lower_unicode(name)).second)
                    continue;
                if (depth == view_depth_limit || seen.size() > view_count_limit)
                    return std::optional<std::string>(views_too_deep);
                auto body = mariadb_tokens(definition, std::nullopt);
                if (definition.empty() || !body.ok() || quotes_a_name_as_string(*body))
                    return std::optional(view_text(name, unread_definition));
                if (auto refusal = TRY(names_refusal(*body, name)))
                    return refusal;
                // The server writes a stored function of the view's own database unqualified: a
                // view may call what a member's read may, nothing else.
                if (auto refusal = mariadb_read_refusal(m_database, *body))
                    return std::optional(view_text(name, *refusal));
                for (auto& inner : TRY(own_names(*body))) {
                    if (!seen.contains(to_lower_unicode(inner)))
                        next.insert(std::move(inner));
                }
            }
            names = std::move(next);
        }
        return std::optional<std::string>();
    }

    // The columns, as the server lists them, of the information_schema tables named: the
    // fields of each table's empty answer, which the server gives without filling the table.
    Result<MariadbSchemaColumns> schema_columns(std::vector<std::string> const& tables)
    {
        MariadbSchemaColumns columns;
        for (auto const& table : tables) {
            std::string question = "SELECT * FROM information_schema." + to_upper_unicode(table) + " LIMIT 0";
            if (mysql_real_query(m_mysql, question.data(), question.size()) != 0)
                return mysql_member_read_failure(m_mysql, make_error(db_error_text(m_mysql))).release_error();
            ResultSet result(mysql_store_result(m_mysql));
            if (!result)
                return make_error(db_error_text(m_mysql));
            auto& listed = columns[table];
            MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
            for (unsigned column = 0; column < mysql_num_fields(result.get()); ++column)
                listed.emplace_back(fields[column].name, fields[column].name_length);
        }
        return columns;
    }

private:
    struct ServerDatabases {
        std::vector<std::string> names;
        bool folds_case { false }; // lower_case_table_names is 1 or 2: names compare without case
    };

    Result<ServerDatabases const*> databases()
    {
        if (!m_databases) {
            auto rows = TRY(rows_of(m_mysql, "SELECT SCHEMA_NAME, @@lower_case_table_names FROM information_schema.SCHEMATA"));
            ServerDatabases listed;
            for (auto& row : rows) {
                listed.folds_case = row.at(1) != "0";
                listed.names.push_back(std::move(row.at(0)));
            }
            m_databases = std::move(listed);
        }
        return &*m_databases;
    }

    // Whether the server takes `first` and `second` for one database's name. Where it folds case,
    // any case mapping that makes them one counts.
    static bool same_database(ServerDatabases const& listed, std::string_view first, std::string_view second)
    {
        if (first == second)
            return true;
        if (!listed.folds_case)
            return false;
        return to_lower_unicode(first) == to_lower_unicode(second)
            || to_lower_unicode(to_upper_unicode(first)) == to_lower_unicode(to_upper_unicode(second));
    }

    Result<bool> is_own(std::string_view name)
    {
        if (name == m_database)
            return true;
        if (m_database.empty() || mariadb_server_schema(name))
            return false;
        auto const* listed = TRY(databases());
        return listed->folds_case && same_database(*listed, name, m_database);
    }

    // The other database of the server that `name` names, if any.
    Result<std::optional<std::string>> other_database(std::string_view name)
    {
        auto const* listed = TRY(databases());
        for (auto const& database : listed->names) {
            if (same_database(*listed, database, name) && !same_database(*listed, database, m_database))
                return std::optional(database);
        }
        return std::optional<std::string>();
    }

    // The names that may be tables of the connection's database: every name that is not a dotted
    // name's first part, and a dotted name's second part where its first is the own database.
    Result<std::set<std::string>> own_names(Tokens const& tokens)
    {
        std::set<std::string> names;
        for (size_t index = 0; index < tokens.size(); ++index) {
            if (!is_name(tokens, index) || is_operator(tokens, index + 1, "."))
                continue;
            if (is_operator(tokens, index - 1, ".") && index >= 2 && is_name(tokens, index - 2)
                && !is_operator(tokens, index - 3, ".") && !TRY(is_own(tokens[index - 2].text)))
                continue;
            names.insert(tokens[index].text);
        }
        return names;
    }

    // The owner's views of the connection's database among `names`, with their definitions.
    Result<std::vector<std::pair<std::string, std::string>>> views_named(std::set<std::string> const& names)
    {
        std::string question = "SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()";
        if (names.size() <= names_looked_up_limit)
            question += " AND TABLE_NAME IN (" + sql_list(names) + ")";
        question += " LIMIT " + std::to_string(view_count_limit + 1);
        std::vector<std::pair<std::string, std::string>> views;
        for (auto& row : TRY(rows_of(m_mysql, question)))
            views.emplace_back(std::move(row.at(0)), std::move(row.at(1)));
        return views;
    }

    // The server writes a view's names in backticks; a string next to a "." would be a name
    // quoted otherwise, which this reading would miss.
    static bool quotes_a_name_as_string(Tokens const& tokens)
    {
        for (size_t index = 0; index < tokens.size(); ++index) {
            if (tokens[index].kind != MariadbTokenKind::String)
                continue;
            if (is_operator(tokens, index + 1, ".") || (index > 0 && is_operator(tokens, index - 1, ".")))
                return true;
        }
        return false;
    }

    MYSQL* m_mysql;
    std::string_view m_database;
    std::optional<ServerDatabases> m_databases;
};

} // namespace

Result<MariadbCheckedRead> mariadb_checked_read(st_mysql* mysql, std::string_view database, std::string_view statement)
{
    auto tokens = TRY(mariadb_tokens(statement, std::nullopt));
    MariadbCheckedRead read { .refusal = std::nullopt, .statement = std::string(statement) };
    // SHOW and DESCRIBE of a table were read by their own grammar (where a second FROM names the
    // database the server reads, whatever the table's name says) and show shapes only.
    if (!mariadb_statement_start(tokens))
        return read;
    // A row past the members' bound is refused before the client buffers it, a view's definition too.
    bound_mysql_member_rows(mysql);
    CatalogueCheck check(mysql, database);
    read.refusal = TRY(check.names_refusal(tokens, std::nullopt));
    if (!read.refusal)
        read.refusal = TRY(check.views_refusal(tokens));
    if (read.refusal)
        return read;
    auto tables = mariadb_schema_tables_named(tokens);
    if (tables.empty())
        return read;
    auto rewritten = mariadb_with_own_schema_rows(tokens, TRY(check.schema_columns(tables)));
    if (!rewritten.ok()) {
        read.refusal = rewritten.error().message;
        return read;
    }
    // What runs is checked as a whole again: the lists, and the names.
    auto final_tokens = TRY(mariadb_tokens(*rewritten, std::nullopt));
    read.refusal = mariadb_read_refusal(database, final_tokens);
    if (!read.refusal)
        read.refusal = TRY(check.names_refusal(final_tokens, std::nullopt));
    read.statement = std::move(*rewritten);
    return read;
}

} // namespace velmora
