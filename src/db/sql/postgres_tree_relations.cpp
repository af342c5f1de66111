/*
 * Lists the schema and name of each RangeVar in a libpg_query JSON tree by streaming parser events
 * instead of building the tree. A "RangeVar" key arms the reader, and the next object opened
 * becomes the RangeVar being read, with its depth remembered. Only strings directly at that depth
 * fill the current name, so the alias object below it is skipped. Closing that object appends the
 * name. Any object or array past max_depth stops the parse and leaves complete false.
 */
#include "db/sql/postgres_tree_relations.h"

#include "base/json_event_reader.h"

namespace velmora {
namespace {

// {"RangeVar":{"catalogname":..,"schemaname":"pg_catalog","relname":"pg_class","alias":{..},..}}:
// the names sit directly in the RangeVar's object; the alias's object below it has names of
// its own that are no relation.
class RelationsWalk : public JsonEventReader {
public:
    explicit RelationsWalk(size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    PostgresTreeRelations found;

    bool start_object(std::size_t) override
    {
        // The top object is depth 1, so 0 is free to mean "outside a RangeVar".
        if (++m_depth > m_max_depth)
            return false;
        if (m_pending_range_var) {
            m_range_var_depth = m_depth;
            m_pending_range_var = false;
            m_current = {};
        }
        return true;
    }
    bool end_object() override
    {
        if (m_depth == m_range_var_depth) {
            found.relations.push_back(std::move(m_current));
            m_range_var_depth = 0;
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override { return ++m_depth <= m_max_depth; }
    bool end_array() override
    {
        --m_depth;
        return true;
    }

    bool key(string_t& name) override
    {
        if (name == "RangeVar")
            m_pending_range_var = true;
        m_key = name;
        return true;
    }

    bool string(string_t& value) override
    {
        if (m_range_var_depth == 0 || m_depth != m_range_var_depth)
            return true;
        if (m_key == "schemaname")
            m_current.schema = value;
        else if (m_key == "relname")
            m_current.name = value;
        return true;
    }

private:
    size_t m_max_depth;
    size_t m_depth { 0 };
    size_t m_range_var_depth { 0 }; // the depth of the RangeVar being read, 0 outside one
    bool m_pending_range_var { false };
    std::string m_key;
    PostgresRelationName m_current;
};

} // namespace

PostgresTreeRelations postgres_tree_relations(std::string_view json, size_t max_depth)
{
    RelationsWalk walk(max_depth);
    bool read = false;
    try {
        // A handler returning false, as at the depth bound, makes this false; relations read
        // before the stop stay in found.
        read = Json::sax_parse(json, &walk);
    } catch (nlohmann::json::exception const&) {
        read = false;
    }
    walk.found.complete = read;
    return std::move(walk.found);
}

} // namespace velmora
