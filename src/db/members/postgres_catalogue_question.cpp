#include "db/members/postgres_catalogue_question.h"

#include "base/json.h"
#include "db/members/postgres_converting_routines.h"
#include "db/sql/postgres_tree_names.h"
#include "db/sql/postgres_tree_relations.h"

#include <algorithm>
#include <set>

namespace velmora {
namespace {

std::string quoted(std::string const& part)
{
    std::string text = "\"";
    for (char c : part) {
        text += c;
        if (c == '"')
            text += c;
    }
    return text + "\"";
}

// A name as to_regclass and to_regtype parse it: each part quoted, so that case and dots are
// kept as the parser read them (a type the owner named `"[]"` included). A database part is
// left off (the server refuses any but the current database's), and the array marker makes the
// array type of the name before it.
std::string name_text(PostgresName name)
{
    bool array = !name.empty() && name.back() == postgres_array_type_marker();
    if (array)
        name.pop_back();
    if (name.size() > 2)
        name.erase(name.begin(), name.end() - 2);
    std::string text;
    for (auto const& part : name)
        text += (text.empty() ? "" : ".") + quoted(part);
    return array ? text + "[]" : text;
}

void add_conversion(std::set<char>& flags, std::optional<PostgresConversion> conversion)
{
    if (!conversion)
        return;
    switch (*conversion) {
    case PostgresConversion::Text:
        flags.insert('t');
        break;
    case PostgresConversion::Json:
        flags.insert('j');
        break;
    case PostgresConversion::Record:
        flags.insert('r');
        break;
    }
}

} // namespace

PostgresCatalogueQuestion postgres_catalogue_question(PostgresTreeRelations const& relations, PostgresTreeNames const& names)
{
    PostgresCatalogueQuestion question;
    std::set<std::string> relation_texts, type_texts;
    for (auto const& relation : relations.relations) {
        PostgresName name;
        if (!relation.schema.empty())
            name.push_back(relation.schema);
        name.push_back(relation.name);
        relation_texts.insert(name_text(name));
    }
    for (auto const& type : names.types)
        type_texts.insert(name_text(type));

    std::set<char> flags;
    if (names.has_untyped_literal)
        flags.insert('u');
    if (names.has_array_constructor)
        flags.insert('a');
    if (names.has_whole_row_star)
        flags.insert('w');
    if (names.has_value_function)
        flags.insert('v');
    if (names.names_every_column)
        flags.insert('e');
    if (names.has_natural_join)
        flags.insert('n');
    if (names.has_set_operation)
        flags.insert('o');
    auto calls = Json::array();
    for (auto const& call : names.calls) {
        if (call.name.empty())
            continue;
        add_conversion(flags, postgres_call_conversion(call.is_operator, call.name.back()));
        // A call of one argument may be a cast written as a call: `label(x)`.
        if (!call.is_operator && call.arguments == 1)
            type_texts.insert(name_text(call.name));
        auto types = Json::array();
        for (auto const& type : call.argument_types) {
            types.push_back(type ? Json(name_text(*type)) : Json());
            if (type && type->back() != "unknown")
                type_texts.insert(name_text(*type));
        }
        auto columns = Json::array();
        for (auto const& column : call.argument_columns)
            columns.push_back(column ? Json(*column) : Json());
        auto qualifiers = Json::array();
        for (auto const& qualifier : call.argument_qualifiers)
            qualifiers.push_back(qualifier ? Json(*qualifier) : Json());
        auto results = Json::array();
        for (auto const& result : call.argument_results)
            results.push_back(result ? Json(name_text(*result)) : Json());
        bool qualified = call.name.size() > 1;
        calls.push_back({ { "o", call.is_operator },
            { "s", qualified ? Json(quoted(call.name[call.name.size() - 2])) : Json() },
            { "n", call.name.back() },
            { "a", call.arguments },
            { "x", call.named_arguments },
            { "t", std::move(types) },
            { "c", std::move(columns) },
            { "f", std::move(results) },
            { "q", std::move(qualifiers) } });
    }
    // Column notation calls a function of the row: `o.to_json`.
    for (auto const& column : names.column_names)
        add_conversion(flags, postgres_call_conversion(false, column));

    auto fields = Json::array();
    for (auto const& reference : names.field_references)
        fields.push_back({ { "q", reference.qualifier ? Json(*reference.qualifier) : Json() }, { "f", reference.field } });
    auto ranges = Json::array();
    for (auto const& range : names.ranges)
        ranges.push_back({ { "a", range.reference }, { "r", range.relation ? Json(name_text(*range.relation)) : Json() } });

    question.relations.assign(relation_texts.begin(), relation_texts.end());
    question.types.assign(type_texts.begin(), type_texts.end());
    question.columns.assign(names.column_names.begin(), names.column_names.end());
    question.calls = calls.dump();
    question.flags.assign(flags.begin(), flags.end());
    question.fields = fields.dump();
    question.ranges = ranges.dump();
    return question;
}

} // namespace velmora
