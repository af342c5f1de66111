#include "db/sql/postgres_tree_facts.h"

#include "base/json_event_reader.h"
#include "base/unicode_case.h"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

// Depths of libpg_query's JSON: {"stmts":[{"stmt":{"<Kind>":{..., "query":{"<Kind>":...
constexpr size_t statement_entry_depth = 3;
constexpr size_t statement_node_depth = 4;
constexpr size_t statement_body_depth = 5;
constexpr size_t explained_node_depth = 6;

// The nodes a SELECT of constants alone is made of; every other node (its key is capitalised,
// fields are not) names, computes or converts something the server resolves.
bool is_constant_select_node(std::string const& key)
{
    return key == "SelectStmt" || key == "ResTarget" || key == "A_Const" || key == "List";
}

// Most texts of a tree are ASCII names and node fields; ICU is for the others.
std::string lowered_name(std::string const& text)
{
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return to_lower_unicode(text);
    std::string lowered = text;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

class TreeFactsWalk : public JsonEventReader {
public:
    explicit TreeFactsWalk(size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    PostgresTreeFacts facts;

    bool start_object(std::size_t) override
    {
        if (!enter())
            return false;
        if (m_depth == statement_entry_depth && m_keys[1] == "stmts") {
            ++facts.statements;
            facts.ends_in_semicolon = false;
            facts.statement_start = 0;
            facts.statement_length = 0;
        }
        if (m_pending_constant) {
            m_constant_depth = m_depth;
            m_pending_constant = false;
        }
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (m_depth == statement_entry_depth && m_keys[m_depth] == "stmt_location")
            facts.statement_start = static_cast<size_t>(value);
        else if (m_depth == statement_entry_depth && m_keys[m_depth] == "stmt_len")
            facts.statement_length = static_cast<size_t>(value);
        return true;
    }
    bool end_object() override
    {
        if (m_depth == m_constant_depth)
            m_constant_depth = 0;
        return leave();
    }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }

    bool key(string_t& name) override
    {
        m_keys[m_depth] = name;
        if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z' && !is_constant_select_node(name))
            facts.only_constants = false;
        if (m_depth == statement_entry_depth && name == "stmt_len")
            facts.ends_in_semicolon = true;
        else if (name == "A_Const")
            m_pending_constant = true;
        else if (name == "intoClause")
            facts.has_into = true;
        else if (name == "lockingClause")
            facts.has_locking = true;
        else if (name.ends_with("Stmt"))
            statement_node(name);
        return true;
    }

    bool string(string_t& value) override
    {
        if (m_constant_depth != 0)
            return true;
        std::string const& key = m_keys[m_depth];
        if (m_depth == statement_body_depth && facts.statements == 1 && facts.statement_kind == "VariableShowStmt"
            && key == "name")
            facts.shown_name = value;
        std::string lowered = lowered_name(value);
        if (key == "defname" && lowered == "analyze")
            facts.has_analyze_option = true;
        facts.names.insert(std::move(lowered));
        return true;
    }


private:
    bool enter()
    {
        if (++m_depth > m_max_depth) {
            facts.too_deep = true;
            return false;
        }
        if (m_keys.size() <= m_depth)
            m_keys.resize(m_depth + 1);
        m_keys[m_depth].clear();
        return true;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    // The top statement of each entry, the statement an EXPLAIN explains, and any other:
    // below the top only a SELECT is a read (a CTE may hold an INSERT, UPDATE, DELETE or MERGE).
    void statement_node(std::string const& kind)
    {
        if (m_depth == statement_node_depth && m_keys[statement_entry_depth] == "stmt") {
            if (facts.statements == 1)
                facts.statement_kind = kind;
            return;
        }
        if (m_depth == explained_node_depth && facts.statements == 1 && facts.statement_kind == "ExplainStmt"
            && m_keys[statement_body_depth] == "query") {
            facts.explained_kind = kind;
            if (kind == "SelectStmt")
                return;
        }
        if (kind != "SelectStmt")
            facts.has_inner_statement = true;
    }

    size_t m_max_depth;
    size_t m_depth { 0 };
    size_t m_constant_depth { 0 }; // the depth of the A_Const being read, 0 outside one
    bool m_pending_constant { false };
    std::vector<std::string> m_keys { 1 }; // the last key read at each depth
};

} // namespace

PostgresTreeFacts postgres_tree_facts(std::string_view json, size_t max_depth)
{
    TreeFactsWalk walk(max_depth);
    bool read = false;
    try {
        read = Json::sax_parse(json, &walk);
    } catch (nlohmann::json::exception const&) {
        read = false;
    }
    if (!read && !walk.facts.too_deep)
        walk.facts.unreadable = true;
    return std::move(walk.facts);
}

} // namespace velmora
