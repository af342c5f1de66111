#include "db/members/postgres_resolved_routines.h"

#include "db/sql/postgres_result.h"
#include "db/sql/db_error_text.h"

#include <libpq-fe.h>
#include <memory>

namespace velmora {
namespace {

constexpr char view_name[] = "velmora_member_read";

// The routines an analysed tree holds, as (is a function, OID) rows: the server's own
// nodeToString form of a view's rule, a policy's or a domain check's expression, where every
// function call, aggregate, window function, RANGE offset function and sample method is written
// ":funcid 123" (or its node's name for it) and every operator, looked up by name or not
// (BETWEEN's, IN's, a CASE's, the sort and group operators), ":opno 96" and the like. A name
// inside the tree is written with its spaces escaped, so no text of the statement reads as a
// field. pg_depend would not do: the server records no dependency on its own pinned objects.
std::string tree_routines(std::string const& tree)
{
    return "(SELECT found[1] OPERATOR(pg_catalog.<>) ALL (ARRAY['opno', 'eqop', 'sortop']), found[2]::pg_catalog.oid"
           " FROM pg_catalog.regexp_matches(" + tree + ", ':(funcid|aggfnoid|winfnoid|startInRangeFunc|endInRangeFunc"
           "|tsmhandler|opno|eqop|sortop) ([0-9]+)', 'g') AS found"
           " UNION ALL SELECT false, listed::pg_catalog.oid FROM pg_catalog.regexp_matches(" + tree
        + ", ':opnos \\(o([ 0-9]*)\\)', 'g') AS list, pg_catalog.regexp_split_to_table(list[1], ' ') AS listed"
          " WHERE listed OPERATOR(pg_catalog.<>) '')";
}

// The types an analysed tree holds: every field that names one (":consttype 23", ":vartype",
// ":resulttype" of a cast or a domain coercion, ":typeId", ...) and the column types of a
// function's or VALUES' columns. A number that is no type's OID joins nothing.
std::string tree_types(std::string const& tree)
{
    return "(SELECT found[2]::pg_catalog.oid FROM pg_catalog.regexp_matches(" + tree
        + ", ':([A-Za-z_]*type|[A-Za-z_]*typeid|typeId) ([0-9]+)', 'g') AS found"
          " UNION ALL SELECT listed::pg_catalog.oid FROM pg_catalog.regexp_matches(" + tree
        + ", ':(coltypes|aggargtypes) \\(o([ 0-9]*)\\)', 'g') AS list,"
          " pg_catalog.regexp_split_to_table(list[2], ' ') AS listed WHERE listed OPERATOR(pg_catalog.<>) '')";
}

// Runs in the member's session, whose search path the owner sets: every name is qualified with
// pg_catalog and every operator written OPERATOR(pg_catalog.x), so nothing of the owner's can
// answer for them. The holders are the temporary view's rule, the rules of the owner's views it
// reads and the row policies of the owner's relations with row security, recursively: reading
// a view or such a table runs what they hold. The types are those the trees hold and, for the
// routines that convert a whole row, the rows of the relations read, with what they are made of
// (columns, elements, base and range types, and the types a domain's check holds).
std::string const& resolution_query()
{
    static std::string const query = std::string(R"(WITH RECURSIVE
holders(classid, objid) AS (
    SELECT 'pg_catalog.pg_rewrite'::pg_catalog.regclass::pg_catalog.oid, r.oid FROM pg_catalog.pg_rewrite r
    WHERE r.ev_class OPERATOR(pg_catalog.=) 'pg_temp.velmora_member_read'::pg_catalog.regclass::pg_catalog.oid
  UNION
    SELECT held.classid, held.objid FROM holders h
    JOIN pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) h.classid AND d.objid OPERATOR(pg_catalog.=) h.objid
     AND d.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid
    JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) d.refobjid AND c.oid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
    CROSS JOIN LATERAL (
        SELECT 'pg_catalog.pg_rewrite'::pg_catalog.regclass::pg_catalog.oid, r.oid FROM pg_catalog.pg_rewrite r
        WHERE r.ev_class OPERATOR(pg_catalog.=) c.oid AND c.relkind OPERATOR(pg_catalog.=) 'v'::pg_catalog.char
        UNION ALL
        SELECT 'pg_catalog.pg_policy'::pg_catalog.regclass::pg_catalog.oid, p.oid FROM pg_catalog.pg_policy p
        WHERE p.polrelid OPERATOR(pg_catalog.=) c.oid AND c.relrowsecurity) AS held(classid, objid)),
trees(tree) AS (
    SELECT r.ev_action::pg_catalog.text FROM holders JOIN pg_catalog.pg_rewrite r ON r.oid OPERATOR(pg_catalog.=) holders.objid
    WHERE holders.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_rewrite'::pg_catalog.regclass::pg_catalog.oid
  UNION ALL
    SELECT pg_catalog.concat(p.polqual::pg_catalog.text, p.polwithcheck::pg_catalog.text)
    FROM holders JOIN pg_catalog.pg_policy p ON p.oid OPERATOR(pg_catalog.=) holders.objid
    WHERE holders.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_policy'::pg_catalog.regclass::pg_catalog.oid),
relations(relation) AS (
    SELECT DISTINCT d.refobjid FROM holders h
    JOIN pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) h.classid AND d.objid OPERATOR(pg_catalog.=) h.objid
     AND d.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid),
types(type, row_only) AS (
    SELECT DISTINCT found.type, false FROM trees CROSS JOIN LATERAL )")
        + tree_types("trees.tree")
        + R"( AS found(type)
  UNION
    SELECT c.reltype, true FROM relations JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) relations.relation
    WHERE c.reltype OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
  UNION
    SELECT part.type, types.row_only FROM types CROSS JOIN LATERAL (
        SELECT a.atttypid FROM pg_catalog.pg_type t
        JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) t.typrelid
        WHERE t.oid OPERATOR(pg_catalog.=) types.type
          AND a.attnum OPERATOR(pg_catalog.>) 0::pg_catalog.int2 AND NOT a.attisdropped
        UNION ALL SELECT t.typelem FROM pg_catalog.pg_type t
        WHERE t.oid OPERATOR(pg_catalog.=) types.type AND t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT t.typbasetype FROM pg_catalog.pg_type t
        WHERE t.oid OPERATOR(pg_catalog.=) types.type AND t.typbasetype OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT r.rngsubtype FROM pg_catalog.pg_range r WHERE r.rngtypid OPERATOR(pg_catalog.=) types.type
        UNION ALL SELECT r.rngtypid FROM pg_catalog.pg_range r WHERE r.rngmultitypid OPERATOR(pg_catalog.=) types.type
        UNION ALL SELECT checked.type FROM pg_catalog.pg_constraint k
            CROSS JOIN LATERAL )"
        + tree_types("k.conbin::pg_catalog.text")
        + R"( AS checked(type)
            WHERE k.contypid OPERATOR(pg_catalog.=) types.type) AS part(type)),
