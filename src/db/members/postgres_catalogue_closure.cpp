#include "db/members/postgres_catalogue_closure.h"

#include "db/members/postgres_catalogue_statements.h"
#include "db/sql/postgres_stored_calls.h"

#include <map>
#include <string_view>
#include <tuple>

namespace velmora {
namespace {

using Column = PostgresCatalogueColumn;

std::string array_literal(std::vector<std::string> const& items)
{
    std::string text = "{";
    for (auto const& item : items) {
        if (text.size() > 1)
            text += ",";
        text += "\"";
        for (char c : item) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += "\"";
    }
    return text + "}";
}

PostgresReachedRoutine::Reach reach_of(std::string_view reach)
{
    if (reach == "named")
        return PostgresReachedRoutine::Reach::Named;
    if (reach == "domain")
        return PostgresReachedRoutine::Reach::DomainCheck;
    if (reach == "cast")
        return PostgresReachedRoutine::Reach::Cast;
    return PostgresReachedRoutine::Reach::Machinery;
}

std::string cell(PostgresCatalogueRow const& row, Column column)
{
    return row[static_cast<size_t>(column)].value_or("");
}

bool is_null(PostgresCatalogueRow const& row, Column column)
{
    return !row[static_cast<size_t>(column)];
}

PostgresReachedRoutine routine_of(PostgresCatalogueRow const& row)
{
    return PostgresReachedRoutine {
        .kind = cell(row, Column::is_function) == "t" ? PostgresRoutineKind::function : PostgresRoutineKind::operator_,
        .extension = cell(row, Column::extension),
        .built_in = cell(row, Column::built_in) == "t",
        .signature = cell(row, Column::signature),
        .shown = cell(row, Column::shown),
        .reach = reach_of(cell(row, Column::reach)),
        .through = cell(row, Column::through),
        .sql_body = row[static_cast<size_t>(Column::sql_body)],
        .identity = cell(row, Column::identity),
        .oid = static_cast<uint32_t>(std::stoul(cell(row, Column::routine))),
    };
}

// The rows of one of the statements, each of the statements' shape: the desktop's answer comes
// from another process, and is read only once its shape is known.
Result<std::vector<PostgresCatalogueRow>> run_statement(PostgresCatalogueRunner const& run,
    PostgresCatalogueStatement const& statement, std::vector<std::string> const& values)
{
    auto rows = TRY(run(statement, values));
    constexpr size_t columns = static_cast<size_t>(Column::relations) + 1;
    for (auto const& row : rows) {
        if (row.size() != columns)
            return make_error("the catalogue answered rows of another shape");
        if (!is_null(row, Column::is_function) && is_null(row, Column::routine))
            return make_error("the catalogue answered a routine without its OID");
    }
    return rows;
}

// A routine a stored tree calls, with how the tree was reached.
using TreeCallKey = std::tuple<bool, uint32_t, std::string, std::string>; // is a function, OID, reach, through

// Whether the calls of a routine in trees count: a call in a tree that runs as it is (a view's
// rule, a policy, a domain's check) always does, as does an operator the planner folds (a partial
// index's predicate is proven by its operators' families); of a function in a tree the planner
// folds, a call of constants counts when the function is IMMUTABLE, and any call when the function
// is plain SQL, which the planner inlines whatever its volatility.
struct TreeCallCount {
    bool always { false };
    bool of_constants { false };
};

struct StoredTree {
    std::string reach, through, text;
    bool folded;
};

// What the closure answers besides the routines it describes.
struct ClosureRest {
    std::vector<StoredTree> trees;
    bool resolve_calls { false };
    std::string relations; // the relations the read reaches, as an array literal
};

// The routines the trees call, with how each counts, and the arrays the statements take them as.
struct TreeCalls {
    std::map<TreeCallKey, TreeCallCount> counts;
    std::vector<std::string> kinds, oids, reaches, throughs;
};

TreeCalls tree_calls(std::vector<StoredTree> const& trees)
{
    TreeCalls calls;
    for (auto const& tree : trees) {
        for (auto const& call : postgres_stored_calls(tree.text)) {
            auto& count = calls.counts[{ call.is_function, call.oid, tree.reach, tree.through }];
            count.always |= !tree.folded || !call.is_function;
            count.of_constants |= call.constant_arguments;
        }
    }
    for (auto const& [key, count] : calls.counts) {
        calls.kinds.push_back(std::get<0>(key) ? "t" : "f");
        calls.oids.push_back(std::to_string(std::get<1>(key)));
        calls.reaches.push_back(std::get<2>(key));
        calls.throughs.push_back(std::get<3>(key));
    }
    return calls;
}

// The routines a description answers, those that count into `routines`: what a call by name may
// pick, and of what the trees call, what their counts say runs.
void add_described(std::vector<PostgresCatalogueRow> const& rows, TreeCalls const& calls,
    std::vector<PostgresReachedRoutine>& routines)
{
    for (auto const& row : rows) {
        auto routine = routine_of(row);
        bool function = routine.kind == PostgresRoutineKind::function;
        bool listed = cell(row, Column::listed) == "t";
        auto found = calls.counts.find({ function, routine.oid, cell(row, Column::reach), routine.through });
        bool counts = !listed || found == calls.counts.end() || found->second.always || routine.identity.starts_with("sql:")
            || (found->second.of_constants && cell(row, Column::volatility) == "i");
        if (counts)
            routines.push_back(std::move(routine));
    }
}

// The second statement, where one is needed: the calls resolved where a name has an overload the
// server may choose beside its own, and the trees' routines described; or only the latter.
Status add_resolved_calls(PostgresCatalogueRunner const& run, PostgresCatalogueQuestion const& question, ClosureRest const& rest,
    std::vector<PostgresReachedRoutine>& routines)
{
    auto calls = tree_calls(rest.trees);
    std::vector<std::string> tree_values { array_literal(calls.kinds), array_literal(calls.oids), array_literal(calls.reaches),
        array_literal(calls.throughs) };
    if (rest.resolve_calls) {
        std::vector<std::string> values { question.calls, question.fields, question.ranges, rest.relations };
        values.insert(values.end(), tree_values.begin(), tree_values.end());
        add_described(TRY(run_statement(run, postgres_call_resolution_statement(), values)), calls, routines);
    } else if (!calls.counts.empty()) {
        add_described(TRY(run_statement(run, postgres_routine_description_statement(), tree_values)), calls, routines);
    }
    return Ok {};
}

} // namespace

Result<std::vector<PostgresReachedRoutine>> postgres_reached_routines(PostgresCatalogueRunner const& run,
    PostgresCatalogueQuestion const& question)
{
    auto rows = TRY(run_statement(run, postgres_closure_statement(),
        { array_literal(question.relations), array_literal(question.types), array_literal(question.columns), question.calls,
            question.flags, question.fields, question.ranges, array_literal(question.routines) }));
    std::vector<PostgresReachedRoutine> routines;
    ClosureRest rest;
    for (auto const& row : rows) {
        if (!is_null(row, Column::relations)) {
            rest.resolve_calls = cell(row, Column::reach) == "resolve";
            rest.relations = cell(row, Column::relations);
        } else if (!is_null(row, Column::is_function)) {
            routines.push_back(routine_of(row));
        } else {
            rest.trees.push_back({ .reach = cell(row, Column::reach),
                .through = cell(row, Column::through),
                .text = cell(row, Column::tree),
                .folded = cell(row, Column::folded) == "t" });
        }
    }
    TRY(add_resolved_calls(run, question, rest, routines));
    return routines;
}

} // namespace velmora
