#pragma once

#include "base/result.h"
#include "db/members/postgres_catalogue_question.h"
#include "db/members/postgres_catalogue_runner.h"
#include "db/sql/postgres_vetted_routines.h"

#include <cstdint>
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
    /// For an owner's function in SQL, neither SECURITY DEFINER nor with settings of its own, kept
    /// as text: its body, which runs (or the planner inlines) as if the caller had written it.
    std::optional<std::string> sql_body;
    /// What a function runs, `language:library:symbol` for compiled code, else
    /// `language::md5 of the body` (`:+` after either when it is SECURITY DEFINER, has settings
    /// of its own or a body fixed at creation): an extension's routine is its script's only while
    /// this is what the script made. Empty for an operator.
    std::string identity;
    uint32_t oid {}; // in this database, to judge an owner's function whole
};

/// Asks the catalogue, on a session narrowed as the member's is (its role, settings and search
/// path) and with plain catalogue reads only, which routines a read of `question` may run. The
/// relations and types the question names are resolved as the server resolves them
/// (to_regclass, to_regtype), then followed through pg_depend to what they are made of, and
/// through each catalogue's own index to what is attached to them: a view's rule and the
/// relations it reads (as the view's owner, or the caller for security_invoker), row policies
/// that apply to the role a relation is read as, inheritance children and partitions, indexes
/// (operator classes where the read names an indexed column, expressions, predicates), CHECKs
/// where the planner may exclude by them, statistics objects, partition keys, column types
/// where the read names the column and everything a type reaches (elements, bases, range
/// subtypes and support, composite columns, input and output, default btree and hash operator
/// classes and their families, casts), and the parameter and result types and defaults of the
/// functions `question.routines` names. What pg_depend does not record, the server's own pinned
/// routines, is found in the stored expression trees, which come back whole and are read here
/// (`postgres_stored_calls`); a second statement describes their routines. Kept out, since a
/// read never runs them: triggers, column defaults and generated columns, foreign keys, other
/// relations' views and CHECKs, policies for other roles or commands, a partition's parent and
/// siblings. In what the planner folds, a function counts when it is IMMUTABLE of constants or
/// plain SQL (inlined); a domain's check only where the read may coerce a literal to the domain
/// or to a container of it; a cast only where the read may apply it; a function or operator of a
/// name the text calls (or the server looks up for it) only where PostgreSQL's rules for
/// choosing among overloads may pick it.
///
/// The statements (`postgres_catalogue_statements.h`) run through `run`: on the desktop's warm
/// session, which prepares each once (`postgres_warm_session.h`), or unnamed on a connection of
/// the reader's own (`postgres_catalogue_runner_on`); their generic plans probe the catalogues'
/// indexes by what the read reaches, whatever the database's size.
Result<std::vector<PostgresReachedRoutine>> postgres_reached_routines(PostgresCatalogueRunner const& run,
    PostgresCatalogueQuestion const& question);

} // namespace velmora
