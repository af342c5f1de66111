#include "db/members/mariadb_server_reading.h"

#include "base/unicode_case.h"
#include "db/members/mariadb_described_tables.h"
#include "db/members/mariadb_member_databases.h"
#include "db/members/mariadb_note_names.h"
#include "db/members/member_sql_read.h"
#include "db/sql/db_error_text.h"
#include "db/sql/mariadb_token_text.h"
#include "db/sql/mariadb_tokens.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mysql.h>
#include <set>

namespace velmora {
namespace {

// The code of the note in which EXPLAIN EXTENDED writes the statement as the server reads it.
constexpr char explained_note_code[] = "1003";

// Failures of EXPLAIN that tell of the member's own text only: syntax, names that are not
// there or are ambiguous, no database chosen, counts of columns and arguments, and the time
// limit.
constexpr auto text_errors = std::to_array<unsigned>({ 1046, 1049, 1052, 1054, 1060, 1064, 1066, 1096, 1109, 1146, 1222,
    1241, 1248, 1305, 1582, 1583, 1630, 1969, 3024 });

constexpr char unexplained_text[]
    = "เซิร์ฟเวอร์อ่านคำสั่งนี้เพื่อตรวจว่าอ่านฐานข้อมูลใดไม่สำเร็จ จึงไม่รัน";
constexpr char unwritten_note_text[]
    = "เซิร์ฟเวอร์ไม่ได้บอกว่าอ่านคำสั่งนี้อย่างไร จึงตรวจไม่ได้ว่าอ่านฐานข้อมูลใด และไม่รัน";

struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultSet = std::unique_ptr<MYSQL_RES, ResultFree>;

Status run(MYSQL* mysql, std::string_view statement)
{
    if (mysql_real_query(mysql, statement.data(), statement.size()) != 0)
        return mysql_member_read_failure(mysql, make_error(db_error_text(mysql)));
    return Ok {};
}

// Every row of a statement's answer, each cell as text (NULL as empty).
Result<std::vector<std::vector<std::string>>> rows_of(MYSQL* mysql, std::string_view statement)
{
    TRY(run(mysql, statement));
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

// EXPLAIN EXTENDED of the statement, its plan read and dropped; its failure as the member may
// read it.
Status explain(MYSQL* mysql, std::vector<MariadbToken> const& tokens, size_t start)
{
    std::vector<MariadbToken> statement(tokens.begin() + static_cast<std::ptrdiff_t>(start), tokens.end());
    auto plan = rows_of(mysql, "EXPLAIN EXTENDED " + mariadb_token_text(statement));
    if (plan.ok())
        return Ok {};
    // The client's own failures (2000 and up: a row past the bound, a lost connection) hold
    // nothing of the server's.
    auto code = mysql_errno(mysql);
    if (code >= 2000 || std::find(text_errors.begin(), text_errors.end(), code) != text_errors.end())
        return make_error(plan.error().message);
    return make_error(std::string(unexplained_text) + " (ERROR " + std::to_string(code) + ")");
}

Result<std::vector<std::string>> explained_notes(MYSQL* mysql)
{
    std::vector<std::string> notes;
    for (auto& row : TRY(rows_of(mysql, "SHOW WARNINGS"))) {
        if (row.size() == 3 && row[1] == explained_note_code)
            notes.push_back(std::move(row[2]));
    }
    return notes;
}

// A statement the server could not plan since a table or database it looked for in another
// database is not there: it names that database, which the member is told is not shared. Any
// other failure is the member's as `explain` gave it.
Result<std::optional<std::string>> missing_database_refusal(std::string_view database, MariadbNoteNames const& names, Error failure)
{
    bool missing = failure.message.starts_with("ERROR 1146 ") || failure.message.starts_with("ERROR 1049 ");
    for (auto const& [first, second] : names.pairs) {
        bool foreign = first != database && mariadb_server_schema(first) != "information_schema";
        if (missing && foreign
            && (failure.message.find("'" + first + ".") != std::string::npos || failure.message.find("'" + first + "'") != std::string::npos))
            return std::optional(mariadb_other_database_text(database, first));
    }
    return failure;
}

std::string schema_table_text(std::string_view table)
{
    return "สมาชิกอ่าน information_schema." + std::string(table)
        + " ไม่ได้: ใน information_schema อ่านได้เฉพาะตารางที่บอกโครงสร้างของข้อมูล (เช่น TABLES, COLUMNS, STATISTICS, KEY_COLUMN_USAGE, VIEWS)";
}

std::string withheld_column_text(std::string_view table, std::string_view column)
{
    return "สมาชิกอ่านคอลัมน์ " + std::string(column) + " ของ information_schema." + std::string(table)
        + " ไม่ได้: ใน information_schema สมาชิกอ่านได้เฉพาะชื่อและโครงสร้าง ไม่รวมนิยาม นิพจน์ ค่าเริ่มต้น ตัวนับ หรือความเห็น ของฐานข้อมูลใด "
          "(นิยามของฐานข้อมูลที่แชร์ดูได้ด้วย SHOW CREATE)";
}

class NoteDecision {
public:
    NoteDecision(MYSQL* mysql, std::string_view database)
        : m_mysql(mysql)
        , m_database(database)
    {
    }

    Result<std::optional<std::string>> refusal(MariadbNoteNames const& names)
    {
        for (auto const& name : names.databases) {
            if (!is_own_or_schema(name))
                return std::optional(mariadb_other_database_text(m_database, name));
        }
        for (auto const& table : names.schema_tables) {
            if (!mariadb_described_table(table))
                return std::optional(schema_table_text(table));
        }
        for (auto const& qualifier : names.qualifiers) {
            if (is_own_or_schema(qualifier))
                continue;
            // An alias of the statement is no database; one that is also a database's name
            // cannot be told from a table of that database.
            auto databases = TRY(server_databases());
            if (databases.contains(to_lower_unicode(qualifier)))
                return std::optional(mariadb_other_database_text(m_database, qualifier));
        }
        return withheld_column(names);
    }

    // A `db`.`name` of the member's text that is a view of a database other than the
    // connection's; the server compares these names without case, and so does this.
    Result<std::optional<std::string>> other_database_view(MariadbNoteNames const& names)
    {
        std::set<std::pair<std::string, std::string>> pairs;
        std::string schemas;
        for (auto const& [first, second] : names.pairs) {
            if (is_own_or_schema(first))
                continue;
            pairs.emplace(to_lower_unicode(first), to_lower_unicode(second));
            schemas += (schemas.empty() ? "" : ",") + sql_string(first);
        }
        if (pairs.empty())
            return std::optional<std::string>();
        auto views = TRY(rows_of(m_mysql, "SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA IN (" + schemas + ")"));
        for (auto const& view : views) {
            if (view.size() == 2 && view[0] != m_database && pairs.contains({ to_lower_unicode(view[0]), to_lower_unicode(view[1]) }))
                return std::optional(mariadb_other_database_text(m_database, view[0]));
        }
        return std::optional<std::string>();
    }

private:
    bool is_own_or_schema(std::string const& name) const
    {
        return name == m_database || mariadb_server_schema(name) == "information_schema";
    }

    Result<std::set<std::string>> server_databases()
    {
        if (!m_databases) {
            auto rows = rows_of(m_mysql, "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA");
            if (!rows.ok()) {
                m_databases = make_error(rows.error().message);
            } else {
                std::set<std::string> names;
                for (auto const& row : *rows)
                    names.insert(to_lower_unicode(row.at(0)));
                m_databases = std::move(names);
            }
        }
        return *m_databases;
    }

    // The columns of information_schema's tables of every database that the statement reads,
    // listed by the server: a name in the note that is one of them and no name or shape is a
    // definition or value read.
    Result<std::optional<std::string>> withheld_column(MariadbNoteNames const& names)
    {
        std::set<std::string> tables;
        for (auto const& table : names.schema_tables) {
            if (mariadb_describes_databases(table))
                tables.insert(to_upper_unicode(table));
        }
        if (tables.empty())
            return std::optional<std::string>();
        std::string listed;
        for (auto const& table : tables)
            listed += (listed.empty() ? "" : ",") + sql_string(table);
        auto columns = TRY(rows_of(m_mysql,
            "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'information_schema' "
            "AND TABLE_NAME IN (" + listed + ")"));
        for (auto const& name : names.names) {
            std::string lowered = to_lower_unicode(name);
            for (auto const& column : columns) {
                if (column.size() == 2 && to_lower_unicode(column[1]) == lowered && !mariadb_shared_column(column[0], column[1]))
                    return std::optional(withheld_column_text(column[0], column[1]));
            }
        }
        return std::optional<std::string>();
    }

    MYSQL* m_mysql;
    std::string_view m_database;
    std::optional<Result<std::set<std::string>>> m_databases;
};

} // namespace

Result<std::optional<std::string>> mariadb_server_reading_refusal(st_mysql* mysql, std::string_view database,
    std::string_view statement)
{
    auto tokens = TRY(mariadb_tokens(statement, std::nullopt));
    // The run leaves out the final ";", which one statement's EXPLAIN does not take.
    while (!tokens.empty() && tokens.back().kind == MariadbTokenKind::Operator && tokens.back().text == ";")
        tokens.pop_back();
    auto start = mariadb_explained_start(tokens);
    if (!start)
        return std::optional<std::string>();
    // A row past the members' bound is refused before the client buffers it, the note's too.
    bound_mysql_member_rows(mysql);
    // Planning reads const tables and one-row derived tables; in one snapshot with the run, what
    // it read decides the plan the run follows.
    TRY(run(mysql, "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    TRY(run(mysql, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"));
    auto explained = explain(mysql, tokens, *start);
    if (!explained.ok())
        return missing_database_refusal(database, mariadb_note_names(tokens), explained.release_error());
    auto notes = TRY(explained_notes(mysql));
    if (notes.empty())
        return std::optional<std::string>(unwritten_note_text);
    NoteDecision decision(mysql, database);
    // A view of another database that reads no table leaves nothing of it in the note; the
    // member's text names it as `db`.`view`, which the server's list of views shows.
    if (auto view = TRY(decision.other_database_view(mariadb_note_names(tokens))))
        return view;
    for (auto const& note : notes) {
        auto note_tokens = mariadb_tokens(note, std::nullopt);
        if (!note_tokens.ok())
            return std::optional<std::string>(unwritten_note_text);
        auto refusal = TRY(decision.refusal(mariadb_note_names(*note_tokens)));
        if (refusal)
            return refusal;
    }
    return std::optional<std::string>();
}

} // namespace velmora
