#include "db/members/mariadb_member_databases.h"

#include "base/unicode_case.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

constexpr auto server_schemas = std::to_array<std::string_view>({ "mysql", "performance_schema", "sys", "information_schema" });

// SHOW forms whose first FROM or IN names a table, which a second FROM or IN puts in a database.
constexpr auto table_shows = std::to_array<std::string_view>({ "columns", "fields", "index", "indexes", "keys" });

// SHOW CREATE of a table's name, and of a routine's or trigger's name (which has no ".name").
constexpr auto created_tables = std::to_array<std::string_view>({ "table", "view", "sequence" });
constexpr auto created_routines = std::to_array<std::string_view>({ "trigger", "procedure", "function" });

// Words after EXPLAIN or DESCRIBE that start a statement or its options, never a table.
constexpr auto explained_words = std::to_array<std::string_view>({ "select", "with", "values", "table", "extended",
    "partitions", "format", "analyze", "for", "insert", "update", "delete", "replace" });

// Words that open a query, which a SHOW's WHERE may not hold: its rows could come from anywhere.
constexpr auto query_words = std::to_array<std::string_view>({ "select", "with", "values", "table" });

constexpr char unread_form_text[]
    = "สมาชิกใช้รูปแบบนี้ไม่ได้: อ่านได้เฉพาะ SHOW และ DESCRIBE ที่เขียนตารางเป็น ชื่อ, ฐานข้อมูล.ชื่อ หรือ .ชื่อ";
constexpr char show_query_text[] = "สมาชิกใส่คำสั่งค้นข้อมูลใน WHERE ของ SHOW ไม่ได้";

template<typename List>
bool holds(List const& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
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

std::string word_at(Tokens const& tokens, size_t index)
{
    if (index >= tokens.size() || tokens[index].kind != MariadbTokenKind::Word)
        return {};
    return to_lower_unicode(tokens[index].text);
}

size_t statement_start(Tokens const& tokens)
{
    size_t at = 0;
    while (is_operator(tokens, at, "("))
        ++at;
    return at;
}

// A name in a table's place as the server's grammar reads it: `name`, `db.name`, or `.name`
// in the connection's own database (`routine` leaves out the last).
struct TableName {
    std::optional<size_t> database; // the index of the database's name, when one is written
    size_t next { 0 };
};

std::optional<TableName> table_name(Tokens const& tokens, size_t at, bool routine = false)
{
    if (!routine && is_operator(tokens, at, ".") && is_name(tokens, at + 1))
        return TableName { .database = std::nullopt, .next = at + 2 };
    if (!is_name(tokens, at))
        return std::nullopt;
    if (is_operator(tokens, at + 1, ".")) {
        if (!is_name(tokens, at + 2))
            return std::nullopt;
        return TableName { .database = at, .next = at + 3 };
    }
    return TableName { .database = std::nullopt, .next = at + 1 };
}

class ShowDatabases {
public:
    ShowDatabases(std::string_view database, Tokens const& tokens)
        : m_database(database)
        , m_tokens(tokens)
    {
    }

    std::optional<std::string> refusal(size_t start)
    {
        auto end = word_at(m_tokens, start) == "show" ? show(start + 1) : describe(start + 1);
        if (m_refusal)
            return m_refusal;
        if (!end)
            return std::string(unread_form_text);
        return rest(*end);
    }

private:
    void reached(size_t index)
    {
        auto const& name = m_tokens[index].text;
        if (!m_refusal && name != m_database && !mariadb_server_schema(name))
            m_refusal = mariadb_other_database_text(m_database, name);
    }

    // A table's name at `at`, its database checked; where the form goes on, or none.
    std::optional<size_t> table(size_t at, bool routine = false)
    {
        auto name = table_name(m_tokens, at, routine);
        if (!name)
            return std::nullopt;
        if (name->database)
            reached(*name->database);
        return name->next;
    }

    // An optional FROM or IN and the database the server reads after it.
    std::optional<size_t> from_database(size_t at)
    {
        std::string word = word_at(m_tokens, at);
        if (word != "from" && word != "in")
            return at;
        if (!is_name(m_tokens, at + 1))
            return std::nullopt;
        reached(at + 1);
        return at + 2;
    }

    std::optional<size_t> show(size_t at)
    {
        if (word_at(m_tokens, at) == "full")
            ++at;
        std::string form = word_at(m_tokens, at);
        if (holds(table_shows, form)) {
            std::string from = word_at(m_tokens, at + 1);
            if (from != "from" && from != "in")
                return std::nullopt;
            // A database after the table is the one the server reads, whatever the table's name says.
            auto name = table_name(m_tokens, at + 2);
            if (!name)
                return std::nullopt;
            std::string again = word_at(m_tokens, name->next);
            if (again != "from" && again != "in") {
                if (name->database)
                    reached(*name->database);
                return name->next;
            }
            return from_database(name->next);
        }
        if (form == "tables")
            return from_database(at + 1);
        if (form == "table" && word_at(m_tokens, at + 1) == "status")
            return from_database(at + 2);
        if (form == "create")
            return created(at + 1);
        m_own_rest = true; // a form that names no database; the rest is its own
        return at;
    }

    std::optional<size_t> created(size_t at)
    {
        std::string what = word_at(m_tokens, at);
        if (holds(created_tables, what))
            return table(at + 1);
        if (holds(created_routines, what))
            return table(at + 1, true);
        if (what != "database" && what != "schema") {
            m_own_rest = true;
            return at;
        }
        at += 1;
        if (word_at(m_tokens, at) == "if" && word_at(m_tokens, at + 1) == "not" && word_at(m_tokens, at + 2) == "exists")
            at += 3;
        // Only the connection's own database, not even a schema of the server's.
        if (!is_name(m_tokens, at))
            return std::nullopt;
        if (m_tokens[at].text != m_database)
            m_refusal = mariadb_other_database_text(m_database, m_tokens[at].text);
        return at + 1;
    }

    // DESCRIBE table [column | 'pattern'].
    std::optional<size_t> describe(size_t at)
    {
        auto after = table(at);
        if (!after)
            return std::nullopt;
        if (is_name(m_tokens, *after) || (*after < m_tokens.size() && m_tokens[*after].kind == MariadbTokenKind::String))
            return *after + 1;
        return after;
    }

    // After the names: the end, or LIKE or WHERE; a WHERE without a query in it.
    std::optional<std::string> rest(size_t at)
    {
        bool where = false;
        for (size_t index = at; index < m_tokens.size(); ++index) {
            std::string word = word_at(m_tokens, index);
            if (index == at && !m_own_rest && word != "like" && word != "where")
                return std::string(unread_form_text);
            where = where || word == "where";
            if (where && holds(query_words, word))
                return std::string(show_query_text);
        }
        return std::nullopt;
    }

    std::string_view m_database;
    Tokens const& m_tokens;
    std::optional<std::string> m_refusal;
    bool m_own_rest { false }; // the form's words go on past what this grammar reads
};

} // namespace