type_reach(type, row_only) AS (
    SELECT type, pg_catalog.bool_and(row_only) FROM types GROUP BY type),
routines(is_function, routine, reach, row_only, through) AS (
    SELECT found.is_function, found.routine, 'statement', false, '' FROM trees
    CROSS JOIN LATERAL )"
        + tree_routines("trees.tree")
        + R"( AS found(is_function, routine)
  UNION ALL
    SELECT found.is_function, found.routine, 'domain', type_reach.row_only, pg_catalog.format_type(t.oid, NULL)
    FROM type_reach JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) type_reach.type
    JOIN pg_catalog.pg_constraint k ON k.contypid OPERATOR(pg_catalog.=) t.oid
    CROSS JOIN LATERAL )"
        + tree_routines("k.conbin::pg_catalog.text")
        + R"( AS found(is_function, routine)
    WHERE t.typtype OPERATOR(pg_catalog.=) 'd'::pg_catalog.char
  UNION ALL
    SELECT true, c.castfunc,
        CASE WHEN c.casttarget OPERATOR(pg_catalog.=) 'pg_catalog.text'::pg_catalog.regtype::pg_catalog.oid
             THEN 'text cast' ELSE 'json cast' END,
        type_reach.row_only,
        pg_catalog.format_type(c.castsource, NULL) OPERATOR(pg_catalog.||) ' → '
            OPERATOR(pg_catalog.||) pg_catalog.format_type(c.casttarget, NULL)
    FROM type_reach JOIN pg_catalog.pg_cast c ON c.castsource OPERATOR(pg_catalog.=) type_reach.type
    JOIN pg_catalog.pg_proc f ON f.oid OPERATOR(pg_catalog.=) c.castfunc
    WHERE c.casttarget OPERATOR(pg_catalog.=) ANY (ARRAY['pg_catalog.text'::pg_catalog.regtype::pg_catalog.oid,
              'pg_catalog.json'::pg_catalog.regtype::pg_catalog.oid, 'pg_catalog.jsonb'::pg_catalog.regtype::pg_catalog.oid])
      AND (f.oid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
           OR f.pronamespace OPERATOR(pg_catalog.<>) 'pg_catalog'::pg_catalog.regnamespace::pg_catalog.oid))
