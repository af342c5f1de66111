#include "db/members/mariadb_member_policy.h"

#include "db/members/credential_stores.h"
#include "db/members/mariadb_builtin_functions.h"
#include "db/members/mariadb_described_tables.h"
#include "db/members/mariadb_member_databases.h"
#include "db/members/mariadb_member_text.h"
#include "db/read_only_command.h"
#include "db/sql/mariadb_tokens.h"
#include "base/unicode_case.h"

#include <algorithm>
#include <array>
#include <vector>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

// SHOW forms that describe the data, by the words after SHOW; the databases they name are
// decided by `mariadb_other_database_refusal` (SHOW CREATE DATABASE of the connection's own only,
// SHOW CREATE of a table, sequence, routine, trigger or event of it, its triggers and events,
// and the routines' status kept to it).
constexpr std::array<std::array<std::string_view, 5>, 33> described_shows { {
    { "tables" }, { "full", "tables" }, { "columns" }, { "fields" }, { "full", "columns" }, { "full", "fields" },
    { "index" }, { "indexes" }, { "keys" }, { "create", "table" }, { "create", "view" }, { "create", "sequence" },
    { "create", "trigger" }, { "create", "procedure" }, { "create", "function" }, { "create", "event" },
    { "create", "database" }, { "create", "schema" }, { "databases" }, { "schemas" }, { "table", "status" },
    { "triggers" }, { "events" }, { "function", "status" }, { "procedure", "status" }, { "warnings" }, { "errors" },
    { "count", "(", "*", ")", "warnings" }, { "count", "(", "*", ")", "errors" }, { "character", "set" }, { "charset" },
    { "collation" }, { "engines" },
} };

// System variables that tell how the session reads and writes values; the others may name the
// server's files, hosts and accounts.
constexpr auto session_variables = std::to_array<std::string_view>({
    "auto_increment_increment", "auto_increment_offset", "autocommit", "character_set_client",
    "character_set_connection", "character_set_database", "character_set_results", "character_set_server",
    "collation_connection", "collation_database", "collation_server", "default_storage_engine",
    "default_week_format", "div_precision_increment", "error_count", "explicit_defaults_for_timestamp",
    "foreign_key_checks", "group_concat_max_len", "in_transaction", "lc_time_names", "lower_case_table_names",
    "max_allowed_packet", "max_statement_time", "sql_mode", "sql_select_limit", "system_time_zone", "time_zone",
    "transaction_isolation", "transaction_read_only", "tx_isolation", "tx_read_only", "unique_checks", "version",
    "version_comment", "warning_count",
});

template<typename List>
bool holds(List const& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string lowered(MariadbToken const& token) { return to_lower_unicode(token.text); }

bool is_name(MariadbToken const& token) { return token.kind == MariadbTokenKind::Word || token.kind == MariadbTokenKind::Name; }

bool is_operator(Tokens const& tokens, size_t index, std::string_view mark)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Operator && tokens[index].text == mark;
}

bool is_word(Tokens const& tokens, size_t index, std::string_view word)
{
    return index < tokens.size() && tokens[index].kind == MariadbTokenKind::Word && lowered(tokens[index]) == word;
}

// The index of the ")" that closes the "(" at `open`, or the end.
size_t closing(Tokens const& tokens, size_t open)
{
    int depth = 0;
    for (size_t index = open; index < tokens.size(); ++index) {
        if (is_operator(tokens, index, "("))
            ++depth;
        else if (is_operator(tokens, index, ")") && --depth == 0)
            return index;
    }
    return tokens.size();
}

// The first word of the statement, after the "(" before it.
size_t statement_start(Tokens const& tokens)
{
    size_t at = 0;
    while (is_operator(tokens, at, "("))
        ++at;
    return at;
}

std::optional<std::string> refuse_schema_reads(Tokens const& tokens, bool is_show)
{
    for (size_t index = 0; index < tokens.size(); ++index) {
        auto schema = is_name(tokens[index]) ? mariadb_server_schema(tokens[index].text) : std::nullopt;
        if (!schema)
            continue;
        // SHOW names a schema alone (SHOW TABLES FROM mysql); elsewhere a relation is read
        // through one only as its qualifier.
        bool qualifies = is_operator(tokens, index + 1, ".");
        if (!qualifies && !is_show)
            continue;
        if (*schema == "information_schema") {
            if (!qualifies)
                continue; // SHOW of information_schema shows the shape of its tables, not their rows
            bool described = index + 2 < tokens.size() && is_name(tokens[index + 2]) && mariadb_described_table(tokens[index + 2].text);
            if (described)
                continue;
            std::string table = index + 2 < tokens.size() ? tokens[index + 2].text : std::string();
            return "สมาชิกอ่าน information_schema." + table
                + " ไม่ได้: ใน information_schema อ่านได้เฉพาะตารางที่บอกโครงสร้างของข้อมูล (เช่น TABLES, COLUMNS, STATISTICS, KEY_COLUMN_USAGE, VIEWS)";
        }
        return "สมาชิกอ่าน " + tokens[index].text
            + " ไม่ได้: ฐานข้อมูล mysql, performance_schema และ sys เป็นของเซิร์ฟเวอร์เอง ไม่ใช่ข้อมูลที่เจ้าของแชร์";
    }
    return std::nullopt;
}

