#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_question.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/sql/postgres_vetted_routines.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

/// A function, aggregate or operator of the server that a read may run, found in the catalogue.
struct PostgresReachedRoutine {
    enum class Reach {
        Named,       // the owner's (or an extension's) of a name the text calls, which the call may pick
        Machinery,   // what a relation or type the read touches runs: views, row policies, indexes,
                     // partition keys, operator classes, type input and output, range support ...
        DomainCheck, // a domain's check, reached where the read may coerce a value to the domain
        Cast,        // a cast the read may apply, among those a converting built-in looks up
    };

    PostgresRoutineKind kind;
    std::string extension;  // the extension it belongs to; empty for none
    bool built_in;          // pg_catalog's own, made with the server (OID below 16384), of no extension
    std::string signature;  // in the vetted lists' form: `area(int4)`, `@>(orders,text)`
    std::string shown;      // as the owner's catalogue shows it: `area(integer)`
    Reach reach;
    std::string through;    // the domain or the cast (`orders → text`) it is reached through
    /// For a Named function in SQL, neither SECURITY DEFINER nor with settings of its own: its
    /// body as the server keeps it, which runs as if the caller had written it.
    std::optional<std::string> sql_body;
};

/// Asks the catalogue, in one statement (`postgres_catalogue_closure_statement`) run by `run` on
/// a session narrowed as the member's is (its role, settings and search path) and with plain
/// catalogue reads only, which routines a read of `question` may run. The relations and types it names are resolved as the server resolves them
/// (to_regclass, to_regtype), then followed through pg_depend, both to what they are made of
/// and to what is attached to them: a view's rule and the relations it reads, row policies
/// that apply to the session's role, inheritance children and partitions, indexes (operator
/// classes, expressions, predicates), constraints, statistics objects, partition keys, column
/// types and everything a type reaches (elements, bases, range subtypes and support, composite
/// columns, input and output, default btree and hash operator classes and their families,
/// casts). What pg_depend does not record, the server's own pinned objects, is found in the
/// stored expression trees (for built-ins) and in the owner's catalogues (the owner's casts,
/// default operator classes and family members over built-in types). Kept out, since a read
/// never runs them: triggers, column defaults and generated columns, foreign keys, other
/// relations' views, policies for other roles or commands. A function in a CHECK, an index
/// expression or predicate or a statistics expression counts only when IMMUTABLE (the planner
/// folds those calls of constants); a domain's check only where the read may coerce a literal
/// to the domain or to a container of it; a cast only where the read may apply it.
Result<std::vector<PostgresReachedRoutine>> postgres_reached_routines(PostgresCatalogueRunner const& run,
    PostgresCatalogueQuestion const& question);

/// The one statement `postgres_reached_routines` runs.
PostgresCatalogueStatement const& postgres_catalogue_closure_statement();

} // namespace velmora