SELECT DISTINCT r.is_function, coalesce(e.extname::pg_catalog.text, ''),
    coalesce(p.pronamespace, o.oprnamespace) OPERATOR(pg_catalog.=) 'pg_catalog'::pg_catalog.regnamespace::pg_catalog.oid
        AND r.routine OPERATOR(pg_catalog.<) 16384::pg_catalog.oid AND e.oid IS NULL,
    CASE WHEN r.is_function
        THEN p.proname::pg_catalog.text OPERATOR(pg_catalog.||) '(' OPERATOR(pg_catalog.||) coalesce((
            SELECT pg_catalog.string_agg(t.typname::pg_catalog.text, ',' ORDER BY a.n)
            FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY AS a(type, n)
            JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) a.type), '') OPERATOR(pg_catalog.||) ')'
        ELSE o.oprname::pg_catalog.text OPERATOR(pg_catalog.||) '('
            OPERATOR(pg_catalog.||) coalesce((SELECT t.typname::pg_catalog.text FROM pg_catalog.pg_type t
                WHERE t.oid OPERATOR(pg_catalog.=) o.oprleft), 'NONE') OPERATOR(pg_catalog.||) ','
            OPERATOR(pg_catalog.||) coalesce((SELECT t.typname::pg_catalog.text FROM pg_catalog.pg_type t
                WHERE t.oid OPERATOR(pg_catalog.=) o.oprright), 'NONE') OPERATOR(pg_catalog.||) ')' END,
    CASE WHEN r.is_function THEN pg_catalog.format('%s', r.routine::pg_catalog.regprocedure)
        ELSE pg_catalog.format('%s', r.routine::pg_catalog.regoperator) END,
    r.reach, r.row_only, r.through
FROM routines r
LEFT JOIN LATERAL (SELECT p.* FROM pg_catalog.pg_proc p
    WHERE r.is_function AND p.oid OPERATOR(pg_catalog.=) r.routine) AS p ON true
LEFT JOIN LATERAL (SELECT o.* FROM pg_catalog.pg_operator o
    WHERE NOT r.is_function AND o.oid OPERATOR(pg_catalog.=) r.routine) AS o ON true
LEFT JOIN LATERAL (SELECT e.oid, e.extname FROM pg_catalog.pg_depend x
    JOIN pg_catalog.pg_extension e ON e.oid OPERATOR(pg_catalog.=) x.refobjid
    WHERE x.objid OPERATOR(pg_catalog.=) r.routine
      AND x.classid OPERATOR(pg_catalog.=) CASE WHEN r.is_function THEN 'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid
                                               ELSE 'pg_catalog.pg_operator'::pg_catalog.regclass::pg_catalog.oid END
      AND x.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_extension'::pg_catalog.regclass::pg_catalog.oid
      AND x.deptype OPERATOR(pg_catalog.=) 'e'::pg_catalog.char) AS e ON true
WHERE p.oid IS NOT NULL OR o.oid IS NOT NULL)";
    return query;
}

// Why the server cannot be asked, read first in the same batch: whether it can make no temporary
// view for the member (a hot standby cannot write even its catalogue; a login may lack the
// TEMPORARY right on the database), and the first enabled event trigger that would run when the
// view is made (event triggers fire for temporary objects too, whatever the role).
constexpr char event_trigger_filter[]
    = "FROM pg_catalog.pg_event_trigger e WHERE e.evtenabled OPERATOR(pg_catalog.<>) 'D'::pg_catalog.char"
      " AND e.evtevent OPERATOR(pg_catalog.=) ANY (ARRAY['ddl_command_start', 'ddl_command_end']::pg_catalog.name[])"
      " AND (e.evttags IS NULL OR 'CREATE VIEW' OPERATOR(pg_catalog.=) ANY (e.evttags))";

