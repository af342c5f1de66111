#include "db/members/postgres_catalogue_closure.h"

#include "db/members/postgres_catalogue_statements.h"
#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"
#include "db/sql/postgres_stored_calls.h"

#include <libpq-fe.h>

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

constexpr char unknown_statement_state[] = "26000"; // invalid_sql_statement_name

bool is_unknown_statement(PGresult const* result)
{
    char const* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && std::string_view(state) == unknown_statement_state;
}

// One of the question's statements on the session: prepared under its name, so that a session
// asked again plans it no more. A session that does not know it yet says so (and, outside a
// transaction block, loses nothing by it); it is then prepared and run. Inside a transaction
// block, whose first failure would end it, the statement runs unnamed.
Result<PgResult> run_statement(pg_conn* connection, PostgresCatalogueStatement const& statement,
    std::vector<std::string> const& values)
{
    std::vector<char const*> pointers;
    for (auto const& value : values)
        pointers.push_back(value.c_str());
    int count = static_cast<int>(pointers.size());
    auto answered = [&](PgResult result) -> Result<PgResult> {
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            return make_error(pg_error_text(result.get(), connection));
        return result;
    };
    if (PQtransactionStatus(connection) != PQTRANS_IDLE)
        return answered(PgResult(PQexecParams(connection, statement.text.c_str(), count, statement.parameter_types.data(),
            pointers.data(), nullptr, nullptr, 0)));
    std::string name(statement.name);
    auto execute = [&] { return PgResult(PQexecPrepared(connection, name.c_str(), count, pointers.data(), nullptr, nullptr, 0)); };
    auto result = execute();
    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK || !is_unknown_statement(result.get()))
        return answered(std::move(result));
    PgResult prepared(PQprepare(connection, name.c_str(), statement.text.c_str(), count, statement.parameter_types.data()));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(prepared.get(), connection));
    return answered(execute());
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

std::string cell(PGresult* result, int row, Column column)
{
    return PQgetvalue(result, row, static_cast<int>(column));
}

bool is_null(PGresult* result, int row, Column column)
{
    return PQgetisnull(result, row, static_cast<int>(column));
}

PostgresReachedRoutine routine_of(PGresult* result, int row)
{
    return PostgresReachedRoutine {
        .kind = cell(result, row, Column::is_function) == "t" ? PostgresRoutineKind::function : PostgresRoutineKind::operator_,
        .extension = cell(result, row, Column::extension),
        .built_in = cell(result, row, Column::built_in) == "t",
        .signature = cell(result, row, Column::signature),
        .shown = cell(result, row, Column::shown),
        .reach = reach_of(cell(result, row, Column::reach)),
        .through = cell(result, row, Column::through),
        .sql_body = is_null(result, row, Column::sql_body) ? std::nullopt
                                                           : std::optional<std::string>(cell(result, row, Column::sql_body)),
        .identity = cell(result, row, Column::identity),
        .oid = static_cast<uint32_t>(std::stoul(cell(result, row, Column::routine))),
    };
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
void add_described(PGresult* result, TreeCalls const& calls, std::vector<PostgresReachedRoutine>& routines)
{
    for (int row = 0; row < PQntuples(result); ++row) {
        auto routine = routine_of(result, row);
        bool function = routine.kind == PostgresRoutineKind::function;
        bool listed = cell(result, row, Column::listed) == "t";
        auto found = calls.counts.find({ function, routine.oid, cell(result, row, Column::reach), routine.through });
        bool counts = !listed || found == calls.counts.end() || found->second.always || routine.identity.starts_with("sql:")
            || (found->second.of_constants && cell(result, row, Column::volatility) == "i");
        if (counts)
            routines.push_back(std::move(routine));
    }
}

// The second statement, where one is needed: the calls resolved where a name has an overload the
// server may choose beside its own, and the trees' routines described; or only the latter.
Status add_resolved_calls(pg_conn* connection, PostgresCatalogueQuestion const& question, ClosureRest const& rest,
    std::vector<PostgresReachedRoutine>& routines)
{
    auto calls = tree_calls(rest.trees);
    std::vector<std::string> tree_values { array_literal(calls.kinds), array_literal(calls.oids), array_literal(calls.reaches),
        array_literal(calls.throughs) };
    if (rest.resolve_calls) {
        std::vector<std::string> values { question.calls, question.fields, question.ranges, rest.relations };
        values.insert(values.end(), tree_values.begin(), tree_values.end());
        auto result = TRY(run_statement(connection, postgres_call_resolution_statement(), values));
        add_described(result.get(), calls, routines);
    } else if (!calls.counts.empty()) {
        auto result = TRY(run_statement(connection, postgres_routine_description_statement(), tree_values));
        add_described(result.get(), calls, routines);
    }
    return Ok {};
}

} // namespace

Result<std::vector<PostgresReachedRoutine>> postgres_reached_routines(pg_conn* connection,
    PostgresCatalogueQuestion const& question)
{
    auto result = TRY(run_statement(connection, postgres_closure_statement(),
        { array_literal(question.relations), array_literal(question.types), array_literal(question.columns), question.calls,
            question.flags, question.fields, question.ranges, array_literal(question.routines) }));
    std::vector<PostgresReachedRoutine> routines;
    ClosureRest rest;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        if (!is_null(result.get(), row, Column::relations)) {
            rest.resolve_calls = cell(result.get(), row, Column::reach) == "resolve";
            rest.relations = cell(result.get(), row, Column::relations);
        } else if (!is_null(result.get(), row, Column::is_function)) {
            routines.push_back(routine_of(result.get(), row));
        } else {
            rest.trees.push_back({ .reach = cell(result.get(), row, Column::reach),
                .through = cell(result.get(), row, Column::through),
                .text = cell(result.get(), row, Column::tree),
                .folded = cell(result.get(), row, Column::folded) == "t" });
        }
    }
    TRY(add_resolved_calls(connection, question, rest, routines));
    return routines;
}

} // namespace velmora
