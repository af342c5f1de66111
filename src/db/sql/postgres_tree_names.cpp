#include "db/sql/postgres_tree_names.h"

#include "base/json.h"

namespace velmora {

std::string const& postgres_array_type_marker()
{
    static std::string const marker("\0[]", 3);
    return marker;
}

namespace {

// {"funcname":[{"String":{"sval":"pg_catalog"}},{"String":{"sval":"lower"}}]} and the like.
PostgresName name_of(Json const& list)
{
    PostgresName name;
    if (!list.is_array())
        return name;
    for (auto const& part : list) {
        auto string = part.find("String");
        if (string != part.end() && string->is_object())
            name.push_back(string->value("sval", ""));
    }
    return name;
}

// A member of a node read in place, or null: a copy of each level's subtree would make the walk
// of a deep tree (1 + 1 + ... nests every operator in the next one's left side) quadratic.
Json const& member_or_null(Json const& body, char const* key)
{
    static Json const null;
    auto found = body.find(key);
    return found == body.end() ? null : *found;
}

// The type an argument surely has, as the server would name it; nothing where it decides.
std::optional<PostgresName> sure_type(Json const& node)
{
    if (!node.is_object())
        return std::nullopt;
    if (auto cast = node.find("TypeCast"); cast != node.end() && cast->is_object()) {
        auto type_name = cast->find("typeName");
        if (type_name == cast->end())
            return std::nullopt;
        auto name = name_of(type_name->value("names", Json::array()));
        // An array type: its element's name and the array marker, never a name the owner may
        // have given a type (`"[]"`).
        if (type_name->contains("arrayBounds") && !name.empty())
            name.push_back(postgres_array_type_marker());
        return name;
    }
    auto constant = node.find("A_Const");
    if (constant == node.end() || !constant->is_object())
        return std::nullopt;
    if (constant->contains("ival"))
        return PostgresName { "pg_catalog", "int4" };
    if (constant->contains("boolval"))
        return PostgresName { "pg_catalog", "bool" };
    if (constant->contains("sval") || constant->contains("isnull"))
        return PostgresName { "pg_catalog", "unknown" };
    if (auto decimal = constant->find("fval"); decimal != constant->end()) {
        // A whole number too large for int4 is int8 or numeric, which the server decides.
        auto text = decimal->value("fval", "");
        if (text.find_first_of(".eE") != std::string::npos)
            return PostgresName { "pg_catalog", "numeric" };
    }
    return std::nullopt;
}

// The column a bare column reference reads (its last name), or nothing for anything else.
std::optional<std::string> column_read(Json const& node)
{
    if (!node.is_object() || !node.contains("ColumnRef"))
        return std::nullopt;
    auto fields = node["ColumnRef"].value("fields", Json::array());
    if (fields.empty() || !fields.back().is_object() || !fields.back().contains("String"))
        return std::nullopt;
    return fields.back()["String"].value("sval", "");
}

// The function an argument is the result of, when it is a plain call by name (no aggregate or
// window decoration, which a result type does not depend on, but no VARIADIC either).
std::optional<PostgresName> result_of(Json const& node)
{
    if (!node.is_object() || !node.contains("FuncCall"))
        return std::nullopt;
    auto const& call = node["FuncCall"];
    if (!call.is_object() || call.value("func_variadic", false))
        return std::nullopt;
    auto name = name_of(call.value("funcname", Json::array()));
    if (name.empty())
        return std::nullopt;
    return name;
}

// The relation or alias a two-part column reference (`l.code`) qualifies; nothing for any other.
std::optional<std::string> column_qualifier(Json const& node)
{
    if (!node.is_object() || !node.contains("ColumnRef"))
        return std::nullopt;
    auto fields = node["ColumnRef"].value("fields", Json::array());
    if (fields.size() != 2 || !fields[0].is_object() || !fields[0].contains("String"))
        return std::nullopt;
    return fields[0]["String"].value("sval", "");
}

class NamesWalk {
public:
    explicit NamesWalk(size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    PostgresTreeNames found;

    // Relations of FROM clauses as read, before the CTE names are all known.
    struct RangeRead {
        std::string reference;
        PostgresName relation;
    };
    std::vector<RangeRead> range_reads;
    std::set<std::string> cte_names;

    // The range entries, a relation named like one of the statement's CTEs standing for none.
    void settle_ranges()
    {
        for (auto& read : range_reads) {
            bool cte = read.relation.size() == 1 && cte_names.contains(read.relation[0]);
            found.ranges.insert({ std::move(read.reference), cte ? std::nullopt : std::optional(std::move(read.relation)) });
        }
    }

    bool walk(Json const& node, size_t depth, bool select_list_value)
    {
        if (depth > m_max_depth)
            return false;
        if (node.is_array()) {
            for (auto const& item : node) {
                if (!walk(item, depth + 1, false))
                    return false;
            }
            return true;
        }
        if (!node.is_object())
            return true;
        for (auto const& [key, value] : node.items()) {
            if (value.is_object())
                look_at(key, value, select_list_value);
            bool value_is_select_column = key == "ResTarget" && value.is_object();
            if (value_is_select_column) {
                for (auto const& [field, inner] : value.items()) {
                    if (!walk(inner, depth + 2, field == "val"))
                        return false;
                }
                continue;
            }
            if (!walk(value, depth + 1, false))
                return false;
        }
        return true;
    }

private:
    void look_at(std::string const& key, Json const& body, bool select_list_value)
    {
        if (key == "FuncCall")
            function_call(body);
        else if (key == "A_Expr")
            expression(body);
        else if (key == "SubLink") {
            if (body.value("subLinkType", "") == "ARRAY_SUBLINK")
                found.has_array_constructor = true;
            auto name = name_of(body.value("operName", Json::array()));
            // `x IN (SELECT ...)` holds no operator name; the server compares with "=".
            if (name.empty() && body.value("subLinkType", "") == "ANY_SUBLINK")
                name = { "=" };
            if (!name.empty())
                found.calls.push_back({ .is_operator = true, .name = std::move(name), .arguments = 2,
                    .argument_types = { sure_type(member_or_null(body, "testexpr")), std::nullopt },
                    .argument_columns = { column_read(member_or_null(body, "testexpr")), std::nullopt },
                    .argument_results = { result_of(member_or_null(body, "testexpr")), std::nullopt },
                    .argument_qualifiers = { column_qualifier(member_or_null(body, "testexpr")), std::nullopt } });
        } else if (key == "SortBy") {
            if (auto name = name_of(body.value("useOp", Json::array())); !name.empty())
                found.calls.push_back({ .is_operator = true, .name = std::move(name), .arguments = 2,
                    .argument_types = { std::nullopt, std::nullopt }, .argument_columns = { std::nullopt, std::nullopt },
                    .argument_results = { std::nullopt, std::nullopt },
                    .argument_qualifiers = { std::nullopt, std::nullopt } });
        } else if (key == "JoinExpr") {
            join(body);
        } else if (key == "RangeVar") {
            range_var(body);
        } else if (key == "CommonTableExpr") {
            cte_names.insert(body.value("ctename", ""));
        } else if (key == "SelectStmt") {
            if (body.value("op", "SETOP_NONE") != "SETOP_NONE")
                found.has_set_operation = true;
        } else if (key == "CaseExpr" && body.contains("arg")) {
            // CASE x WHEN v compares with the operator named "=".
            for (auto const& when : body.value("args", Json::array())) {
                auto expression = when.is_object() && when.contains("CaseWhen") ? when["CaseWhen"].value("expr", Json()) : Json();
                found.calls.push_back({ .is_operator = true, .name = { "=" }, .arguments = 2,
                    .argument_types = { sure_type(body["arg"]), sure_type(expression) },
                    .argument_columns = { column_read(body["arg"]), column_read(expression) },
                    .argument_results = { result_of(body["arg"]), result_of(expression) },
                    .argument_qualifiers = { column_qualifier(body["arg"]), column_qualifier(expression) } });
            }
        } else if (key == "typeName" || key == "TypeName") {
            auto name = name_of(body.value("names", Json::array()));
            if (!name.empty())
                found.types.push_back(std::move(name));
        } else if (key == "A_Const") {
            if (body.contains("sval") || body.contains("isnull"))
                found.has_untyped_literal = true;
        } else if (key == "SQLValueFunction") {
            found.has_value_function = true;
        } else if (key == "A_ArrayExpr") {
            found.has_array_constructor = true;
        } else if (key == "ColumnRef") {
            column_reference(body, select_list_value);
        } else if (key == "A_Indirection") {
            for (auto const& part : body.value("indirection", Json::array())) {
                if (part.is_object() && part.contains("String")) {
                    auto field = part["String"].value("sval", "");
                    found.column_names.insert(field);
                    // `(c).name`: whatever c is, the tree cannot tell whether its type has the field.
                    found.field_references.insert({ std::nullopt, std::move(field) });
                }
                if (part.is_object() && part.contains("A_Star"))
                    found.has_whole_row_star = true;
            }
        }
    }

    // `JOIN ... USING (code)` compares the two sides' `code` with "=" looked up by name; NATURAL
    // does the same on the columns the two sides share, which the text does not name.
    void join(Json const& body)
    {
        for (auto const& column : body.value("usingClause", Json::array())) {
            if (!column.is_object() || !column.contains("String"))
                continue;
            auto name = column["String"].value("sval", "");
            found.column_names.insert(name);
            found.calls.push_back({ .is_operator = true, .name = { "=" }, .arguments = 2,
                .argument_types = { std::nullopt, std::nullopt }, .argument_columns = { name, name },
                .argument_results = { std::nullopt, std::nullopt },
                .argument_qualifiers = { std::nullopt, std::nullopt } });
        }
        if (body.value("isNatural", false)) {
            found.has_natural_join = true;
            found.calls.push_back({ .is_operator = true, .name = { "=" }, .arguments = 2,
                .argument_types = { std::nullopt, std::nullopt }, .argument_columns = { std::nullopt, std::nullopt },
                .argument_results = { std::nullopt, std::nullopt },
                .argument_qualifiers = { std::nullopt, std::nullopt } });
        }
    }

    void range_var(Json const& body)
    {
        PostgresName relation;
        if (auto schema = body.value("schemaname", ""); !schema.empty())
            relation.push_back(schema);
        relation.push_back(body.value("relname", ""));
        auto alias = body.value("alias", Json::object());
        auto reference = alias.is_object() ? alias.value("aliasname", "") : "";
        range_reads.push_back({ reference.empty() ? relation.back() : reference, std::move(relation) });
    }

    void function_call(Json const& body)
    {
        PostgresNamedCall call { .name = name_of(body.value("funcname", Json::array())) };
        for (auto const& argument : body.value("args", Json::array())) {
            ++call.arguments;
            if (argument.is_object() && argument.contains("NamedArgExpr")) {
                call.named_arguments = true;
                call.argument_types.push_back(std::nullopt);
                call.argument_columns.push_back(std::nullopt);
                call.argument_results.push_back(std::nullopt);
                call.argument_qualifiers.push_back(std::nullopt);
            } else {
                bool variadic = body.value("func_variadic", false);
                call.argument_types.push_back(variadic ? std::nullopt : sure_type(argument));
                call.argument_columns.push_back(variadic ? std::nullopt : column_read(argument));
                call.argument_results.push_back(variadic ? std::nullopt : result_of(argument));
                call.argument_qualifiers.push_back(variadic ? std::nullopt : column_qualifier(argument));
            }
        }
        found.calls.push_back(std::move(call));
    }

    void expression(Json const& body)
    {
        auto kind = body.value("kind", std::string("AEXPR_OP"));
        auto left = sure_type(member_or_null(body, "lexpr"));
        auto left_column = column_read(member_or_null(body, "lexpr"));
        auto left_result = result_of(member_or_null(body, "lexpr"));
        auto left_qualifier = column_qualifier(member_or_null(body, "lexpr"));
        bool prefix = !body.contains("lexpr");
        auto add = [&](PostgresName name, std::optional<PostgresName> right, std::optional<std::string> right_column,
                       std::optional<PostgresName> right_result, std::optional<std::string> right_qualifier) {
            found.calls.push_back({ .is_operator = true, .name = std::move(name), .arguments = prefix ? 1u : 2u,
                .argument_types = { prefix ? std::nullopt : left, std::move(right) },
                .argument_columns = { prefix ? std::nullopt : left_column, std::move(right_column) },
                .argument_results = { prefix ? std::nullopt : left_result, std::move(right_result) },
                .argument_qualifiers = { prefix ? std::nullopt : left_qualifier, std::move(right_qualifier) } });
        };
        // BETWEEN keeps its keyword as its name; the server compares with >= and <=, or with < and >,
        // each bound (both, when SYMMETRIC) with the value.
        bool between = kind == "AEXPR_BETWEEN" || kind == "AEXPR_BETWEEN_SYM";
        if (between || kind == "AEXPR_NOT_BETWEEN" || kind == "AEXPR_NOT_BETWEEN_SYM") {
            bool symmetric = kind.ends_with("_SYM");
            auto bounds = body.value("rexpr", Json::object()).value("List", Json::object()).value("items", Json::array());
            for (size_t index = 0; index < 2; ++index) {
                Json bound = bounds.size() == 2 ? bounds[index] : Json();
                bool first = index == 0;
                if (symmetric || first)
                    add({ between ? ">=" : "<" }, sure_type(bound), column_read(bound), result_of(bound), column_qualifier(bound));
                if (symmetric || !first)
                    add({ between ? "<=" : ">" }, sure_type(bound), column_read(bound), result_of(bound), column_qualifier(bound));
            }
            return;
        }
        auto name = name_of(body.value("name", Json::array()));
        if (name.empty())
            return;
        // A comparison of two rows compares them column by column, each pair with the operator's name.
        auto left_row = row_items(member_or_null(body, "lexpr")), right_row = row_items(member_or_null(body, "rexpr"));
        if (kind == "AEXPR_OP" && left_row && right_row && left_row->size() == right_row->size()) {
            for (size_t item = 0; item < left_row->size(); ++item)
                found.calls.push_back({ .is_operator = true, .name = name, .arguments = 2,
                    .argument_types = { sure_type((*left_row)[item]), sure_type((*right_row)[item]) },
                    .argument_columns = { column_read((*left_row)[item]), column_read((*right_row)[item]) },
                    .argument_results = { result_of((*left_row)[item]), result_of((*right_row)[item]) },
                    .argument_qualifiers = { column_qualifier((*left_row)[item]), column_qualifier((*right_row)[item]) } });
            return;
        }
        // IN's list, ANY's array: the element's type is the server's to find.
        bool list = kind == "AEXPR_IN" || kind == "AEXPR_OP_ANY" || kind == "AEXPR_OP_ALL";
        auto const& right = member_or_null(body, "rexpr");
        add(std::move(name), list ? std::nullopt : sure_type(right), list ? std::nullopt : column_read(right),
            list ? std::nullopt : result_of(right), list ? std::nullopt : column_qualifier(right));
    }

    // The items of `ROW(a, b)` or `(a, b)`.
    static std::optional<std::vector<Json>> row_items(Json const& node)
    {
        if (!node.is_object() || !node.contains("RowExpr"))
            return std::nullopt;
        auto args = node["RowExpr"].value("args", Json::array());
        return std::vector<Json>(args.begin(), args.end());
    }

    void column_reference(Json const& body, bool select_list_value)
    {
        auto fields = body.value("fields", Json::array());
        if (fields.empty() || !fields.back().is_object())
            return;
        auto const& last = fields.back();
        // The parts before the last name a relation or its alias; the last one a column, a row or
        // (column notation) a function of the row. `a.b` is column b of the relation a when the
        // statement has one so named, else field b of a column a; a longer name may be either
        // `schema.table.column` or `table.column.field`, which the tree cannot tell apart.
        if (last.contains("String")) {
            auto field = last["String"].value("sval", "");
            found.column_names.insert(field);
            if (fields.size() == 2 && fields[0].is_object() && fields[0].contains("String"))
                found.field_references.insert({ fields[0]["String"].value("sval", ""), std::move(field) });
            else if (fields.size() > 2)
                found.field_references.insert({ std::nullopt, std::move(field) });
        }
        // `SELECT t.*` lists t's columns; anywhere else `t.*` is the row as one value.
        if (last.contains("A_Star")) {
            if (select_list_value)
                found.names_every_column = true;
            else
                found.has_whole_row_star = true;
        }
    }

    size_t m_max_depth;
};

} // namespace

PostgresTreeNames postgres_tree_names(std::string_view json, size_t max_depth)
{
    NamesWalk walk(max_depth);
    try {
        // Every node's "location" is dropped as it is read: a third of the tree's values, none
        // of which the walk looks at.
        auto tree = Json::parse(json, [](int, Json::parse_event_t event, Json& parsed) {
            return !(event == Json::parse_event_t::key && parsed == "location");
        });
        walk.found.complete = walk.walk(tree, 0, false);
        walk.settle_ranges();
    } catch (nlohmann::json::exception const&) {
        walk.found.complete = false;
    }
    return std::move(walk.found);
}

} // namespace velmora