std::optional<std::string> refuse_show(Tokens const& tokens, size_t start)
{
    for (auto const& form : described_shows) {
        bool matches = true;
        size_t at = start + 1;
        for (auto word : form) {
            if (word.empty())
                break;
            bool same = word == "(" || word == "*" || word == ")" ? is_operator(tokens, at, word) : is_word(tokens, at, word);
            if (!same) {
                matches = false;
                break;
            }
            ++at;
        }
        if (matches)
            return std::nullopt;
    }
    std::string shown;
    for (size_t at = start + 1; at < tokens.size() && at < start + 4 && tokens[at].kind == MariadbTokenKind::Word; ++at)
        shown += (shown.empty() ? "" : " ") + tokens[at].text;
    return "สมาชิกใช้ SHOW " + shown
        + " ไม่ได้: ใช้ได้เฉพาะ SHOW ที่บอกโครงสร้างของข้อมูล (เช่น SHOW TABLES, SHOW COLUMNS, SHOW INDEX, SHOW CREATE TABLE, SHOW WARNINGS)";
}

// The number of arguments in the group that opens at `open`: its commas at its own depth, and
// none in "()".
size_t argument_count(Tokens const& tokens, size_t open)
{
    if (is_operator(tokens, open + 1, ")"))
        return 0;
    size_t commas = 0;
    int depth = 0;
    for (size_t index = open; index < tokens.size(); ++index) {
        if (is_operator(tokens, index, "("))
            ++depth;
        else if (is_operator(tokens, index, ")") && --depth == 0)
            break;
        else if (depth == 1 && is_operator(tokens, index, ","))
            ++commas;
    }
    return commas + 1;
}

// Whether the group from `open` to `close` holds COLUMNS at its own depth, as JSON_TABLE's does
// and no call's arguments can.
bool has_columns_clause(Tokens const& tokens, size_t open, size_t close)
{
    int depth = 0;
    for (size_t index = open + 1; index < close; ++index) {
        if (is_operator(tokens, index, "("))
            ++depth;
        else if (is_operator(tokens, index, ")"))
            --depth;
        else if (depth == 0 && is_word(tokens, index, "columns"))
            return true;
    }
    return false;
}

// Whether AGAINST at `against` follows MATCH and its columns written without parentheses, as
// the server writes them in a view's stored definition: MATCH `db`.`t`.`a`,`db`.`t`.`b` AGAINST.
bool follows_match_columns(Tokens const& tokens, size_t against)
{
    size_t at = against;
    for (;;) {
        if (at == 0 || !is_name(tokens[at - 1]))
            return false;
        --at;
        while (at >= 2 && is_operator(tokens, at - 1, ".") && is_name(tokens[at - 2]))
            at -= 2;
        if (is_word(tokens, at - 1, "match"))
            return true;
        if (at == 0 || !is_operator(tokens, at - 1, ","))
            return false;
        --at;
    }
}

// The name before "(" at `open` starts no call: a common table expression's column list
// (WITH c(a, b) AS (...)), JSON_TABLE with its COLUMNS clause and the COLUMNS after a path
// string, AGAINST after MATCH's column list (in parentheses or not). In each place a call would
// be a syntax error to the server.
bool names_no_call(Tokens const& tokens, size_t open)
{
    size_t name = open - 1;
    size_t close = closing(tokens, open);
    if (is_word(tokens, close + 1, "as") && is_operator(tokens, close + 2, "("))
        return true;
    if (tokens[name].kind != MariadbTokenKind::Word || name == 0)
        return false;
    std::string word = lowered(tokens[name]);
    auto const& before = tokens[name - 1];
    if (word == "json_table")
        return has_columns_clause(tokens, open, close);
    if (word == "columns")
        return before.kind == MariadbTokenKind::String;
    if (word == "against")
        return is_operator(tokens, name - 1, ")") || follows_match_columns(tokens, name);
    return false;
}

