#include "db/sql/postgres_tree_calls.h"

#include "base/json_event_reader.h"
#include "db/sql/postgres_built_in_names.h"
#include "db/sql/postgres_vetted_names.h"

#include <array>

namespace velmora {
namespace {

// The nodes of libpg_query's raw tree that call something by name, and the field that holds the
// name: a list of {"String":{"sval":...}}, schema parts first.
struct CallNode {
    std::string_view node;
    std::string_view name_field;
    PostgresCall::Kind kind;
};

constexpr auto call_nodes = std::to_array<CallNode>({
    { "FuncCall", "funcname", PostgresCall::Kind::Function },
    { "A_Expr", "name", PostgresCall::Kind::Operator },
    { "SubLink", "operName", PostgresCall::Kind::Operator },   // x = ANY (SELECT ...), (a, b) < (SELECT ...)
    { "SortBy", "useOp", PostgresCall::Kind::Operator },       // ORDER BY x USING <
    { "RangeTableSample", "method", PostgresCall::Kind::SampleMethod },
});

// BETWEEN keeps its keyword as the node's name; the server reads it as the operators >= and <=.
bool is_between(std::string_view expression_kind) { return expression_kind.starts_with("AEXPR_BETWEEN") || expression_kind.starts_with("AEXPR_NOT_BETWEEN"); }

// Depths below a call node's body: "funcname":[ {"String":{"sval":"lower"}} ], "args":[ {...} ]
constexpr size_t list_element_depth = 2;
constexpr size_t name_string_depth = 3;
// and of a string constant's text in an argument: "args":[ {"A_Const":{"sval":{"sval":"TimeZone"}}} ]
constexpr size_t argument_node_depth = 2;
constexpr size_t constant_text_depth = 4;

struct OpenCall {
    CallNode const* node;
    size_t depth; // of the node's body object
    std::vector<std::string> name;
    size_t arguments { 0 };
    std::string expression_kind; // A_Expr's "kind"
    std::optional<std::string> first_constant; // the first argument, when it is a string constant
};

// The unqualified name of a built-in, or nothing when the name has a schema other than
// pg_catalog (or a database part).
std::optional<std::string_view> built_in_name(std::vector<std::string> const& name)
{
    if (name.size() == 1)
        return name[0];
    if (name.size() == 2 && name[0] == "pg_catalog")
        return name[1];
    return std::nullopt;
}

// The name of a routine a vetted extension may hold: unqualified, or under any schema but
// pg_catalog and the reserved pg_ ones (temporary schemas among them), since an extension's
// schema varies from database to database.
std::optional<std::string_view> extension_name(std::vector<std::string> const& name)
{
    if (name.size() == 1)
        return name[0];
    if (name.size() == 2 && !name[0].starts_with("pg_"))
        return name[1];
    return std::nullopt;
}

// A vetted call that is no plain vetted function reads the setting its first argument names.
bool reads_setting(OpenCall const& call)
{
    auto name = built_in_name(call.name);
    return call.node->kind == PostgresCall::Kind::Function && call.first_constant && name
        && !is_vetted_postgres_function(*name, call.arguments) && is_vetted_postgres_setting_reader(*name, call.arguments);
}

// What let a call through: nothing, a name nothing in it is built-in calls, a vetted built-in's
// name, the name of a vetted extension's routine, or a name no function of pg_catalog has (for
// those last two, the routine the catalogue says the call may reach decides).
enum class Vetting { Refused, NamesNothing, BuiltIn, ExtensionName, NoBuiltIn };

Vetting built_in_vetting(OpenCall const& call)
{
    auto name = built_in_name(call.name);
    if (!name)
        return Vetting::Refused;
    bool vetted = false;
    switch (call.node->kind) {
    case PostgresCall::Kind::Function:
        vetted = is_vetted_postgres_function(*name, call.arguments)
            || (call.first_constant && is_vetted_postgres_setting_reader(*name, call.arguments));
        break;
    case PostgresCall::Kind::Operator:
        vetted = is_vetted_postgres_operator(*name);
        break;
    case PostgresCall::Kind::SampleMethod:
        vetted = is_vetted_postgres_sample_method(*name);
        break;
    }
    return vetted ? Vetting::BuiltIn : Vetting::Refused;
}

bool is_vetted_extension_name(OpenCall const& call)
{
    auto name = extension_name(call.name);
    if (!name)
        return false;
    switch (call.node->kind) {
    case PostgresCall::Kind::Function:
        return is_vetted_postgres_extension_function(*name);
    case PostgresCall::Kind::Operator:
        return is_vetted_postgres_extension_operator(*name);
    case PostgresCall::Kind::SampleMethod:
        return is_vetted_postgres_extension_sample_method(*name);
    }
    return false;
}

// A function name that cannot reach one of the server's own functions, whatever the search
// path: unqualified, one no function of pg_catalog has; qualified, by a schema of the owner's
// (not pg_catalog, information_schema or the other reserved pg_ ones). What such a call may reach
// is the owner's or an extension's, which the catalogue decides (an owner's SQL function counts
// as its body).
bool cannot_be_built_in(OpenCall const& call)
{
    if (call.node->kind != PostgresCall::Kind::Function)
        return false;
    if (call.name.size() == 1)
        return !is_postgres_built_in_function_name(call.name[0]);
    return call.name.size() == 2 && !call.name[0].starts_with("pg_") && call.name[0] != "information_schema";
}

Vetting vetting(OpenCall const& call)
{
    if (call.node->kind == PostgresCall::Kind::Operator) {
        // A SubLink other than ANY, ALL or a row comparison, and a SortBy without USING, name no operator.
        if (call.name.empty() || is_between(call.expression_kind))
            return Vetting::NamesNothing;
    }
    if (auto built_in = built_in_vetting(call); built_in != Vetting::Refused)
        return built_in;
    if (is_vetted_extension_name(call))
        return Vetting::ExtensionName;
    return cannot_be_built_in(call) ? Vetting::NoBuiltIn : Vetting::Refused;
}

class TreeCallsWalk : public JsonEventReader {
public:
    explicit TreeCallsWalk(size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    std::optional<PostgresCall> unvetted;
    std::optional<PostgresCall> no_built_in;
    std::vector<std::string> settings_read;

    bool start_object(std::size_t) override
    {
        if (!enter())
            return false;
        if (!m_open.empty()) {
            auto& call = m_open.back();
            if (m_depth == call.depth + list_element_depth && m_keys[call.depth] == "args")
                ++call.arguments;
        }
        std::string const& node = m_keys[m_depth - 1];
        for (auto const& candidate : call_nodes) {
            if (candidate.node == node) {
                m_open.push_back(OpenCall { .node = &candidate, .depth = m_depth, .name = {}, .expression_kind = {} });
                break;
            }
        }
        return true;
    }
    bool end_object() override
    {
        if (!m_open.empty() && m_open.back().depth == m_depth) {
            auto call = std::move(m_open.back());
            m_open.pop_back();
            auto verdict = vetting(call);
            if (verdict == Vetting::Refused) {
                unvetted = PostgresCall { .kind = call.node->kind, .name = std::move(call.name) };
                return false; // the first one decides; the rest need not be read
            }
            if (verdict == Vetting::NoBuiltIn && !no_built_in)
                no_built_in = PostgresCall { .kind = call.node->kind, .name = call.name };
            if (reads_setting(call))
                settings_read.push_back(std::move(*call.first_constant));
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
        auto& call = m_open.back();
        if (m_depth == call.depth && m_keys[m_depth] == "kind")
            call.expression_kind = value;
        else if (m_depth == call.depth + name_string_depth && m_keys[call.depth] == call.node->name_field
            && m_keys[m_depth] == "sval")
            call.name.push_back(value);
        else if (is_first_string_constant(call))
            call.first_constant = value;
        return true;
    }

private:
    // {"A_Const":{"sval":{"sval":"..."}}} as the whole first argument: a constant whose text the
    // server takes as it stands (a cast or an expression around it is no constant here).
    bool is_first_string_constant(OpenCall const& call) const
    {
        return call.node->kind == PostgresCall::Kind::Function && call.arguments == 1
            && m_depth == call.depth + constant_text_depth && m_keys[call.depth] == "args"
            && m_keys[call.depth + argument_node_depth] == "A_Const" && m_keys[call.depth + argument_node_depth + 1] == "sval"
            && m_keys[m_depth] == "sval";
    }

    bool enter()
    {
        if (++m_depth > m_max_depth)
            return false;
        if (m_keys.size() <= m_depth)
            m_keys.resize(m_depth + 1);
        m_keys[m_depth].clear();
        return true;
    }

    size_t m_max_depth;
    size_t m_depth { 0 };
    std::vector<std::string> m_keys { 1 }; // the last key read at each depth
    std::vector<OpenCall> m_open;          // the call nodes being read, innermost last
};

} // namespace

PostgresTreeCalls postgres_tree_calls(std::string_view json, size_t max_depth)
{
    TreeCallsWalk walk(max_depth);
    bool read = false;
    try {
        read = Json::sax_parse(json, &walk);
    } catch (nlohmann::json::exception const&) {
        read = false;
    }
    return PostgresTreeCalls { .unvetted = std::move(walk.unvetted),
        .no_built_in = std::move(walk.no_built_in),
        .settings_read = std::move(walk.settings_read),
        .complete = read || walk.unvetted.has_value() };
}

} // namespace velmora
