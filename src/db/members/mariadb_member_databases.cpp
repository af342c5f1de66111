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

// SHOW CREATE of a table's name, and of a routine's, trigger's or event's name (which has no ".name").
constexpr auto created_tables = std::to_array<std::string_view>({ "table", "view", "sequence" });
constexpr auto created_routines = std::to_array<std::string_view>({ "trigger", "procedure", "function", "event" });

// SHOW forms of the objects of one database, FROM or IN which names it (the session's without).
constexpr auto database_shows = std::to_array<std::string_view>({ "triggers", "events" });

// Words after EXPLAIN or DESCRIBE that start a statement or its options, never a table.
constexpr auto explained_words = std::to_array<std::string_view>({ "select", "with", "values", "table", "extended",
    "partitions", "format", "analyze", "for", "insert", "update", "delete", "replace" });

// Words that open a query, which a SHOW's WHERE may not hold: its rows could come from anywhere.
constexpr auto query_words = std::to_array<std::string_view>({ "select", "with", "values", "table" });

constexpr char unread_form_text[]
    = "สมาชิกใช้รูปแบบนี้ไม่ได้: อ่านได้เฉพาะ SHOW และ DESCRIBE ที่เขียนตารางเป็น ชื่อ, ฐานข้อมูล.ชื่อ หรือ .ชื่อ";
constexpr char show_query_text[] = "สมาชิกใส่คำสั่งค้นข้อมูลใน WHERE ของ SHOW ไม่ได้";

std::string routine_status_text(std::string_view database, std::string_view form)
{
    return "สมาชิกใช้ SHOW " + std::string(form) + " STATUS ได้เมื่อจำกัดไว้ที่ฐานข้อมูลนี้ด้วย WHERE Db = '" + std::string(database)
        + "' เท่านั้น: คำสั่งนี้แสดง routine ของทุกฐานข้อมูลพร้อมผู้สร้าง เวลา และคำอธิบาย (ชื่อ routine ของฐานข้อมูลอื่นดูได้จาก information_schema.ROUTINES)";
}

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

// Whether a SHOW's WHERE, from `at`, keeps to `database`: one of the terms its top-level AND
// joins is Db = 'database' or Db = DATABASE(), and no OR, XOR or || joins anything at its top.
bool keeps_to_database(Tokens const& tokens, size_t at, std::string_view database)
{
    auto is_db = [&](size_t index) { return is_name(tokens, index) && to_lower_unicode(tokens[index].text) == "db"; };
    auto is_own = [&](size_t index, size_t end) {
        if (index + 1 == end)
            return tokens[index].kind == MariadbTokenKind::String && tokens[index].text == database && tokens[index].prefix.empty();
        std::string call = word_at(tokens, index);
        return index + 3 == end && (call == "database" || call == "schema") && is_operator(tokens, index + 1, "(")
            && is_operator(tokens, index + 2, ")");
    };
    bool kept = false;
    int depth = 0;
    size_t term = at;
    for (size_t index = at; index <= tokens.size(); ++index) {
        bool ends_term = index == tokens.size();
        if (!ends_term) {
            std::string word = word_at(tokens, index);
            // CASE ... END holds ANDs of its own, as parentheses do.
            if (is_operator(tokens, index, "(") || word == "case")
                ++depth;
            else if (is_operator(tokens, index, ")") || word == "end")
                --depth;
            if (depth == 0 && (word == "or" || word == "xor" || is_operator(tokens, index, "||")))
                return false;
            ends_term = depth == 0 && (word == "and" || is_operator(tokens, index, "&&"));
        }
        if (!ends_term)
            continue;
        // Db = own, or own = Db.
        if (index - term >= 3 && is_operator(tokens, term + 1, "=") && is_db(term) && is_own(term + 2, index))
            kept = true;
        if (index - term == 3 && is_operator(tokens, index - 2, "=") && is_db(index - 1) && is_own(term, index - 2))
            kept = true;
        term = index + 1;
    }
    return kept;
}

class ShowDatabases {
public:
    ShowDatabases(std::string_view database, Tokens const& tokens)
        : m_database(database)
        , m_tokens(tokens)
    {
    }

    MariadbShowSubject const& subject() const { return m_subject; }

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
        subject_table(*name, name->database);
        return name->next;
    }

    // The table the form shows, in the database written before it or after it (`database`).
    void subject_table(TableName const& name, std::optional<size_t> database)
    {
        size_t last = name.next - 1;
        MariadbPlacedName table { .place = MariadbNamePlace::Table, .parts = {}, .first = name.database.value_or(last), .last = last };
        if (database)
            table.parts.push_back(m_tokens[*database].text);
        table.leading_dot = !database && is_operator(m_tokens, last - 1, ".");
        table.parts.push_back(m_tokens[last].text);
        m_subject.table = std::move(table);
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
            m_subject.form = MariadbShowSubject::Form::Listing;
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
                subject_table(*name, name->database);
                return name->next;
            }
            if (is_name(m_tokens, name->next + 1))
                subject_table(*name, name->next + 1);
            return from_database(name->next);
        }
        if (form == "tables" || holds(database_shows, form))
            return from_database(at + 1);
        if (form == "table" && word_at(m_tokens, at + 1) == "status") {
            m_subject.form = MariadbShowSubject::Form::TableStatus;
            return from_database(at + 2);
        }
        if ((form == "function" || form == "procedure") && word_at(m_tokens, at + 1) == "status")
            return routine_status(form, at + 2);
        if (form == "create")
            return created(at + 1);
        m_own_rest = true; // a form that names no database; the rest is its own
        return at;
    }

    // SHOW FUNCTION/PROCEDURE STATUS lists every database's routines with their definers and
    // comments: only a WHERE that keeps it to the connection's database is a read of that.
    std::optional<size_t> routine_status(std::string const& form, size_t at)
    {
        if (word_at(m_tokens, at) != "where" || !keeps_to_database(m_tokens, at + 1, m_database))
            m_refusal = routine_status_text(m_database, to_upper_unicode(form));
        return at;
    }

    std::optional<size_t> created(size_t at)
    {
        std::string what = word_at(m_tokens, at);
        if (holds(created_tables, what)) {
            m_subject.form = MariadbShowSubject::Form::Definition;
            return table(at + 1);
        }
        if (holds(created_routines, what)) {
            auto next = table(at + 1, true);
            m_subject.table.reset();
            return next;
        }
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
        m_subject.form = MariadbShowSubject::Form::Listing;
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
    MariadbShowSubject m_subject;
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

MariadbShowSubject mariadb_show_subject(std::string_view database, std::vector<MariadbToken> const& tokens)
{
    ShowDatabases show(database, tokens);
    (void)show.refusal(statement_start(tokens));
    return show.subject();
}

} // namespace velmora