std::optional<std::string> refuse_calls(Tokens const& tokens)
{
    for (size_t open = 1; open < tokens.size(); ++open) {
        if (!is_operator(tokens, open, "(") || !is_name(tokens[open - 1]))
            continue;
        auto const& name = tokens[open - 1];
        // A qualified name is a stored routine of that database, whatever its name.
        bool qualified = open >= 2 && is_operator(tokens, open - 2, ".");
        bool allowed = !qualified && names_no_call(tokens, open);
        if (!allowed && !qualified && name.kind == MariadbTokenKind::Word) {
            std::string word = lowered(name);
            allowed = mariadb_calls_builtin(word, tokens[open].glued, argument_count(tokens, open)) || mariadb_is_grammar_word(word);
        }
        if (allowed)
            continue;
        std::string called = name.text;
        if (open >= 3 && is_operator(tokens, open - 2, "."))
            called = tokens[open - 3].text + "." + called;
        return "สมาชิกเรียกฟังก์ชัน " + called
            + " ในการอ่านไม่ได้: เรียกได้เฉพาะฟังก์ชันในตัวของ MariaDB ที่แค่คำนวณค่า ฟังก์ชันที่เจ้าของหรือปลั๊กอินสร้างไว้ และฟังก์ชันที่ล็อก รอ อ่านไฟล์ หรือเปลี่ยนค่า ต้องให้เจ้าของอนุมัติ";
    }
    return std::nullopt;
}

std::optional<std::string> refuse_locks_and_sequences(Tokens const& tokens, bool is_explain)
{
    for (size_t index = 0; index + 1 < tokens.size(); ++index) {
        bool locks = (is_word(tokens, index, "for") && (is_word(tokens, index + 1, "update") || is_word(tokens, index + 1, "share")))
            || (is_word(tokens, index, "lock") && is_word(tokens, index + 1, "in"));
        if (locks)
            return "คำสั่งนี้ล็อกแถว (" + tokens[index].text + " " + tokens[index + 1].text + ") จึงไม่ใช่การอ่านอย่างเดียว";
        if (is_word(tokens, index, "next") && is_word(tokens, index + 1, "value"))
            return std::string("NEXT VALUE FOR เลื่อนค่าของ sequence จึงไม่ใช่การอ่านอย่างเดียว");
        if (is_explain && is_word(tokens, index, "for") && is_word(tokens, index + 1, "connection"))
            return std::string("สมาชิกดูคำสั่งของการเชื่อมต่ออื่นไม่ได้ (EXPLAIN FOR CONNECTION)");
    }
    return std::nullopt;
}

// "@@name", "@@session.name", "@@global.name": only the session's reading and writing settings.
std::optional<std::string> refuse_system_variables(Tokens const& tokens)
{
    for (auto const& token : tokens) {
        if (token.kind != MariadbTokenKind::Variable || !token.text.starts_with("@@"))
            continue;
        std::string name = to_lower_unicode(token.text.substr(2));
        for (std::string_view scope : { "session.", "global.", "local." }) {
            if (name.starts_with(scope))
                name.erase(0, scope.size());
        }
        if (!holds(session_variables, name))
            return "สมาชิกอ่านตัวแปรระบบ " + token.text
                + " ไม่ได้: ค่าตั้งของเซิร์ฟเวอร์อาจบอกไฟล์ โฮสต์ หรือบัญชีของเซิร์ฟเวอร์ อ่านได้เฉพาะค่าที่บอกการอ่านเขียนของ session เช่น @@version, @@sql_mode, @@time_zone";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> mariadb_read_refusal(std::string_view database, std::vector<MariadbToken> const& tokens)
{
    if (mariadb_server_schema(database))
        return "การเชื่อมต่อนี้เปิดที่ฐานข้อมูล " + std::string(database) + " ของเซิร์ฟเวอร์เอง สมาชิกจึงอ่านผ่านการเชื่อมต่อนี้ไม่ได้";
    size_t start = statement_start(tokens);
    bool is_show = is_word(tokens, start, "show");
    bool is_explain = is_word(tokens, start, "explain") || is_word(tokens, start, "describe") || is_word(tokens, start, "desc");
    if (is_show) {
        if (auto refusal = refuse_show(tokens, start))
            return refusal;
    }
    for (auto const& refusal : { refuse_schema_reads(tokens, is_show), mariadb_other_database_refusal(database, tokens), refuse_calls(tokens),
             refuse_locks_and_sequences(tokens, is_explain), refuse_system_variables(tokens) }) {
        if (refusal)
            return refusal;
    }
    return std::nullopt;
}

MariadbMemberReading mariadb_member_reading(std::string_view database, std::string_view query)
{
    MariadbMemberReading reading { .statement = std::string(query) };
    // A text the classifier calls no read is that and nothing more; it reads the member's text
    // in every reading of its versioned comments, the new text's among them.
    if (!is_read_only_command(DbEngine::Mysql, query))
        return reading;
    auto rewritten = mariadb_member_text(query);
    if (!rewritten.ok()) {
        reading.refusal = rewritten.error().message;
        return reading;
    }
    reading.statement = std::move(*rewritten);
    reading.reaches_credentials = reaches_credential_store(DbEngine::Mysql, database, reading.statement);
    if (reading.reaches_credentials)
        return reading;
    // The new text holds no comments, so it has one reading, the one that runs.
    auto tokens = mariadb_tokens(reading.statement, std::nullopt);
    reading.refusal = tokens.ok() ? mariadb_read_refusal(database, *tokens) : std::optional<std::string>(tokens.error().message);
    reading.is_read = !reading.refusal;
    return reading;
}

} // namespace velmora
