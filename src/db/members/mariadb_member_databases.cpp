#include "db/members/mariadb_member_databases.h"

#include "base/unicode_case.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

constexpr auto server_schemas = std::to_array<std::string_view>({ "mysql", "performance_schema", "sys", "information_schema" });

// The functions whose argument is a sequence, a table's name.
constexpr auto sequence_functions = std::to_array<std::string_view>({ "lastval", "nextval", "setval" });

// SHOW forms whose first FROM or IN names a table; in every other form it names a database.
constexpr auto table_shows = std::to_array<std::string_view>({ "columns", "fields", "index", "indexes", "keys" });

// Words that end a FROM list at their own depth: no table follows them there.
constexpr auto after_tables = std::to_array<std::string_view>({ "where", "group", "having", "order", "limit", "window",
    "union", "except", "intersect" });

template<typename List>
bool holds(List const& list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_name(MariadbToken const& token) { return token.kind == MariadbTokenKind::Word || token.kind == MariadbTokenKind::Name; }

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

// The parts of the dotted name that starts at `start`: a name, then "." and a name or "*" as
// often as they follow, white space or none between them, as the server reads them.
std::vector<size_t> name_parts(Tokens const& tokens, size_t start)
{
    std::vector<size_t> parts { start };
    size_t at = start;
    while (is_operator(tokens, at + 1, ".") && at + 2 < tokens.size()
        && (is_name(tokens[at + 2]) || is_operator(tokens, at + 2, "*"))) {
        at += 2;
        parts.push_back(at);
    }
    return parts;
}

// What the walk knows of one depth of parentheses.
struct Level {
    bool query { false };         // a statement or query is read here, so FROM opens a list of tables
    bool from_list { false };     // within that list, where a comma starts another table
    bool expects_table { false }; // the next name is a table's
};

class DatabaseNames {
public:
    DatabaseNames(std::string_view database, Tokens const& tokens)
        : m_database(database)
        , m_tokens(tokens)
    {
    }

    std::optional<std::string> refusal()
    {
        size_t start = 0;
        while (is_operator(m_tokens, start, "("))
            ++start;
        m_show = word_at(m_tokens, start) == "show";
        if (m_show)
            show_databases(start);
        walk(start);
        return m_refusal;
    }

private:
    // A database the server reads: the connection's own, or one of the server's schemas that
    // their own check decides on; any other is refused.
    void reached(MariadbToken const& name)
    {
        if (!m_refusal && name.text != m_database && !mariadb_server_schema(name.text))
            refuse(name);
    }

    void refuse(MariadbToken const& name)
    {
        if (m_database.empty()) {
            m_refusal = "สมาชิกอ่านฐานข้อมูล " + name.text
                + " ไม่ได้: การเชื่อมต่อนี้ไม่ได้เลือกฐานข้อมูลไว้ จึงไม่ได้แชร์ฐานข้อมูลใดให้สมาชิก";
            return;
        }
        m_refusal = "สมาชิกอ่านฐานข้อมูล " + name.text + " ไม่ได้: การเชื่อมต่อนี้แชร์เฉพาะฐานข้อมูล "
            + std::string(m_database) + " อ่านตารางของฐานข้อมูลอื่นผ่านการเชื่อมต่อนี้ไม่ได้";
    }

    // SHOW TABLES FROM db, SHOW COLUMNS FROM t FROM db, SHOW CREATE DATABASE db: the names SHOW
    // reads as databases, up to its LIKE or WHERE.
    void show_databases(size_t start)
    {
        size_t at = start + 1;
        if (word_at(m_tokens, at) == "full")
            ++at;
        std::string form = word_at(m_tokens, at);
        if (form == "create") {
            std::string what = word_at(m_tokens, at + 1);
            if (what != "database" && what != "schema")
                return;
            at += 2;
            if (word_at(m_tokens, at) == "if" && word_at(m_tokens, at + 1) == "not" && word_at(m_tokens, at + 2) == "exists")
                at += 3;
            // Only the connection's own database, not even a schema of the server's.
            if (at >= m_tokens.size() || !is_name(m_tokens[at]))
                m_refusal = "สมาชิกใช้ SHOW CREATE DATABASE ได้เฉพาะกับฐานข้อมูลของการเชื่อมต่อนี้";
            else if (m_tokens[at].text != m_database)
                refuse(m_tokens[at]);
            return;
        }
        bool table_first = holds(table_shows, form);
        for (; at < m_tokens.size(); ++at) {
            std::string word = word_at(m_tokens, at);
            if (word == "like" || word == "where")
                return;
            if ((word != "from" && word != "in") || at + 1 >= m_tokens.size() || !is_name(m_tokens[at + 1]))
                continue;
            if (table_first)
                table_first = false; // a table, whose database the walk finds in its dotted name
            else
                reached(m_tokens[at + 1]);
        }
    }

    void walk(size_t start)
    {
        std::vector<Level> levels { Level { .query = true } };
        for (size_t at = 0; at < m_tokens.size() && !m_refusal; ++at) {
            Level& level = levels.back();
            auto const& token = m_tokens[at];
            if (is_operator(m_tokens, at, "(")) {
                bool tables = level.expects_table;
                bool sequence = at > 0 && holds(sequence_functions, word_at(m_tokens, at - 1));
                level.expects_table = false;
                levels.push_back(Level { .query = tables, .from_list = tables, .expects_table = tables || sequence });
                continue;
            }
            if (is_operator(m_tokens, at, ")")) {
                if (levels.size() > 1)
                    levels.pop_back();
                continue;
            }
            if (is_operator(m_tokens, at, ",")) {
                level.expects_table = level.from_list;
                continue;
            }
            if (!is_name(token)) {
                level.expects_table = false;
                continue;
            }
            auto parts = name_parts(m_tokens, at);
            bool table_place = level.expects_table;
            level.expects_table = false;
            if (parts.size() >= 3 || (parts.size() == 2 && table_place))
                reached(m_tokens[parts.front()]);
            if (parts.size() == 1)
                keyword(level, at, start);
            at = parts.back();
        }
    }

    // What a word does to the places of the names after it.
    void keyword(Level& level, size_t at, size_t start)
    {
        std::string word = word_at(m_tokens, at);
        if (word.empty())
            return;
        if (word == "select" || word == "values") {
            level = Level { .query = true };
        } else if (word == "with") {
            level.query = true;
        } else if (word == "from" || (m_show && word == "in")) {
            // SHOW reads IN as FROM.
            level.from_list = level.query;
            level.expects_table = level.query;
        } else if (word == "join" || word == "straight_join") {
            level.expects_table = level.from_list;
        } else if (holds(after_tables, word)) {
            level.from_list = false;
        } else if (word == "table") {
            level.expects_table = true;
        } else if (word == "view") {
            level.expects_table = word_at(m_tokens, at - 1) == "create";
        } else if (word == "for") {
            level.expects_table = word_at(m_tokens, at - 1) == "value";
        } else if (at == start && (word == "describe" || word == "desc" || word == "explain")) {
            level.expects_table = true;
        }
    }

    std::string_view m_database;
    Tokens const& m_tokens;
    std::optional<std::string> m_refusal;
    bool m_show { false };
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

std::optional<std::string> mariadb_other_database_refusal(std::string_view database, std::vector<MariadbToken> const& tokens)
{
    return DatabaseNames(database, tokens).refusal();
}

} // namespace velmora
