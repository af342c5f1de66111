#include "db/members/postgres_catalogue_closure.h"

#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"
#include "db/sql/postgres_stored_calls.h"

#include <libpq-fe.h>

#include <map>
#include <string_view>

namespace velmora {
namespace {

// The routines an expression tree the server stored holds, as (is a function, OID) rows: its
// nodeToString form, where every function call, aggregate, window function, RANGE offset function
// and sample method is written ":funcid 123" (or its node's name for it) and every operator
// ":opno 96" and the like. pg_depend records none of the server's own pinned routines.
std::string tree_routines(std::string const& tree)
{
    return "(SELECT found[1] #<># ALL (ARRAY['opno', 'eqop', 'sortop']), found[2]::pg_catalog.oid"
           " FROM pg_catalog.regexp_matches(" + tree + ", ':(funcid|aggfnoid|winfnoid|startInRangeFunc|endInRangeFunc"
           "|tsmhandler|opno|eqop|sortop) ([0-9]+)', 'g') AS found"
           " UNION ALL SELECT false, listed::pg_catalog.oid FROM pg_catalog.regexp_matches(" + tree
        + ", ':opnos \\(o([ 0-9]*)\\)', 'g') AS list, pg_catalog.regexp_split_to_table(list[1], ' ') AS listed"
          " WHERE listed #<># '')";
}

// The type a value of type `x` counts as in the server's choice of a function or operator: a
// domain as its base type (two levels of domains; a deeper one stays a domain, which any type
// is then taken to reach).
std::string base_type(std::string const& x)
{
    return "coalesce((SELECT CASE WHEN b.typtype #=# 'd'::pg_catalog.char THEN b.typbasetype ELSE b.oid END"
           " FROM pg_catalog.pg_type t JOIN pg_catalog.pg_type b ON b.oid #=# CASE WHEN t.typtype #=# 'd'::pg_catalog.char"
           " THEN t.typbasetype ELSE t.oid END WHERE t.oid #=# " + x + "), " + x + ")";
}

// Whether a value of type `from` (NULL: a type the tree does not know) may become an argument of
// type `to` in the server's choice of a function or operator (`can_coerce_type` with implicit
// casts, domains read as their base types), erring towards yes: the same type, a pseudo-type
// (unknown, polymorphic) or a deeper domain on either side, an implicit cast, or two array types.
std::string coercible(std::string const& from, std::string const& to)
{
    auto source = base_type(from), target = base_type(to);
    return "(" + from + " IS NULL OR " + from + " #=# " + to + " OR " + source + " #=# " + target
        + " OR EXISTS (SELECT FROM pg_catalog.pg_type x WHERE x.oid #=# ANY (ARRAY[" + source + ", " + target + "])"
          " AND x.typtype #=# ANY ('{p,d}'::pg_catalog.char[]))"
          " OR EXISTS (SELECT FROM pg_catalog.pg_cast g WHERE g.castsource #=# " + source + " AND g.casttarget #=# " + target
        + " AND g.castcontext #=# 'i'::pg_catalog.char)"
          " OR EXISTS (SELECT FROM pg_catalog.pg_type x, pg_catalog.pg_type y WHERE x.oid #=# " + source
        + " AND y.oid #=# " + target + " AND x.typcategory #=# 'A'::pg_catalog.char AND y.typcategory #=# 'A'::pg_catalog.char))";
}

// Whether, for a call whose every argument is an untyped literal, the server sets `candidate` (a
// type at one position) aside for pg_catalog's `rival` of the same position: at an unknown
// position it keeps the candidates that take the string category where any does, and of those
// the ones that take the category's preferred type (text) where any does (func_select_candidate).
std::string loses_to_string_category(std::string const& candidate, std::string const& rival)
{
    return "EXISTS (SELECT FROM pg_catalog.pg_type taken, pg_catalog.pg_type rival WHERE taken.oid #=# " + candidate
        + " AND rival.oid #=# " + rival + " AND rival.typcategory #=# 'S'::pg_catalog.char"
          " AND (taken.typcategory #<># 'S'::pg_catalog.char OR (rival.typispreferred AND NOT taken.typispreferred)))";
}

void replace_all(std::string& text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The question runs on a session narrowed as the member's is, whose search path the owner sets:
// every name is qualified with pg_catalog and every operator written OPERATOR(pg_catalog.x)
// (here #x#), so nothing of the owner's can answer for them. Each statement is one fixed text
// whose values are parameters, planned once per session and alike for any database.
constexpr char closure_template[] = R"sql(WITH RECURSIVE
k AS (SELECT
    'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid AS class,
    'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid AS type,
    'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid AS proc,
    'pg_catalog.pg_operator'::pg_catalog.regclass::pg_catalog.oid AS operator,
    'pg_catalog.pg_constraint'::pg_catalog.regclass::pg_catalog.oid AS constraint_,
    'pg_catalog.pg_rewrite'::pg_catalog.regclass::pg_catalog.oid AS rewrite,
    'pg_catalog.pg_policy'::pg_catalog.regclass::pg_catalog.oid AS policy,
    'pg_catalog.pg_cast'::pg_catalog.regclass::pg_catalog.oid AS cast_,
    'pg_catalog.pg_opclass'::pg_catalog.regclass::pg_catalog.oid AS opclass,
    'pg_catalog.pg_opfamily'::pg_catalog.regclass::pg_catalog.oid AS opfamily,
    'pg_catalog.pg_amop'::pg_catalog.regclass::pg_catalog.oid AS amop,
    'pg_catalog.pg_amproc'::pg_catalog.regclass::pg_catalog.oid AS amproc,
    'pg_catalog.pg_statistic_ext'::pg_catalog.regclass::pg_catalog.oid AS statistic,
    'pg_catalog.pg_trigger'::pg_catalog.regclass::pg_catalog.oid AS trigger_,
    'pg_catalog.pg_attrdef'::pg_catalog.regclass::pg_catalog.oid AS attrdef,
    'pg_catalog.pg_aggregate'::pg_catalog.regclass::pg_catalog.oid AS aggregate,
    'pg_catalog.pg_transform'::pg_catalog.regclass::pg_catalog.oid AS transform,
    'pg_catalog.pg_namespace'::pg_catalog.regclass::pg_catalog.oid AS namespace,
    'pg_catalog.pg_language'::pg_catalog.regclass::pg_catalog.oid AS language,
    'pg_catalog.pg_extension'::pg_catalog.regclass::pg_catalog.oid AS extension,
    'pg_catalog.pg_am'::pg_catalog.regclass::pg_catalog.oid AS am,
    'pg_catalog.pg_collation'::pg_catalog.regclass::pg_catalog.oid AS collation,
    'pg_catalog'::pg_catalog.regnamespace::pg_catalog.oid AS catalog,
    ARRAY(SELECT a.oid FROM pg_catalog.pg_am a WHERE a.amname #=# ANY ('{btree,hash}'::pg_catalog.name[])) AS sorting_ams,
    (SELECT r.oid FROM pg_catalog.pg_roles r WHERE r.rolname #=# CURRENT_USER) AS me,
    ARRAY(SELECT n.oid FROM pg_catalog.pg_namespace n
          WHERE n.nspname #=# ANY (pg_catalog.current_schemas(true))) AS path,
    pg_catalog.strpos($5::pg_catalog.text, 'u') #>#0 AS untyped,
    pg_catalog.strpos($5::pg_catalog.text, 'a') #>#0 AS array_made,
    pg_catalog.strpos($5::pg_catalog.text, 'w') #>#0 AS star,
    pg_catalog.strpos($5::pg_catalog.text, 'e') #>#0 AS every_column,
    pg_catalog.strpos($5::pg_catalog.text, 'n') #>#0 AS natural,
    pg_catalog.strpos($5::pg_catalog.text, 'o') #>#0 AS set_operation,
    pg_catalog.strpos($5::pg_catalog.text, 'r') #>#0 AS fills_rows,
    pg_catalog.strpos($5::pg_catalog.text, 't') #>#0 AS writes_text,
    pg_catalog.strpos($5::pg_catalog.text, 'j') #>#0 AS writes_json,
    pg_catalog.strpos($5::pg_catalog.text, 'v') #>#0 AS value_function,
    'pg_catalog.unknown'::pg_catalog.regtype::pg_catalog.oid AS unknown),
named_relations AS (
    SELECT DISTINCT pg_catalog.to_regclass(n)::pg_catalog.oid AS oid FROM pg_catalog.unnest($1::pg_catalog.text[]) AS n),
ranges AS (
    SELECT r.value #->># 'a' AS alias, pg_catalog.to_regclass(r.value #->># 'r')::pg_catalog.oid AS relation
    FROM pg_catalog.jsonb_array_elements($7::pg_catalog.jsonb) AS r(value)),
-- The fields selected by name that may be no column of their row: the relation they qualify is
-- not known (a subquery's, a CTE's, an expression's row) or has no column of that name. The
-- server then reads the name as a function of the row or a cast to a type (column notation).
notation AS (
    SELECT DISTINCT f.value #->># 'f' AS name FROM pg_catalog.jsonb_array_elements($6::pg_catalog.jsonb) AS f(value)
    WHERE f.value #->># 'q' IS NULL
       OR NOT EXISTS (SELECT FROM ranges r WHERE r.alias #=# (f.value #->># 'q') AND r.relation IS NOT NULL)
       OR EXISTS (SELECT FROM ranges r WHERE r.alias #=# (f.value #->># 'q') AND (r.relation IS NULL
           OR NOT EXISTS (SELECT FROM pg_catalog.pg_attribute a WHERE a.attrelid #=# r.relation
               AND a.attname::pg_catalog.text #=# (f.value #->># 'f') AND a.attnum #>#0::pg_catalog.int2 AND NOT a.attisdropped)))),
named_types AS (
    SELECT DISTINCT pg_catalog.to_regtype(n)::pg_catalog.oid AS oid FROM pg_catalog.unnest($2::pg_catalog.text[]) AS n
  UNION
    SELECT pg_catalog.to_regtype(pg_catalog.quote_ident(n.name))::pg_catalog.oid FROM notation n),
calls AS (
    SELECT c.n AS id, (c.value #->># 'o')::pg_catalog.bool AS is_operator, c.value #->># 's' AS schema,
        c.value #->># 'n' AS name, (c.value #->># 'a')::pg_catalog.int4 AS arguments,
        (c.value #->># 'x')::pg_catalog.bool AS named, c.value #-># 't' AS types, c.value #-># 'c' AS columns,
        c.value #-># 'f' AS results, c.value #-># 'q' AS qualifiers
    FROM pg_catalog.jsonb_array_elements($4::pg_catalog.jsonb) WITH ORDINALITY AS c(value, n)),
-- Each object reached, with how (ctx: full, child for a relation reached through its parent,
-- imm for what the planner folds, dom a domain's check reached through a column, cast, row,
-- comp, fn a function judged whole), the column it is reached through (col), the domain it
-- belongs to (via), the role row policies are checked as (who), and whether a relation the
-- statement names is its way (named), whose columns count as the statement names them.
reach(cls, obj, ctx, col, via, who, named) AS (
    SELECT k.class, n.oid, 'full', '', '', k.me, true FROM named_relations n, k WHERE n.oid #>=# 16384::pg_catalog.oid
  UNION
    SELECT k.type, n.oid, 'full', '', '', k.me, false FROM named_types n, k WHERE n.oid #>=# 16384::pg_catalog.oid
  UNION
    SELECT k.proc, f.oid, 'fn', '', '', k.me, false FROM pg_catalog.unnest($8::pg_catalog.oid[]) AS f(oid), k
    WHERE f.oid #>=# 16384::pg_catalog.oid
  UNION
    SELECT k.opclass, c.oid, 'full', '', '', k.me, false FROM pg_catalog.pg_opclass c, k
    WHERE c.oid #>=# 16384::pg_catalog.oid AND c.opcdefault AND c.opcintype #<# 16384::pg_catalog.oid
      AND c.opcmethod #=# ANY (k.sorting_ams)
  UNION
    SELECT k.amop, a.oid, 'full', '', '', k.me, false FROM pg_catalog.pg_amop a
    JOIN pg_catalog.pg_opfamily f ON f.oid #=# a.amopfamily, k
    WHERE a.oid #>=# 16384::pg_catalog.oid AND f.oid #<# 16384::pg_catalog.oid AND f.opfmethod #=# ANY (k.sorting_ams)
  UNION
    SELECT k.amproc, a.oid, 'full', '', '', k.me, false FROM pg_catalog.pg_amproc a
    JOIN pg_catalog.pg_opfamily f ON f.oid #=# a.amprocfamily, k
    WHERE a.oid #>=# 16384::pg_catalog.oid AND f.oid #<# 16384::pg_catalog.oid AND f.opfmethod #=# ANY (k.sorting_ams)
  UNION
    SELECT k.cast_, c.oid, 'cast', '', '', k.me, false FROM pg_catalog.pg_cast c, k
    WHERE c.oid #>=# 16384::pg_catalog.oid AND c.castsource #<# 16384::pg_catalog.oid
  UNION
    SELECT next.cls, next.obj, next.ctx, next.col, next.via, next.who, next.named FROM reach r, k, LATERAL (
        -- What the object itself is made of and calls. The routines of what the planner folds
        -- (index expressions and predicates, statistics expressions, a child's CHECK) are read
        -- from their stored trees instead, where it shows which calls take a column.
        SELECT d.refclassid AS cls, d.refobjid AS obj,
            CASE WHEN r.ctx #=# 'cast' THEN 'cast:' #||# r.obj::pg_catalog.text
                 WHEN r.ctx #=# ANY ('{row,comp,fn}'::pg_catalog.text[]) THEN 'full'
                 WHEN r.ctx #=# 'child' AND d.refclassid #<># k.class THEN 'full'
                 ELSE r.ctx END AS ctx,
            CASE WHEN r.cls #=# k.class AND r.ctx #=# ANY ('{full,child}'::pg_catalog.text[]) AND d.objsubid #>#0
                      AND d.refclassid #=# k.type
                      AND EXISTS (SELECT FROM pg_catalog.pg_class c WHERE c.oid #=# r.obj
                          AND c.relkind #=# ANY ('{r,p,v,m,f}'::pg_catalog.char[]))
                 THEN (SELECT CASE WHEN t.typtype #=# 'd'::pg_catalog.char THEN 'd:' ELSE 'c:' END
                          #||# t.oid::pg_catalog.text #||# ':' #||# (a.attname::pg_catalog.text COLLATE pg_catalog."default")
                       FROM pg_catalog.pg_type t, pg_catalog.pg_attribute a
                       WHERE t.oid #=# d.refobjid AND a.attrelid #=# r.obj AND a.attnum #=# d.objsubid::pg_catalog.int2)
                 WHEN r.ctx #=# 'comp' THEN ''
                 ELSE r.col END AS col,
            r.via AS via, w.who,
            r.named AND NOT (r.cls #=# k.rewrite) AS named
        FROM pg_catalog.pg_depend d
        -- A view's rule reads its relations as the view's owner, unless the view says it reads
        -- them as its caller: then both, whatever the option's spelling.
        CROSS JOIN LATERAL pg_catalog.unnest(CASE WHEN r.cls #=# k.rewrite AND d.refclassid #=# k.class
            THEN (SELECT CASE WHEN pg_catalog.array_to_string(v.reloptions, ',') #~*# 'security_invoker'
                              THEN ARRAY[v.relowner, r.who] ELSE ARRAY[v.relowner] END
                  FROM pg_catalog.pg_rewrite w JOIN pg_catalog.pg_class v ON v.oid #=# w.ev_class WHERE w.oid #=# r.obj)
            ELSE ARRAY[r.who] END) AS w(who)
        WHERE d.classid #=# r.cls AND d.objid #=# r.obj
          AND d.deptype #<># ALL ('{e,x}'::pg_catalog.char[])
          AND d.refclassid #<># ALL (ARRAY[k.namespace, k.language, k.extension, k.am, k.collation])
          AND (r.cls #<># ALL (ARRAY[k.proc, k.operator]) OR r.ctx #=# 'fn')
          AND (r.ctx #<># 'cast' OR d.refclassid #=# k.proc)
          AND NOT (r.ctx #=# 'row' AND d.refclassid #=# k.class)
          -- A composite type's relation is followed to its columns' types, not back to its own.
          AND NOT (r.ctx #=# 'comp' AND d.objsubid #=# 0)
          -- A partition or child leads to no parent, and so to no sibling; an index to no table.
          AND NOT (r.cls #=# k.class AND d.refclassid #=# k.class)
          AND NOT (r.cls #=# k.constraint_ AND EXISTS (SELECT FROM pg_catalog.pg_constraint c
                   WHERE c.oid #=# r.obj AND c.contype #=# 'f'::pg_catalog.char))
          AND NOT (d.refclassid #=# ANY (ARRAY[k.proc, k.operator]) AND (r.cls #=# k.statistic
                   OR (r.cls #=# k.constraint_ AND EXISTS (SELECT FROM pg_catalog.pg_constraint c
                       WHERE c.oid #=# r.obj AND c.contypid #=# 0::pg_catalog.oid))
                   OR (r.cls #=# k.class AND EXISTS (SELECT FROM pg_catalog.pg_index i WHERE i.indexrelid #=# r.obj))))
          -- An index's operator classes run only for a read that may use it: one that names a
          -- column the index holds, or a NATURAL join.
          AND NOT (r.cls #=# k.class AND d.refclassid #=# k.opclass AND r.named AND NOT k.natural
                   AND EXISTS (SELECT FROM pg_catalog.pg_index i WHERE i.indexrelid #=# r.obj)
                   AND NOT EXISTS (SELECT FROM pg_catalog.pg_depend x JOIN pg_catalog.pg_attribute a
                       ON a.attrelid #=# x.refobjid AND a.attnum #=# x.refobjsubid::pg_catalog.int2
                       WHERE x.classid #=# k.class AND x.objid #=# r.obj AND x.refclassid #=# k.class
                         AND x.refobjsubid #>#0 AND a.attname::pg_catalog.text #=# ANY ($3::pg_catalog.text[])))
      UNION ALL
        -- What runs beside a relation as it is read, and beside a type's values.
        SELECT d.classid, d.objid,
            CASE WHEN r.cls #=# k.class AND d.classid #=# k.type THEN 'row'
                 WHEN r.cls #=# k.type AND d.classid #=# k.cast_ THEN 'cast'
                 WHEN r.cls #=# k.type AND d.classid #=# k.class THEN 'comp'
                 WHEN r.cls #=# k.type AND d.classid #=# k.constraint_ AND r.col #<># '' THEN 'dom'
                 WHEN r.ctx #=# ANY ('{row,comp}'::pg_catalog.text[]) THEN 'full'
                 ELSE r.ctx END,
            r.col,
            CASE WHEN r.cls #=# k.type AND d.classid #=# k.constraint_ THEN pg_catalog.format_type(r.obj, NULL)
                 ELSE r.via END,
            r.who, r.named
        FROM pg_catalog.pg_depend d
        WHERE d.refclassid #=# r.cls AND d.refobjid #=# r.obj AND r.ctx #<># ALL ('{cast,fn}'::pg_catalog.text[])
          AND CASE
            WHEN r.cls #=# k.class THEN
                d.classid #<># ALL (ARRAY[k.trigger_, k.attrdef, k.proc, k.operator, k.aggregate])
                AND (d.classid #<># k.rewrite OR EXISTS (SELECT FROM pg_catalog.pg_rewrite w
                     WHERE w.oid #=# d.objid AND w.ev_class #=# r.obj AND w.ev_type #=# '1'::pg_catalog.char))
                AND (d.classid #<># k.class OR EXISTS (SELECT FROM pg_catalog.pg_class c
                     WHERE c.oid #=# d.objid AND c.relkind #=# ANY ('{i,I,r,p,f}'::pg_catalog.char[])))
                -- A CHECK is read only where the planner may exclude the relation by it: with
                -- constraint_exclusion at "partition" (the member's session), for a child or
                -- partition reached through its parent and for the branches of a set operation.
                AND (d.classid #<># k.constraint_ OR EXISTS (SELECT FROM pg_catalog.pg_constraint c
                     WHERE c.oid #=# d.objid AND c.contype #<># 'f'::pg_catalog.char AND c.conrelid #=# r.obj
                       AND (c.contype #<># 'c'::pg_catalog.char OR r.ctx #=# 'child' OR k.set_operation)))
                -- Row policies for SELECT that apply to the role the relation is read as: none
                -- for a superuser or BYPASSRLS role, nor for the table's owner unless forced.
                AND (d.classid #<># k.policy OR EXISTS (SELECT FROM pg_catalog.pg_policy p
                     JOIN pg_catalog.pg_class c ON c.oid #=# p.polrelid
                     WHERE p.oid #=# d.objid AND c.relrowsecurity
                       AND NOT EXISTS (SELECT FROM pg_catalog.pg_roles x WHERE x.oid #=# r.who AND (x.rolsuper OR x.rolbypassrls))
                       AND (c.relforcerowsecurity OR NOT pg_catalog.pg_has_role(r.who, c.relowner, 'USAGE'))
                       AND p.polcmd #=# ANY ('{r,*}'::pg_catalog.char[])
                       AND (0::pg_catalog.oid #=# ANY (p.polroles) OR EXISTS (SELECT FROM pg_catalog.unnest(p.polroles) AS role
                            WHERE role #<># 0::pg_catalog.oid AND pg_catalog.pg_has_role(r.who, role, 'MEMBER')))))
                AND (d.classid #<># k.type OR r.ctx #<># 'comp')
            WHEN r.cls #=# k.type THEN
                d.classid #<># ALL (ARRAY[k.proc, k.operator, k.type, k.aggregate, k.transform, k.attrdef, k.trigger_,
                                        k.rewrite, k.policy, k.amop, k.amproc, k.statistic])
                AND (d.classid #<># k.class OR EXISTS (SELECT FROM pg_catalog.pg_class c
                     WHERE c.oid #=# d.objid AND c.relkind #=# 'c'::pg_catalog.char))
                AND (d.classid #<># k.opclass OR EXISTS (SELECT FROM pg_catalog.pg_opclass c
                     WHERE c.oid #=# d.objid AND c.opcdefault AND c.opcmethod #=# ANY (k.sorting_ams)))
            WHEN r.cls #=# ANY (ARRAY[k.opclass, k.opfamily]) THEN d.classid #=# ANY (ARRAY[k.amop, k.amproc])
            ELSE false END
      UNION ALL
        -- Inheritance children and partitions; the families of operator classes and their members.
        SELECT k.class, i.inhrelid, CASE WHEN r.ctx #=# ANY ('{full,row,child}'::pg_catalog.text[]) THEN 'child' ELSE r.ctx END,
            '', r.via, r.who, r.named
        FROM pg_catalog.pg_inherits i WHERE r.cls #=# k.class AND i.inhparent #=# r.obj AND r.ctx #<># 'comp'
      UNION ALL
        SELECT k.opfamily, c.opcfamily, 'full', r.col, r.via, r.who, r.named FROM pg_catalog.pg_opclass c
        WHERE r.cls #=# k.opclass AND c.oid #=# r.obj
      UNION ALL
        SELECT k.amop, a.oid, 'full', r.col, r.via, r.who, r.named FROM pg_catalog.pg_amop a
        WHERE r.cls #=# k.opfamily AND a.amopfamily #=# r.obj
      UNION ALL
        SELECT k.amproc, a.oid, 'full', r.col, r.via, r.who, r.named FROM pg_catalog.pg_amproc a
        WHERE r.cls #=# k.opfamily AND a.amprocfamily #=# r.obj
    ) AS next
    WHERE next.obj #>=# 16384::pg_catalog.oid),
reached_relations AS (SELECT DISTINCT r.obj FROM reach r, k WHERE r.cls #=# k.class),
reached_columns AS (
    SELECT a.attname::pg_catalog.text AS name, a.atttypid AS type, a.attrelid AS relation FROM pg_catalog.pg_attribute a
    JOIN reached_relations r ON a.attrelid #=# r.obj
    WHERE a.attnum #>#0::pg_catalog.int2 AND NOT a.attisdropped),
whole_row AS (
    SELECT k.star OR k.every_column OR k.natural OR EXISTS (SELECT FROM pg_catalog.unnest($3::pg_catalog.text[]) AS n
        WHERE NOT EXISTS (SELECT FROM reached_columns c WHERE c.name #=# n)) AS possible FROM k),
-- The types each argument of a call may have: its sure type, or the types of the columns of its
-- name among the relations read; NULL where the tree cannot tell.
-- The types of the columns a bare column argument may read: of its name among the relations
-- read, of the relation its alias names where the alias names one.
argument_columns(call, n, type) AS (
    SELECT c.id, a.n, rc.type
    FROM calls c, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n), reached_columns rc
    WHERE a.type IS NULL AND rc.name #=# (c.columns #->># (a.n #-# 1)::pg_catalog.int4)
      AND (NOT EXISTS (SELECT FROM ranges r WHERE r.alias #=# (c.qualifiers #->># (a.n #-# 1)::pg_catalog.int4)
               AND r.relation IS NOT NULL)
           OR rc.relation #=# ANY (SELECT r.relation FROM ranges r WHERE r.alias #=# (c.qualifiers #->># (a.n #-# 1)::pg_catalog.int4)))),
call_arguments(call, n, type) AS (
    SELECT c.id, a.n, pg_catalog.to_regtype(a.type)::pg_catalog.oid
    FROM calls c, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n)
    WHERE a.type IS NOT NULL OR (NOT EXISTS (SELECT FROM argument_columns ac WHERE ac.call #=# c.id AND ac.n #=# a.n)
        AND (c.results #->># (a.n #-# 1)::pg_catalog.int4) IS NULL)
  UNION ALL
    SELECT ac.call, ac.n, ac.type FROM argument_columns ac
  UNION ALL
    -- The result of a call by name: what one of the name's functions returns, or a cast to a type
    -- of the name; NULL where that is polymorphic or nothing answers to the name.
    SELECT c.id, a.n, CASE WHEN t.typtype #=# 'p'::pg_catalog.char THEN NULL ELSE t.oid END
    FROM calls c, k, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n),
    LATERAL (SELECT c.results #->># (a.n #-# 1)::pg_catalog.int4 AS name) AS f
    LEFT JOIN LATERAL (
        SELECT p.prorettype AS type FROM pg_catalog.pg_proc p
        WHERE p.proname #=# (pg_catalog.parse_ident(f.name))[pg_catalog.cardinality(pg_catalog.parse_ident(f.name))]
          AND CASE WHEN pg_catalog.cardinality(pg_catalog.parse_ident(f.name)) #>#1
                   THEN p.pronamespace #=# pg_catalog.to_regnamespace(pg_catalog.quote_ident((pg_catalog.parse_ident(f.name))[1]))::pg_catalog.oid
                   ELSE p.pronamespace #=# ANY (k.path) END
        UNION SELECT pg_catalog.to_regtype(f.name)::pg_catalog.oid) AS r ON true
    LEFT JOIN pg_catalog.pg_type t ON t.oid #=# r.type
    WHERE a.type IS NULL AND f.name IS NOT NULL
      AND NOT EXISTS (SELECT FROM argument_columns ac WHERE ac.call #=# c.id AND ac.n #=# a.n)),
-- A call whose every argument has one type the tree is sure of, no untyped literal among them;
-- and a call whose every argument is an untyped literal. (A vector of argument types is compared
-- as text: pg_proc's start at subscript 0.)
call_shapes AS (
    SELECT c.id, ARRAY(SELECT a.type FROM call_arguments a WHERE a.call #=# c.id ORDER BY a.n) AS types,
        (SELECT pg_catalog.count(*) FROM call_arguments a WHERE a.call #=# c.id) #=# c.arguments
        AND (SELECT pg_catalog.count(DISTINCT a.n) FROM call_arguments a WHERE a.call #=# c.id) #=# c.arguments
        AND NOT EXISTS (SELECT FROM call_arguments a, k WHERE a.call #=# c.id AND (a.type IS NULL OR a.type #=# k.unknown))
            AS known,
        c.arguments #>#0 AND NOT EXISTS (SELECT FROM call_arguments a, k WHERE a.call #=# c.id
            AND (a.type IS NULL OR a.type #<># k.unknown))
        AND (SELECT pg_catalog.count(*) FROM call_arguments a WHERE a.call #=# c.id) #=# c.arguments AS untyped
    FROM calls c),
-- The types a value of the read may have, for the casts the server may apply on its own: every
-- column and row read, what the text names or writes as constants, what the functions and
-- operators of its names return, and their elements.
produced(type) AS (
    SELECT c.type FROM reached_columns c
  UNION SELECT a.type FROM argument_types a
  UNION SELECT n.oid FROM named_types n WHERE n.oid IS NOT NULL
  UNION SELECT a.type FROM call_arguments a WHERE a.type IS NOT NULL
  UNION SELECT p.prorettype FROM calls c JOIN pg_catalog.pg_proc p ON p.proname #=# c.name WHERE NOT c.is_operator
  UNION SELECT o.oprresult FROM calls c JOIN pg_catalog.pg_operator o ON o.oprname #=# c.name WHERE c.is_operator
  UNION SELECT pg_catalog.unnest(ARRAY['pg_catalog.int4', 'pg_catalog.int8', 'pg_catalog.numeric', 'pg_catalog.bool',
      'pg_catalog.text', 'pg_catalog.unknown']::pg_catalog.regtype[]::pg_catalog.oid[])
  UNION SELECT pg_catalog.unnest(ARRAY['pg_catalog.date', 'pg_catalog.time', 'pg_catalog.timetz', 'pg_catalog.timestamp',
      'pg_catalog.timestamptz', 'pg_catalog.name']::pg_catalog.regtype[]::pg_catalog.oid[]) FROM k WHERE k.value_function
  UNION
    SELECT t.typelem FROM produced p JOIN pg_catalog.pg_type t ON t.oid #=# p.type WHERE t.typelem #<># 0::pg_catalog.oid),
-- The types a converting built-in (to_json, ||, quote_literal) may be handed: those of the columns
-- the text names and of the types it names, or of every column and row it reads where it may
-- hand a whole row; with what they are made of.
argument_types(type) AS (
    SELECT c.type FROM reached_columns c WHERE c.name #=# ANY ($3::pg_catalog.text[])
  UNION SELECT n.oid FROM named_types n WHERE n.oid IS NOT NULL
  UNION SELECT c.type FROM reached_columns c, whole_row w WHERE w.possible
  UNION SELECT t.oid FROM reached_relations r JOIN pg_catalog.pg_type t ON t.typrelid #=# r.obj, whole_row w WHERE w.possible
  UNION
    SELECT part.type FROM argument_types a, LATERAL (
        SELECT t.typelem FROM pg_catalog.pg_type t WHERE t.oid #=# a.type AND t.typelem #<># 0::pg_catalog.oid
        UNION ALL SELECT t.typbasetype FROM pg_catalog.pg_type t WHERE t.oid #=# a.type AND t.typbasetype #<># 0::pg_catalog.oid
        UNION ALL SELECT g.rngsubtype FROM pg_catalog.pg_range g WHERE g.rngtypid #=# a.type
        UNION ALL SELECT g.rngtypid FROM pg_catalog.pg_range g WHERE g.rngmultitypid #=# a.type
        UNION ALL SELECT at.atttypid FROM pg_catalog.pg_type t JOIN pg_catalog.pg_attribute at ON at.attrelid #=# t.typrelid
            WHERE t.oid #=# a.type AND at.attnum #>#0::pg_catalog.int2 AND NOT at.attisdropped) AS part(type)),
-- A function name the text calls that has a polymorphic overload: such a call may give an untyped
-- literal the type of a domain the same call is handed.
polymorphic_call AS (
    SELECT EXISTS (SELECT FROM calls c JOIN pg_catalog.pg_proc p ON p.proname #=# c.name
        WHERE NOT c.is_operator AND EXISTS (SELECT FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) AS a(type)
            JOIN pg_catalog.pg_type t ON t.oid #=# a.type
            WHERE t.typtype #=# 'p'::pg_catalog.char AND pg_catalog.starts_with(t.typname::pg_catalog.text, 'any')
              AND t.typname #<># 'any'::pg_catalog.name)) AS found),
-- Whether a domain's check can run for a read that names its column: a literal coerced to the
-- domain, or to an array, range or row holding it (see postgres_catalogue_closure.h).
domain_reach AS (
    SELECT DISTINCT r.col, (
        k.fills_rows
        OR (k.untyped
            AND (pg_catalog.split_part(r.col, ':', 3) #=# ANY ($3::pg_catalog.text[]) OR w.possible)
            AND (pg_catalog.split_part(r.col, ':', 1) #=# 'c' OR k.array_made OR w.possible OR pc.found
                 OR EXISTS (SELECT FROM calls c WHERE c.is_operator
                     AND EXISTS (SELECT FROM pg_catalog.pg_operator o WHERE o.oprname #=# c.name
                         AND EXISTS (SELECT FROM pg_catalog.pg_type t WHERE t.oid #=# ANY (ARRAY[o.oprleft, o.oprright])
                             AND t.typtype #=# 'p'::pg_catalog.char AND t.typname #<># 'record'::pg_catalog.name))
                     AND NOT EXISTS (SELECT FROM pg_catalog.pg_operator o, pg_catalog.pg_type d
                         WHERE d.oid #=# pg_catalog.split_part(r.col, ':', 2)::pg_catalog.oid
                           AND o.oprnamespace #=# k.catalog AND o.oprname #=# c.name
                           AND o.oprleft #=# d.typbasetype AND o.oprright #=# d.typbasetype))))) AS runs
    FROM reach r, k, whole_row w, polymorphic_call pc WHERE r.ctx #=# 'dom'),
-- The expression trees the server stores for what was reached. Those the planner folds (index
-- expressions and predicates, statistics expressions, the CHECKs it may exclude a relation by)
-- go back to be read whole (imm); the rest run as they are, every routine in them.
stored_trees(tree, ctx, col, via, named) AS (
    SELECT w.ev_action::pg_catalog.text, r.ctx, r.col, r.via, r.named FROM reach r, k, pg_catalog.pg_rewrite w
    WHERE r.cls #=# k.rewrite AND w.oid #=# r.obj
  UNION ALL
    SELECT p.polqual::pg_catalog.text, r.ctx, r.col, r.via, r.named FROM reach r, k, pg_catalog.pg_policy p
    WHERE r.cls #=# k.policy AND p.oid #=# r.obj
  UNION ALL
    SELECT c.conbin::pg_catalog.text, CASE WHEN c.contypid #=# 0::pg_catalog.oid THEN 'imm' ELSE r.ctx END,
        r.col, r.via, r.named
    FROM reach r, k, pg_catalog.pg_constraint c WHERE r.cls #=# k.constraint_ AND c.oid #=# r.obj
  UNION ALL
    SELECT pg_catalog.concat(i.indexprs::pg_catalog.text, ' ', i.indpred::pg_catalog.text), 'imm', r.col, r.via, r.named
    FROM reach r, k, pg_catalog.pg_index i WHERE r.cls #=# k.class AND i.indexrelid #=# r.obj
  UNION ALL
    SELECT s.stxexprs::pg_catalog.text, 'imm', r.col, r.via, r.named FROM reach r, k, pg_catalog.pg_statistic_ext s
    WHERE r.cls #=# k.statistic AND s.oid #=# r.obj
  UNION ALL
    SELECT p.partexprs::pg_catalog.text, r.ctx, r.col, r.via, r.named FROM reach r, k, pg_catalog.pg_partitioned_table p
    WHERE r.cls #=# k.class AND p.partrelid #=# r.obj
  UNION ALL
    SELECT p.proargdefaults::pg_catalog.text, 'full', '', '', false FROM reach r, k, pg_catalog.pg_proc p
    WHERE r.cls #=# k.proc AND r.ctx #=# 'fn' AND p.oid #=# r.obj),
candidates(is_function, routine, ctx, col, via, named) AS (
    SELECT r.cls #=# k.proc, r.obj, r.ctx, r.col, r.via, r.named FROM reach r, k
    WHERE r.cls #=# ANY (ARRAY[k.proc, k.operator]) AND r.ctx #<># 'fn'
  UNION ALL
    SELECT found.is_function, found.routine, t.ctx, t.col, t.via, t.named
    FROM stored_trees t, LATERAL @TREE_ROUTINES@ AS found(is_function, routine)
    WHERE t.tree IS NOT NULL AND t.ctx #<># 'imm'),
-- The owner's functions and operators a call of the text may pick: of the name it calls, in the
-- schema it names or on the search path, not hidden behind pg_catalog's own of the same
-- arguments, taking as many arguments and able to take the types the tree is sure of, and not
-- set aside by the server's rules for pg_catalog's own (parse_func.c, parse_oper.c): an exact
-- match of the argument types (a domain's as its base type, unless the owner's takes the domain
-- itself) wins, and for untyped literals alone the string category and then its preferred type.
named_routines(is_function, routine) AS (
    SELECT true, p.oid FROM calls c JOIN call_shapes s ON s.id #=# c.id, k, pg_catalog.pg_proc p
    WHERE NOT c.is_operator AND p.proname #=# c.name AND p.oid #>=# 16384::pg_catalog.oid
      AND CASE WHEN c.schema IS NULL THEN p.pronamespace #=# ANY (k.path)
               ELSE p.pronamespace #=# pg_catalog.to_regnamespace(c.schema)::pg_catalog.oid END
      AND (c.schema IS NOT NULL OR c.named OR NOT EXISTS (SELECT FROM pg_catalog.pg_proc b
           WHERE b.pronamespace #=# k.catalog AND b.proname #=# p.proname AND b.proargtypes #=# p.proargtypes))
      AND (c.named OR (c.arguments #>=# (p.pronargs #-# p.pronargdefaults) AND c.arguments #<=# p.pronargs)
           OR (p.provariadic #<># 0::pg_catalog.oid AND c.arguments #>=# (p.pronargs #-# 1::pg_catalog.int2)))
      AND NOT EXISTS (SELECT FROM call_arguments a WHERE a.call #=# c.id AND a.n #<=# p.pronargs
           GROUP BY a.n HAVING pg_catalog.bool_and(a.type IS NOT NULL AND NOT @COERCIBLE_ARGUMENT@))
      AND NOT (c.schema IS NULL AND NOT c.named AND s.known AND EXISTS (SELECT FROM pg_catalog.pg_proc b
           WHERE b.pronamespace #=# k.catalog AND b.proname #=# c.name AND b.pronargs #=# c.arguments
             AND (pg_catalog.array_to_string(b.proargtypes::pg_catalog.oid[], ' ') #=# pg_catalog.array_to_string(s.types, ' ')
                  OR (pg_catalog.array_to_string(p.proargtypes::pg_catalog.oid[], ' ') #<># pg_catalog.array_to_string(s.types, ' ')
                      AND pg_catalog.array_to_string(b.proargtypes::pg_catalog.oid[], ' ') #=# pg_catalog.array_to_string(ARRAY(
                      SELECT @BASE_OF_ARGUMENT@ FROM pg_catalog.unnest(s.types) WITH ORDINALITY AS a(type, n) ORDER BY a.n), ' ')))))
      AND NOT (c.schema IS NULL AND NOT c.named AND s.untyped AND EXISTS (SELECT FROM pg_catalog.pg_proc b,
           pg_catalog.generate_series(1, c.arguments) AS i
           WHERE b.pronamespace #=# k.catalog AND b.proname #=# c.name AND b.pronargs #=# c.arguments
             AND @FUNCTION_LOSES@))
  UNION
    -- Column notation: `o.label` calls label(o) where o's row has no column of that name.
    SELECT true, p.oid FROM notation n, k, pg_catalog.pg_proc p
    WHERE p.proname #=# n.name AND p.oid #>=# 16384::pg_catalog.oid AND p.pronamespace #=# ANY (k.path)
      AND (p.pronargs #-# p.pronargdefaults) #<=# 1::pg_catalog.int2 AND p.pronargs #>=# 1::pg_catalog.int2
  UNION
    SELECT false, o.oid FROM calls c JOIN call_shapes s ON s.id #=# c.id, k, pg_catalog.pg_operator o
    WHERE c.is_operator AND o.oprname #=# c.name AND o.oid #>=# 16384::pg_catalog.oid
      AND CASE WHEN c.schema IS NULL THEN o.oprnamespace #=# ANY (k.path)
               ELSE o.oprnamespace #=# pg_catalog.to_regnamespace(c.schema)::pg_catalog.oid END
      AND (c.schema IS NOT NULL OR NOT EXISTS (SELECT FROM pg_catalog.pg_operator b
           WHERE b.oprnamespace #=# k.catalog AND b.oprname #=# o.oprname AND b.oprleft #=# o.oprleft
             AND b.oprright #=# o.oprright))
      AND (o.oprleft #=# 0::pg_catalog.oid) #=# (c.arguments #=# 1)
      AND NOT (c.schema IS NULL AND s.untyped AND EXISTS (SELECT FROM pg_catalog.pg_operator b
           WHERE b.oprnamespace #=# k.catalog AND b.oprname #=# o.oprname AND (b.oprleft #=# 0::pg_catalog.oid) #=# (c.arguments #=# 1)
             AND (@OPERATOR_LOSES_RIGHT@ OR (c.arguments #=# 2 AND @OPERATOR_LOSES_LEFT@))))
      AND EXISTS (SELECT FROM call_arguments r LEFT JOIN call_arguments l ON l.call #=# r.call AND l.n #=# 1
          CROSS JOIN LATERAL (SELECT
              CASE WHEN l.type #=# k.unknown AND r.type #<># k.unknown THEN r.type ELSE l.type END AS left_type,
              CASE WHEN r.type #=# k.unknown AND l.type #<># k.unknown THEN l.type ELSE r.type END AS right_type,
              coalesce(l.type #=# k.unknown OR r.type #=# k.unknown, false) AS was_unknown) AS x
          WHERE r.call #=# c.id AND r.n #=# 2 AND (c.arguments #=# 1 OR l.call IS NOT NULL)
            -- pg_catalog comes first in the member's path: its operator of exactly these types wins,
            -- and for an untyped side, its operator of the domain's base type, unless an operator
            -- of exactly the domain's types is on the path (binary_oper_exact).
            AND NOT (c.schema IS NULL AND x.right_type IS NOT NULL AND (c.arguments #=# 1 OR x.left_type IS NOT NULL)
                 AND EXISTS (SELECT FROM pg_catalog.pg_operator b
                     WHERE b.oprnamespace #=# k.catalog AND b.oprname #=# o.oprname AND b.oprright #=# x.right_type
                       AND b.oprleft #=# CASE WHEN c.arguments #=# 1 THEN 0::pg_catalog.oid ELSE x.left_type END))
            AND NOT (c.schema IS NULL AND x.was_unknown AND c.arguments #=# 2 AND coalesce(x.left_type #=# x.right_type, false)
                 AND (o.oprleft #<># x.left_type OR o.oprright #<># x.right_type)
                 AND EXISTS (SELECT FROM pg_catalog.pg_type d, pg_catalog.pg_operator b
                     WHERE d.oid #=# x.left_type AND d.typtype #=# 'd'::pg_catalog.char AND b.oprnamespace #=# k.catalog
                       AND b.oprname #=# o.oprname AND b.oprleft #=# d.typbasetype AND b.oprright #=# d.typbasetype))
            AND (c.arguments #=# 1 OR @COERCIBLE_LEFT@) AND @COERCIBLE_RIGHT@)),
-- What counts, and how: a column's type counts only for a read that names the column (or every
-- column) of a relation it names; a domain's check only where a literal may be coerced to it; a
-- cast only where the read may apply it.
counted(is_function, routine, reach, through) AS (
    SELECT c.is_function, c.routine,
        CASE WHEN c.ctx #=# 'dom' OR c.via #<># '' THEN 'domain'
             WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN 'cast' ELSE 'machinery' END,
        CASE WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN (SELECT pg_catalog.format_type(g.castsource, NULL)
                 #||# ' → ' #||# pg_catalog.format_type(g.casttarget, NULL) FROM pg_catalog.pg_cast g
                 WHERE g.oid #=# pg_catalog.split_part(c.ctx, ':', 2)::pg_catalog.oid)
             ELSE c.via END
    FROM candidates c, k, whole_row w
    WHERE CASE
        WHEN c.ctx #=# 'dom' THEN EXISTS (SELECT FROM domain_reach d WHERE d.col #=# c.col AND d.runs)
        WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN EXISTS (SELECT FROM pg_catalog.pg_cast g
             WHERE g.oid #=# pg_catalog.split_part(c.ctx, ':', 2)::pg_catalog.oid
               AND ((g.castcontext #<># 'e'::pg_catalog.char OR g.casttarget #=# ANY (SELECT n.oid FROM named_types n WHERE n.oid IS NOT NULL)
                     OR (k.writes_text AND g.casttarget #=# 'pg_catalog.text'::pg_catalog.regtype::pg_catalog.oid))
                    AND g.castsource #=# ANY (SELECT p.type FROM produced p)
                 OR k.writes_json AND g.casttarget #=# ANY (ARRAY['pg_catalog.json'::pg_catalog.regtype::pg_catalog.oid,
                        'pg_catalog.jsonb'::pg_catalog.regtype::pg_catalog.oid])
                    AND g.castsource #=# ANY (SELECT a.type FROM argument_types a)))
        WHEN c.col #<># '' AND c.named THEN w.possible
             OR pg_catalog.split_part(c.col, ':', 3) #=# ANY ($3::pg_catalog.text[])
        ELSE true END
  UNION ALL
    SELECT n.is_function, n.routine, 'named', '' FROM named_routines n),
-- An operator of the owner's or of an extension runs its function, and its estimators as the
-- planner weighs it: each is judged on its own.
judged(is_function, routine, reach, through) AS (
    SELECT c.is_function, c.routine, c.reach, c.through FROM counted c
  UNION ALL
    SELECT true, f.routine, 'machinery', c.through FROM counted c JOIN pg_catalog.pg_operator o ON o.oid #=# c.routine,
        LATERAL pg_catalog.unnest(ARRAY[o.oprcode::pg_catalog.oid, o.oprrest::pg_catalog.oid, o.oprjoin::pg_catalog.oid]) AS f(routine)
    WHERE NOT c.is_function AND f.routine #>=# 16384::pg_catalog.oid)
@DESCRIBE@
UNION ALL
SELECT NULL, '', false, '', '', 'machinery', t.via, NULL, '', 0, '', t.tree
FROM stored_trees t WHERE t.ctx #=# 'imm' AND t.tree IS NOT NULL AND t.tree #<># ' '
)sql";

// Who a routine is and what it runs, for the routines `judged` names (is_function, routine,
// reach, through); in the columns the closure answers with, the last (a stored tree) empty.
constexpr char describe_template[] = R"sql(SELECT DISTINCT c.is_function, coalesce(e.extname::pg_catalog.text, ''),
    coalesce(p.pronamespace, o.oprnamespace) #=# k.catalog AND c.routine #<# 16384::pg_catalog.oid AND e.oid IS NULL,
    CASE WHEN c.is_function
        THEN p.proname::pg_catalog.text #||# '(' #||# coalesce((
            SELECT pg_catalog.string_agg(t.typname::pg_catalog.text, ',' ORDER BY a.n)
            FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY AS a(type, n)
            JOIN pg_catalog.pg_type t ON t.oid #=# a.type), '') #||# ')'
        ELSE o.oprname::pg_catalog.text #||# '('
            #||# coalesce((SELECT t.typname::pg_catalog.text FROM pg_catalog.pg_type t
                WHERE t.oid #=# o.oprleft), 'NONE') #||# ','
            #||# coalesce((SELECT t.typname::pg_catalog.text FROM pg_catalog.pg_type t
                WHERE t.oid #=# o.oprright), 'NONE') #||# ')' END,
    CASE WHEN c.is_function THEN pg_catalog.format('%s', c.routine::pg_catalog.regprocedure)
        ELSE pg_catalog.format('%s', c.routine::pg_catalog.regoperator) END,
    c.reach, c.through,
    -- An owner's function in plain SQL, neither SECURITY DEFINER nor with settings of its own, whose
    -- body the server keeps as text: what it runs is that body.
    CASE WHEN c.is_function AND c.routine #>=# 16384::pg_catalog.oid AND e.oid IS NULL AND p.prolang #=# 14::pg_catalog.oid
        AND NOT p.prosecdef AND p.proconfig IS NULL AND p.prosqlbody IS NULL THEN p.prosrc END,
    -- What the routine runs, to hold an extension's to the one its script made: the language, and
    -- the library and symbol of compiled code, else the digest of the body.
    CASE WHEN c.is_function THEN (SELECT l.lanname::pg_catalog.text FROM pg_catalog.pg_language l WHERE l.oid #=# p.prolang)
        #||# ':' #||# coalesce(p.probin, '') #||# ':' #||# CASE WHEN p.prolang #=# ANY (ARRAY[12, 13]::pg_catalog.oid[])
            THEN p.prosrc ELSE pg_catalog.md5(p.prosrc) END #||# CASE WHEN p.prosqlbody IS NULL AND p.proconfig IS NULL
            AND NOT p.prosecdef THEN '' ELSE ':+' END
        ELSE '' END,
    c.routine, coalesce(p.provolatile::pg_catalog.text, ''), NULL::pg_catalog.text
FROM judged c CROSS JOIN k
LEFT JOIN LATERAL (SELECT p.* FROM pg_catalog.pg_proc p
    WHERE c.is_function AND p.oid #=# c.routine) AS p ON true
LEFT JOIN LATERAL (SELECT o.* FROM pg_catalog.pg_operator o
    WHERE NOT c.is_function AND o.oid #=# c.routine) AS o ON true
LEFT JOIN LATERAL (SELECT e.oid, e.extname FROM pg_catalog.pg_depend x
    JOIN pg_catalog.pg_extension e ON e.oid #=# x.refobjid
    WHERE x.objid #=# c.routine
      AND x.classid #=# CASE WHEN c.is_function THEN k.proc ELSE k.operator END
      AND x.refclassid #=# k.extension AND x.deptype #=# 'e'::pg_catalog.char) AS e ON true
WHERE p.oid IS NOT NULL OR o.oid IS NOT NULL
)sql";

// The routines the planner may fold out of stored trees, described as the closure's own are.
constexpr char described_calls_template[] = R"sql(WITH
k AS (SELECT 'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid AS proc,
    'pg_catalog.pg_operator'::pg_catalog.regclass::pg_catalog.oid AS operator,
    'pg_catalog.pg_extension'::pg_catalog.regclass::pg_catalog.oid AS extension,
    'pg_catalog'::pg_catalog.regnamespace::pg_catalog.oid AS catalog),
judged(is_function, routine, reach, through) AS (
    SELECT c.is_function, c.routine, 'machinery', '' FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.bool[]), pg_catalog.unnest($2::pg_catalog.oid[]))
        AS c(is_function, routine))
@DESCRIBE@)sql";

std::string with_operators_qualified(std::string text)
{
    for (std::string op : { "~*", "->>", "->", ">=", "<=", "<>", "||", "=", "<", ">", "-" })
        replace_all(text, "#" + op + "#", " OPERATOR(pg_catalog." + op + ") ");
    return text;
}

std::string const& closure_query()
{
    static std::string const query = [] {
        std::string text = closure_template;
        replace_all(text, "@DESCRIBE@", describe_template);
        replace_all(text, "@TREE_ROUTINES@", tree_routines("t.tree"));
        replace_all(text, "@COERCIBLE_ARGUMENT@",
            coercible("a.type", "(p.proargtypes::pg_catalog.oid[])[a.n #-# 1]"));
        replace_all(text, "@COERCIBLE_LEFT@", coercible("l.type", "o.oprleft"));
        replace_all(text, "@COERCIBLE_RIGHT@", coercible("r.type", "o.oprright"));
        replace_all(text, "@BASE_OF_ARGUMENT@", base_type("a.type"));
        replace_all(text, "@FUNCTION_LOSES@", loses_to_string_category("(p.proargtypes::pg_catalog.oid[])[i #-# 1]",
            "(b.proargtypes::pg_catalog.oid[])[i #-# 1]"));
        replace_all(text, "@OPERATOR_LOSES_RIGHT@", loses_to_string_category("o.oprright", "b.oprright"));
        replace_all(text, "@OPERATOR_LOSES_LEFT@", loses_to_string_category("o.oprleft", "b.oprleft"));
        return with_operators_qualified(std::move(text));
    }();
    return query;
}

std::string const& described_calls_query()
{
    static std::string const query = [] {
        std::string text = described_calls_template;
        replace_all(text, "@DESCRIBE@", describe_template);
        return with_operators_qualified(std::move(text));
    }();
    return query;
}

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


// The columns both statements answer with: is it a function (NULL for a stored tree), extension,
// built-in, signature, as shown, reach, through, SQL body, identity, OID, volatility, tree.
constexpr int tree_field = 11;

PostgresReachedRoutine routine_of(PGresult* result, int row)
{
    auto cell = [&](int field) { return std::string(PQgetvalue(result, row, field)); };
    return PostgresReachedRoutine {
        .kind = cell(0) == "t" ? PostgresRoutineKind::function : PostgresRoutineKind::operator_,
        .extension = cell(1),
        .built_in = cell(2) == "t",
        .signature = cell(3),
        .shown = cell(4),
        .reach = reach_of(cell(5)),
        .through = cell(6),
        .sql_body = PQgetisnull(result, row, 7) ? std::nullopt : std::optional<std::string>(cell(7)),
        .identity = cell(8),
        .oid = static_cast<uint32_t>(std::stoul(cell(9))),
    };
}

// What the planner folds of the stored trees: an operator (a partial index's predicate is proven
// by its operators' families), an IMMUTABLE function whose arguments hold no column, and a
// function in plain SQL, which it may inline whatever its volatility: its body then counts.
Status add_folded_calls(pg_conn* connection, std::vector<std::string> const& trees, std::vector<PostgresReachedRoutine>& routines)
{
    std::map<std::pair<bool, uint32_t>, bool> calls; // (is a function, OID) → some call of it has constant arguments
    for (auto const& tree : trees) {
        for (auto const& call : postgres_stored_calls(tree))
            calls[{ call.is_function, call.oid }] |= call.constant_arguments;
    }
    std::vector<std::string> kinds, oids;
    for (auto const& [call, constant] : calls) {
        kinds.push_back(call.first ? "t" : "f");
        oids.push_back(std::to_string(call.second));
    }
    auto kind_list = array_literal(kinds), oid_list = array_literal(oids);
    char const* values[] = { kind_list.c_str(), oid_list.c_str() };
    PgResult result(PQexecParams(connection, described_calls_query().c_str(), 2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return make_error(pg_error_text(result.get(), connection));
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        auto routine = routine_of(result.get(), row);
        bool function = routine.kind == PostgresRoutineKind::function;
        bool constant = calls[{ function, routine.oid }];
        bool immutable = std::string_view(PQgetvalue(result.get(), row, 10)) == "i";
        if (!function || (constant && immutable) || routine.identity.starts_with("sql:"))
            routines.push_back(std::move(routine));
    }
    return Ok {};
}

Result<std::vector<PostgresReachedRoutine>> ask_closure(pg_conn* connection, PostgresCatalogueQuestion const& question)
{
    auto relations = array_literal(question.relations);
    auto types = array_literal(question.types);
    auto columns = array_literal(question.columns);
    auto routines_judged = array_literal(question.routines);
    char const* values[] = { relations.c_str(), types.c_str(), columns.c_str(), question.calls.c_str(),
        question.flags.c_str(), question.fields.c_str(), question.ranges.c_str(), routines_judged.c_str() };
    PgResult result(PQexecParams(connection, closure_query().c_str(), 8, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return make_error(pg_error_text(result.get(), connection));
    std::vector<PostgresReachedRoutine> routines;
    std::vector<std::string> folded_trees;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        if (PQgetisnull(result.get(), row, 0))
            folded_trees.emplace_back(PQgetvalue(result.get(), row, tree_field));
        else
            routines.push_back(routine_of(result.get(), row));
    }
    if (!folded_trees.empty())
        TRY(add_folded_calls(connection, folded_trees, routines));
    return routines;
}

} // namespace

Result<std::vector<PostgresReachedRoutine>> postgres_reached_routines(pg_conn* connection,
    PostgresCatalogueQuestion const& question)
{
    // The statements join a few hundred catalogue rows, but the planner's estimates for a
    // recursive closure run to millions, and every hash table is first sized by them up to
    // work_mem: at the default 4 MB, zeroing those tables costs some 20 times the work itself.
    // The session's own setting comes back afterwards, whatever the answer.
    PgResult narrowed(PQexec(connection, "SELECT pg_catalog.current_setting('work_mem'), "
                                         "pg_catalog.set_config('work_mem', '256kB', false)"));
    if (PQresultStatus(narrowed.get()) != PGRES_TUPLES_OK || PQntuples(narrowed.get()) != 1)
        return make_error(pg_error_text(narrowed.get(), connection));
    std::string previous = PQgetvalue(narrowed.get(), 0, 0);
    auto routines = ask_closure(connection, question);
    char const* values[] = { previous.c_str() };
    PgResult restored(PQexecParams(connection, "SELECT pg_catalog.set_config('work_mem', $1, false)", 1, nullptr, values,
        nullptr, nullptr, 0));
    if (PQresultStatus(restored.get()) != PGRES_TUPLES_OK)
        return make_error(pg_error_text(restored.get(), connection));
    return routines;
}

} // namespace velmora