std::string preconditions_query()
{
    return "SELECT pg_catalog.pg_is_in_recovery() OR NOT pg_catalog.has_database_privilege("
           "pg_catalog.current_database(), 'TEMPORARY'), (SELECT e.evtname::pg_catalog.text "
        + std::string(event_trigger_filter) + " ORDER BY e.evtname LIMIT 1)";
}

// Ends the batch with an error, before the view is made, where an event trigger would run: the
// text cast to a number fails for every row there is and runs for none where there is none.
std::string stop_before_event_triggers()
{
    return "SELECT ('event trigger ' OPERATOR(pg_catalog.||) e.evtname)::pg_catalog.int4 " + std::string(event_trigger_filter);
}

PostgresResolvedRoutine::Reach reach_of(std::string_view reach)
{
    if (reach == "domain")
        return PostgresResolvedRoutine::Reach::DomainCheck;
    if (reach == "text cast")
        return PostgresResolvedRoutine::Reach::TextCast;
    if (reach == "json cast")
        return PostgresResolvedRoutine::Reach::JsonCast;
    return PostgresResolvedRoutine::Reach::Statement;
}

std::vector<PostgresResolvedRoutine> routines_of(PGresult* result)
{
    std::vector<PostgresResolvedRoutine> routines;
    for (int row = 0; row < PQntuples(result); ++row) {
        auto cell = [&](int column) { return std::string(PQgetvalue(result, row, column)); };
        routines.push_back(PostgresResolvedRoutine {
            .kind = cell(0) == "t" ? PostgresRoutineKind::function : PostgresRoutineKind::operator_,
            .extension = cell(1),
            .built_in = cell(2) == "t",
            .signature = cell(3),
            .shown = cell(4),
            .reach = reach_of(cell(5)),
            .through_relation_row = cell(6) == "t",
            .through = cell(7),
        });
    }
    return routines;
}

} // namespace

std::string postgres_resolution_batch(std::string_view query)
{
    // The query stands on lines of its own, so that a final line comment ends before the closing
    // parenthesis; the check proved it one complete SELECT, so its parentheses, quotes and
    // comments close within it. BEGIN READ WRITE lets a login whose transactions default to
    // read-only make the view, which the ROLLBACK takes back with the rest.
    return preconditions_query() + ";\nBEGIN READ WRITE;\n" + stop_before_event_triggers()
        + ";\nCREATE TEMPORARY VIEW " + view_name
        + " AS SELECT 1 FROM (\n" + std::string(query) + "\n) AS velmora_read;\n" + resolution_query()
        + ";\nROLLBACK";
}

Result<PostgresResolution> postgres_resolved_routines(pg_conn* connection, std::string_view query)
{
    if (!PQsendQuery(connection, postgres_resolution_batch(query).c_str()))
        return make_error(pg_error_text(nullptr, connection));
    // The results in order: the preconditions, BEGIN, the event trigger stop (no rows), CREATE,
    // the routines, ROLLBACK; after an error the server skips the rest of the batch.
    std::optional<std::pair<bool, std::string>> preconditions;
    size_t row_results = 0;
    std::optional<std::vector<PostgresResolvedRoutine>> routines;
    PgResult failed;
    while (PGresult* next = PQgetResult(connection)) {
        PgResult result(next);
        auto status = PQresultStatus(result.get());
        if (status == PGRES_TUPLES_OK && ++row_results == 1 && PQntuples(result.get()) == 1)
            preconditions.emplace(std::string(PQgetvalue(result.get(), 0, 0)) == "t", PQgetvalue(result.get(), 0, 1));
        else if (status == PGRES_TUPLES_OK && row_results == 3)
            routines = routines_of(result.get());
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed)
            failed = std::move(result);
    }
    if (!failed && routines)
        return PostgresResolution { PostgresResolution::Asked::Yes, std::move(*routines), {} };
    std::string failure = pg_error_text(failed.get(), connection);
    // A failed batch leaves its transaction open and aborted.
    PgResult rolled_back(PQexec(connection, "ROLLBACK"));
    if (preconditions && preconditions->first)
        return PostgresResolution { PostgresResolution::Asked::NoViewPossible, {}, {} };
    if (preconditions && !preconditions->second.empty())
        return PostgresResolution { PostgresResolution::Asked::OwnersEventTrigger, {}, std::move(preconditions->second) };
    return make_error(failure);
}

} // namespace velmora