std::optional<std::string_view> mariadb_server_schema(std::string_view name)
{
    std::string lower = to_lower_unicode(name);
    std::string upper_lowered = to_lower_unicode(to_upper_unicode(name));
    for (auto schema : server_schemas) {
        if (lower == schema || upper_lowered == schema)
            return schema;
    }
    return std::nullopt;
}

std::string mariadb_other_database_text(std::string_view database, std::string_view name)
{
    if (database.empty())
        return "สมาชิกอ่านฐานข้อมูล " + std::string(name)
            + " ไม่ได้: การเชื่อมต่อนี้ไม่ได้เลือกฐานข้อมูลไว้ จึงไม่ได้แชร์ฐานข้อมูลใดให้สมาชิก";
    return "สมาชิกอ่านฐานข้อมูล " + std::string(name) + " ไม่ได้: การเชื่อมต่อนี้แชร์เฉพาะฐานข้อมูล "
        + std::string(database) + " อ่านตารางของฐานข้อมูลอื่นผ่านการเชื่อมต่อนี้ไม่ได้";
}

std::optional<size_t> mariadb_statement_start(std::vector<MariadbToken> const& tokens)
{
    size_t start = statement_start(tokens);
    std::string first = word_at(tokens, start);
    if (first == "show")
        return std::nullopt;
    if (first != "describe" && first != "desc" && first != "explain")
        return 0;
    size_t at = start + 1;
    std::string next = word_at(tokens, at);
    bool statement = is_operator(tokens, at, "(") || holds(explained_words, next);
    if (!statement)
        return std::nullopt;
    // The member's own options: EXTENDED, PARTITIONS, FORMAT = name.
    for (;;) {
        next = word_at(tokens, at);
        if (next == "extended" || next == "partitions")
            at += 1;
        else if (next == "format" && is_operator(tokens, at + 1, "="))
            at += 3;
        else
            return at;
    }
}

std::optional<std::string> mariadb_other_database_refusal(std::string_view database, std::vector<MariadbToken> const& tokens)
{
    if (mariadb_statement_start(tokens))
        return std::nullopt;
    return ShowDatabases(database, tokens).refusal(statement_start(tokens));
}

} // namespace velmora
