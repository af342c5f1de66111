#pragma once

#include "base/result.h"
#include "db/sql/postgres_vetted_routines.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace velmora {

/// A function, aggregate or operator the server resolved for a member's read, or one that the
/// read's run can reach beside them.
struct PostgresResolvedRoutine {
    enum class Reach {
        Statement,   // the server picked it for the statement (or for a view or row policy it reads)
        DomainCheck, // a check of a domain among the statement's types calls it
        TextCast,    // the function of a cast to text from one of the statement's types
        JsonCast,    // the function of a cast to json or jsonb from one of them
    };

    PostgresRoutineKind kind;
    std::string extension;  // the extension it belongs to; empty for none
    bool built_in;          // pg_catalog's own, made with the server (OID below 16384), of no extension
    std::string signature;  // in the vetted lists' form: `area(int4)`, `@>(orders,text)`
    std::string shown;      // as the owner's catalogue shows it: `area(integer)`
    Reach reach;
    /// For a domain check or a cast: the type it applies to is reached only as a column (or the
    /// row) of a relation the statement reads, which no check or cast touches unless a routine
    /// converts that row or column.
    bool through_relation_row;
    std::string through;    // the domain or the cast (`orders → text`) it is reached through
};

/// What the server answered for a read: the routines it resolved, or why it was not asked.
struct PostgresResolution {
    enum class Asked {
        Yes,
        NoViewPossible,     // a hot standby, or a login without the TEMPORARY right on the database
        OwnersEventTrigger, // an event trigger of the owner's would run as the view is made
    };
    Asked asked;
    std::vector<PostgresResolvedRoutine> routines;
    std::string event_trigger; // the trigger's name, for OwnersEventTrigger
};

/// The text sent to ask the server: in one transaction that is rolled back, a temporary view of
/// `query` (the statement's own text, on lines of its own inside a subquery) and the question
/// what its rule holds. Creating a view analyses the query, resolving every name, overload,
/// operator, coercion and cast as a run of it would, and runs none of it.
std::string postgres_resolution_batch(std::string_view query);

/// Asks the server, on the member's own session (its settings, role and search path) and in one
/// round trip, what it resolved for `query`, a read that can stand as a subquery: every function,
/// aggregate and operator its analysed tree holds (implicit ones included: BETWEEN's, IN's, the
/// sort and group operators, casts and coercions), those of the views and row policies it reads
/// (the owner's, recursively), and those the domain checks and casts to text and JSON of its types
/// call. Not asked when the server cannot make a temporary view: a hot standby or a login without
/// the TEMPORARY right; nor when an enabled event trigger (the owner's, since only a superuser
/// makes one) would run as the view is made, which the batch stops before. Fails with the
/// server's error for a query it refuses.
Result<PostgresResolution> postgres_resolved_routines(pg_conn* connection, std::string_view query);

} // namespace velmora
