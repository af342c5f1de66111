#include "db/sql/postgres_tree_names.h"

#include "base/json_event_reader.h"

#include <optional>

namespace velmora {
namespace {

// The nodes whose names are read, and where: {"RangeVar":{"schemaname":..,"relname":..}}, a
// type as {"typeName":{"names":[{"String":{"sval":..}}]}} (or "TypeName" inside a list),
// {"ColumnRef":{"fields":[..]}} and {"A_Indirection":{"indirection":[..]}}.
enum class Node { Relation, Type, ColumnRef, Indirection };

std::optional<Node> node_of(std::string const& key)
{
    if (key == "RangeVar")
        return Node::Relation;
    if (key == "typeName" || key == "TypeName")
        return Node::Type;
    if (key == "ColumnRef")
        return Node::ColumnRef;
    if (key == "A_Indirection")
        return Node::Indirection;
    return std::nullopt;
}

// Depth of a name part's "sval" below its node's body: "names":[ {"String":{"sval":..}} ]
constexpr size_t name_part_depth = 3;

struct OpenNode {
    Node node;
    size_t depth; // of the node's body object
    std::vector<std::string> parts;
    std::string schema;
    std::string name;
};

class NamesWalk : public JsonEventReader {
public:
    explicit NamesWalk(size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    PostgresTreeNames found;

    bool start_object(std::size_t) override
    {
        if (!enter())
            return false;
        std::string const& parent = m_keys[m_depth - 1];
        if (parent == "CaseExpr" || parent == "JoinExpr")
            found.implied_operators.insert("=");
        if (auto node = node_of(parent))
            m_open.push_back(OpenNode { .node = *node, .depth = m_depth, .parts = {}, .schema = {}, .name = {} });
        return true;
    }
    bool end_object() override
    {
        if (!m_open.empty() && m_open.back().depth == m_depth) {
            close(std::move(m_open.back()));
            m_open.pop_back();
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        m_keys[m_depth] = name;
        return true;
    }

    bool string(string_t& value) override
    {
        if (m_open.empty())
            return true;
        auto& open = m_open.back();
        std::string const& key = m_keys[m_depth];
        if (m_depth == open.depth) {
            if (open.node == Node::Relation && key == "schemaname")
                open.schema = value;
            else if (open.node == Node::Relation && key == "relname")
                open.name = value;
            return true;
        }
        if (m_depth == open.depth + name_part_depth && key == "sval") {
            std::string const& list = m_keys[open.depth];
            if ((open.node == Node::Type && list == "names") || (open.node == Node::ColumnRef && list == "fields")
                || (open.node == Node::Indirection && list == "indirection"))
                open.parts.push_back(value);
        }
        return true;
    }

private:
    bool enter()
    {
        if (++m_depth > m_max_depth)
            return false;
        if (m_keys.size() <= m_depth)
            m_keys.resize(m_depth + 1);
        m_keys[m_depth].clear();
        return true;
    }

    void close(OpenNode open)
    {
        switch (open.node) {
        case Node::Relation:
            found.relations.push_back({ std::move(open.schema), std::move(open.name) });
            break;
        case Node::Type:
            // One part is a plain name, two a schema and a name; a longer one the server refuses.
            if (open.parts.size() == 1)
                found.types.push_back({ {}, std::move(open.parts[0]) });
            else if (open.parts.size() == 2)
                found.types.push_back({ std::move(open.parts[0]), std::move(open.parts[1]) });
            break;
        case Node::ColumnRef:
            for (size_t index = 1; index < open.parts.size(); ++index)
                found.fields.insert(std::move(open.parts[index]));
            break;
        case Node::Indirection:
            for (auto& part : open.parts)
                found.fields.insert(std::move(part));
            break;
        }
    }

    size_t m_max_depth;
    size_t m_depth { 0 };
    std::vector<std::string> m_keys { 1 }; // the last key read at each depth
    std::vector<OpenNode> m_open;          // the nodes being read, innermost last
};

} // namespace

PostgresTreeNames postgres_tree_names(std::string_view json, size_t max_depth)
{
    NamesWalk walk(max_depth);
    bool read = false;
    try {
        read = Json::sax_parse(json, &walk);
    } catch (nlohmann::json::exception const&) {
        read = false;
    }
    walk.found.complete = read;
    return std::move(walk.found);
}

} // namespace velmora
