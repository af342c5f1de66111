#include "db/members/mariadb_catalogue_check.h"

#include "base/unicode_case.h"
#include "db/members/mariadb_catalogue.h"
#include "db/members/mariadb_member_databases.h"
#include "db/members/mariadb_member_policy.h"
#include "db/members/mariadb_own_objects.h"
#include "db/members/mariadb_reached_names.h"
#include "db/members/mariadb_schema_rows.h"
#include "db/members/member_sql_read.h"
#include "db/sql/db_error_text.h"
#include "db/sql/mariadb_name_places.h"
#include "db/sql/mariadb_tokens.h"

#include <memory>
#include <mysql.h>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultSet = std::unique_ptr<MYSQL_RES, ResultFree>;

std::string listing_text(std::string_view table, std::string_view why)
{
    return "สมาชิกดูคอลัมน์ของ " + std::string(table)
        + " ไม่ได้ เพราะค่าเริ่มต้น คำอธิบาย และสถิติของคอลัมน์มาจากสิ่งที่มันอ่าน (ชื่อและชนิดของคอลัมน์ดูได้จาก information_schema.COLUMNS): "
        + std::string(why);
}

std::string table_status_text(std::string_view why)
{
    return "สมาชิกใช้ SHOW TABLE STATUS ในฐานข้อมูลนี้ไม่ได้ เพราะคำสั่งนี้แสดงจำนวนแถวและขนาดของทุกตาราง (ตารางอื่นดูได้จาก information_schema.TABLES): "
        + std::string(why);
}

// The columns, as the server lists them, of the information_schema tables named: the fields of
// each table's empty answer, which the server gives without filling the table.
Result<MariadbSchemaColumns> schema_columns(st_mysql* mysql, std::vector<std::string> const& tables)
{
    MariadbSchemaColumns columns;
    for (auto const& table : tables) {
        std::string question = "SELECT * FROM information_schema." + to_upper_unicode(table) + " LIMIT 0";
        if (mysql_real_query(mysql, question.data(), question.size()) != 0)
            return mysql_member_read_failure(mysql, make_error(db_error_text(mysql))).release_error();
        ResultSet result(mysql_store_result(mysql));
        if (!result)
            return make_error(db_error_text(mysql));
        auto& listed = columns[table];
        MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
        for (unsigned column = 0; column < mysql_num_fields(result.get()); ++column)
            listed.emplace_back(fields[column].name, fields[column].name_length);
    }
    return columns;
}

// What a SHOW or DESCRIBE shows beyond names: a listing of a table's columns is judged as a read
// of it, a definition as the table's own, a status as every table's counts.
Result<std::optional<std::string>> show_refusal(MariadbCatalogue& catalogue, MariadbOwnObjects& objects, MariadbShowSubject const& subject)
{
    using Form = MariadbShowSubject::Form;
    if (subject.form == Form::TableStatus) {
        auto found = TRY(objects.elsewhere());
        if (found.refusal)
            return found.refusal;
        if (found.tables.empty())
            return std::optional<std::string>();
        auto why = TRY(objects.table_refusal(found.tables.front()));
        return std::optional(table_status_text(why.value_or(found.tables.front())));
    }
    if ((subject.form != Form::Listing && subject.form != Form::Definition) || !subject.table)
        return std::optional<std::string>();
    auto reached = TRY(mariadb_reached_names(catalogue, { *subject.table }, std::nullopt));
    if (reached.refusal || reached.own.empty())
        return reached.refusal;
    auto const& table = reached.own.front();
    if (subject.form == Form::Definition)
        return objects.table_refusal(table);
    auto refusal = TRY(objects.refusal({ table }));
    if (refusal)
        return std::optional(listing_text(table, *refusal));
    return std::optional<std::string>();
}

} // namespace

Result<MariadbCheckedRead> mariadb_checked_read(st_mysql* mysql, std::string_view database, std::string_view statement)
{
    auto tokens = TRY(mariadb_tokens(statement, std::nullopt));
    MariadbCheckedRead read { .refusal = std::nullopt, .statement = std::string(statement) };
    // A row past the members' bound is refused before the client buffers it, a view's definition too.
    bound_mysql_member_rows(mysql);
    MariadbCatalogue catalogue(mysql, database);
    MariadbOwnObjects objects(catalogue);

    auto start = mariadb_statement_start(tokens);
    if (!start) {
        auto subject = mariadb_show_subject(database, tokens);
        read.refusal = TRY(show_refusal(catalogue, objects, subject));
        return read;
    }

    auto reached = TRY(mariadb_reached_names(catalogue, mariadb_placed_names(tokens, *start), std::nullopt));
    read.refusal = std::move(reached.refusal);
    if (!read.refusal)
        read.refusal = TRY(objects.refusal(reached.own));
    if (read.refusal)
        return read;

    auto tables = mariadb_schema_tables_named(tokens);
    if (tables.empty())
        return read;
    std::vector<std::string> elsewhere;
    if (mariadb_schema_rows_show_sources(tables)) {
        auto found = TRY(objects.elsewhere());
        if (found.refusal) {
            read.refusal = std::move(found.refusal);
            return read;
        }
        elsewhere = std::move(found.tables);
        elsewhere.insert(elsewhere.end(), found.views.begin(), found.views.end());
    }
    auto rewritten = mariadb_with_own_schema_rows(tokens, TRY(schema_columns(mysql, tables)), elsewhere);
    if (!rewritten.ok()) {
        read.refusal = rewritten.error().message;
        return read;
    }
    // What runs is checked as a whole again: the lists, and the names. Its own tables are the
    // member's, already followed; the pieces put in read information_schema alone.
    auto final_tokens = TRY(mariadb_tokens(*rewritten, std::nullopt));
    read.refusal = mariadb_read_refusal(database, final_tokens);
    if (!read.refusal) {
        auto final_start = mariadb_statement_start(final_tokens).value_or(0);
        read.refusal = TRY(mariadb_reached_names(catalogue, mariadb_placed_names(final_tokens, final_start), std::nullopt)).refusal;
    }
    read.statement = std::move(*rewritten);
    return read;
}

} // namespace velmora
