#include "db/members/postgres_catalogue_statements.h"

#include "db/sql/postgres_built_in_names.h"

#include <array>

namespace velmora {
namespace {

// How the statements reach the catalogues. A generic plan knows nothing of the parameters'
// sizes, so its estimates for the recursive closure run to millions of rows; a plain join or
// EXISTS against a catalogue would then be planned as a hash over the whole catalogue, whose cost
// grows with the database. Every catalogue is therefore read through a scalar subquery or a
// lateral subquery fenced by OFFSET 0, keyed by what was reached: the only plan the server has
// for those is an index probe per row. Joins among the question's own CTEs stay free.

// The type a value of type `x` counts as in the server's choice of a function or operator: a
// domain as its base type (two levels of domains; a deeper one stays a domain, which any type
// is then taken to reach).
std::string base_type(std::string const& x)
{
    return "coalesce((SELECT CASE WHEN t.typtype #=# 'd'::pg_catalog.char"
           " THEN coalesce((SELECT CASE WHEN b.typtype #=# 'd'::pg_catalog.char THEN b.typbasetype ELSE b.oid END"
           " FROM pg_catalog.pg_type b WHERE b.oid #=# t.typbasetype), t.typbasetype)"
           " ELSE t.oid END FROM pg_catalog.pg_type t WHERE t.oid #=# " + x + "), " + x + ")";
}

// Whether a value of type `from` (NULL: a type the tree does not know) may become an argument of
// type `to` in the server's choice of a function or operator (`can_coerce_type` with implicit
// casts, domains read as their base types), erring towards yes: the same type, a pseudo-type
// (unknown, polymorphic) or a deeper domain on either side, an implicit cast, or two array types.
std::string coercible(std::string const& from, std::string const& to)
{
    auto source = base_type(from), target = base_type(to);
    return "(" + from + " IS NULL OR " + from + " #=# " + to + " OR " + source + " #=# " + target
        + " OR (SELECT x.typtype FROM pg_catalog.pg_type x WHERE x.oid #=# " + source + ") #=# ANY ('{p,d}'::pg_catalog.char[])"
        + " OR (SELECT x.typtype FROM pg_catalog.pg_type x WHERE x.oid #=# " + target + ") #=# ANY ('{p,d}'::pg_catalog.char[])"
        + " OR coalesce((SELECT g.castcontext #=# 'i'::pg_catalog.char FROM pg_catalog.pg_cast g WHERE g.castsource #=# " + source
        + " AND g.casttarget #=# " + target + "), false)"
        + " OR ((SELECT x.typcategory FROM pg_catalog.pg_type x WHERE x.oid #=# " + source + ") #=# 'A'::pg_catalog.char"
        + " AND (SELECT y.typcategory FROM pg_catalog.pg_type y WHERE y.oid #=# " + target + ") #=# 'A'::pg_catalog.char))";
}

// Whether, for a call whose every argument is an untyped literal, the server sets `candidate` (a
// type at one position) aside for pg_catalog's `rival` of the same position: at an unknown
// position it keeps the candidates that take the string category where any does, and of those
// the ones that take the category's preferred type (text) where any does (func_select_candidate).
std::string loses_to_string_category(std::string const& candidate, std::string const& rival)
{
    return "coalesce((SELECT rival.typcategory #=# 'S'::pg_catalog.char AND (taken.typcategory #<># 'S'::pg_catalog.char"
           " OR (rival.typispreferred AND NOT taken.typispreferred))"
           " FROM pg_catalog.pg_type taken, pg_catalog.pg_type rival WHERE taken.oid #=# " + candidate
        + " AND rival.oid #=# " + rival + "), false)";
}

void replace_all(std::string& text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The catalogues' OIDs, the session's role and search path, and the question's flags.
constexpr char constants[] = R"sql(k AS (SELECT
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
    'pg_catalog.pg_namespace'::pg_catalog.regclass::pg_catalog.oid AS namespace,
    'pg_catalog.pg_language'::pg_catalog.regclass::pg_catalog.oid AS language,
    'pg_catalog.pg_extension'::pg_catalog.regclass::pg_catalog.oid AS extension,
    'pg_catalog.pg_am'::pg_catalog.regclass::pg_catalog.oid AS am,
    'pg_catalog.pg_collation'::pg_catalog.regclass::pg_catalog.oid AS collation,
    'pg_catalog'::pg_catalog.regnamespace::pg_catalog.oid AS catalog,
    ARRAY(SELECT a.oid FROM pg_catalog.pg_am a WHERE a.amname #=# ANY ('{btree,hash}'::pg_catalog.name[])) AS sorting_ams,
    pg_catalog.to_regrole(pg_catalog.quote_ident(CURRENT_USER::pg_catalog.text))::pg_catalog.oid AS me,
    ARRAY(SELECT pg_catalog.to_regnamespace(pg_catalog.quote_ident(s::pg_catalog.text))::pg_catalog.oid
          FROM pg_catalog.unnest(pg_catalog.current_schemas(true)) AS s) AS path,
    pg_catalog.strpos(@FLAGS@, 'u') #>#0 AS untyped,
    pg_catalog.strpos(@FLAGS@, 'a') #>#0 AS array_made,
    pg_catalog.strpos(@FLAGS@, 'w') #>#0 AS star,
    pg_catalog.strpos(@FLAGS@, 'e') #>#0 AS every_column,
    pg_catalog.strpos(@FLAGS@, 'n') #>#0 AS natural,
    pg_catalog.strpos(@FLAGS@, 'o') #>#0 AS set_operation,
    pg_catalog.strpos(@FLAGS@, 'r') #>#0 AS fills_rows,
    pg_catalog.strpos(@FLAGS@, 't') #>#0 AS writes_text,
    pg_catalog.strpos(@FLAGS@, 'j') #>#0 AS writes_json,
    pg_catalog.strpos(@FLAGS@, 'v') #>#0 AS value_function,
    'pg_catalog.unknown'::pg_catalog.regtype::pg_catalog.oid AS unknown,
    -- The server's pseudo-types but record, and of those the polymorphic ones.
    @PSEUDO_TYPES@::pg_catalog.regtype[]::pg_catalog.oid[] AS pseudo,
    @POLYMORPHIC_TYPES@::pg_catalog.regtype[]::pg_catalog.oid[] AS polymorphic),
-- The catalogues of a few rows that a description reads for every routine, read once.
languages AS MATERIALIZED (SELECT l.oid, l.lanname FROM pg_catalog.pg_language l),
extensions AS MATERIALIZED (SELECT e.oid, e.extname FROM pg_catalog.pg_extension e))sql";

// The calls the text makes, the ranges its aliases name and its fields selected by name, from
// the parameters @CALLS@, @FIELDS@ and @RANGES@ (jsonb).
constexpr char call_shapes[] = R"sql(ranges AS (
    SELECT r.value #->># 'a' AS alias, pg_catalog.to_regclass(r.value #->># 'r')::pg_catalog.oid AS relation
    FROM pg_catalog.jsonb_array_elements(@RANGES@::pg_catalog.jsonb) AS r(value)),
-- The fields selected by name that may be no column of their row: the relation they qualify is
-- not known (a subquery's, a CTE's, an expression's row) or has no column of that name. The
-- server then reads the name as a function of the row or a cast to a type (column notation).
notation AS (
    SELECT DISTINCT f.value #->># 'f' AS name FROM pg_catalog.jsonb_array_elements(@FIELDS@::pg_catalog.jsonb) AS f(value)
    WHERE f.value #->># 'q' IS NULL
       OR NOT EXISTS (SELECT FROM ranges r WHERE r.alias #=# (f.value #->># 'q') AND r.relation IS NOT NULL)
       OR EXISTS (SELECT FROM ranges r WHERE r.alias #=# (f.value #->># 'q') AND (r.relation IS NULL
           OR (SELECT a.attnum FROM pg_catalog.pg_attribute a WHERE a.attrelid #=# r.relation
               AND a.attname #=# (f.value #->># 'f')::pg_catalog.name AND a.attnum #>#0::pg_catalog.int2
               AND NOT a.attisdropped) IS NULL))),
calls AS (
    SELECT c.n AS id, (c.value #->># 'o')::pg_catalog.bool AS is_operator, c.value #->># 's' AS schema,
        (c.value #->># 'n')::pg_catalog.name AS name, (c.value #->># 'a')::pg_catalog.int4 AS arguments,
        (c.value #->># 'x')::pg_catalog.bool AS named, c.value #-># 't' AS types, c.value #-># 'c' AS columns,
        c.value #-># 'f' AS results, c.value #-># 'q' AS qualifiers
    FROM pg_catalog.jsonb_array_elements(@CALLS@::pg_catalog.jsonb) WITH ORDINALITY AS c(value, n)))sql";

// The closure: what the question names, resolved as the server resolves it, followed through
// pg_depend to what it is made of and through the catalogues' own indexes to what is attached to
// it; then what of it counts for this read, described, and the stored trees whose routines count.
constexpr char closure_template[] = R"sql(WITH RECURSIVE
@CONSTANTS@,
named_relations AS (
    SELECT DISTINCT pg_catalog.to_regclass(n)::pg_catalog.oid AS oid FROM pg_catalog.unnest($1::pg_catalog.text[]) AS n),
@CALL_SHAPES@
named_types AS (
    SELECT DISTINCT pg_catalog.to_regtype(n)::pg_catalog.oid AS oid FROM pg_catalog.unnest($2::pg_catalog.text[]) AS n
  UNION
    SELECT pg_catalog.to_regtype(pg_catalog.quote_ident(n.name))::pg_catalog.oid FROM notation n),
-- Where the walk starts: the relations and types the text names and the functions judged whole,
-- and what the owner added to the server's own types and operator families, which any read of
-- them may run (default operator classes, operators and support functions in built-in
-- families, casts from built-in types). Each object comes with how it is reached (ctx: full,
-- child for a relation reached through its parent, dom a domain's check reached through a column,
-- cast, row, comp a composite type's relation, fn a function judged whole), the column it is
-- reached through (col), the domain it belongs to (via), the role row policies are checked as
-- (who), and whether a relation the statement names is its way (named), whose columns count as
-- the statement names them. The server's own objects (OID below 16384) are not followed.
seeds(cls, obj, ctx, col, via, who, named) AS (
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
    SELECT m.cls, m.obj, 'full', '', '', k.me, false FROM pg_catalog.pg_amop a, k,
        LATERAL (VALUES (k.operator, a.amopopr), (k.type, a.amoplefttype), (k.type, a.amoprighttype)) AS m(cls, obj)
    WHERE a.oid #>=# 16384::pg_catalog.oid AND a.amopfamily #<# 16384::pg_catalog.oid AND a.amopmethod #=# ANY (k.sorting_ams)
      AND m.obj #>=# 16384::pg_catalog.oid
  UNION
    SELECT m.cls, m.obj, 'full', '', '', k.me, false FROM pg_catalog.pg_amproc a, k,
        LATERAL (VALUES (k.proc, a.amproc), (k.type, a.amproclefttype), (k.type, a.amprocrighttype)) AS m(cls, obj)
    WHERE a.oid #>=# 16384::pg_catalog.oid AND a.amprocfamily #<# 16384::pg_catalog.oid
      AND (SELECT f.opfmethod FROM pg_catalog.pg_opfamily f WHERE f.oid #=# a.amprocfamily) #=# ANY (k.sorting_ams)
      AND m.obj #>=# 16384::pg_catalog.oid
  UNION
    SELECT k.cast_, c.oid, 'cast', '', '', k.me, false FROM pg_catalog.pg_cast c, k
    WHERE c.oid #>=# 16384::pg_catalog.oid AND c.castsource #<# 16384::pg_catalog.oid),
statistics AS MATERIALIZED (SELECT s.oid, s.stxrelid FROM pg_catalog.pg_statistic_ext s),
-- The walk from the seeds, one level a row: the objects found at that level that lead on
-- (items), the functions and operators found, which end their way but a function judged whole
-- (leaves), and every object found so far (seen, its keys an object's row as text), so that each
-- is followed once. Kept as arrays rather than a recursive UNION, whose hash table the executor
-- would size, and zero, by the planner's estimate for a closure of unknown depth before it reads
-- a row. Each level is found set-wise, each catalogue probed through its index only for the
-- objects whose kind can lead that way: an item carries its relkind, row type and whether it has
-- indexes, children, row security and CHECKs (a relation), or its typtype and relation (a type),
-- read once when it is found.
walk(depth, items, leaves, seen) AS (
    SELECT 0, ARRAY(SELECT ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named, pg_catalog.split_part(f.facts, ':', 1),
            pg_catalog.split_part(f.facts, ':', 2)::pg_catalog.oid, pg_catalog.split_part(f.facts, ':', 3)) FROM seeds x, LATERAL (SELECT CASE WHEN x.cls #=# 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid
            THEN (SELECT c.relkind::pg_catalog.text #||# ':' #||# c.reltype::pg_catalog.text #||# ':'
                #||# CASE WHEN c.relhasindex THEN 'i' ELSE '' END #||# CASE WHEN c.relhassubclass THEN 's' ELSE '' END
                #||# CASE WHEN c.relrowsecurity THEN 'r' ELSE '' END #||# CASE WHEN c.relchecks #>#0 THEN 'c' ELSE '' END
                FROM pg_catalog.pg_class c WHERE c.oid #=# x.obj)
            WHEN x.cls #=# 'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid
            THEN (SELECT t.typtype::pg_catalog.text #||# ':' #||# t.typrelid::pg_catalog.text
                FROM pg_catalog.pg_type t WHERE t.oid #=# x.obj)
            ELSE ':0:' END) AS f(facts) WHERE x.cls #<># ALL ('{pg_catalog.pg_proc,pg_catalog.pg_operator}'::pg_catalog.regclass[]::pg_catalog.oid[]) OR x.ctx #=# 'fn'),
        ARRAY(SELECT ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named, pg_catalog.split_part(f.facts, ':', 1),
            pg_catalog.split_part(f.facts, ':', 2)::pg_catalog.oid, pg_catalog.split_part(f.facts, ':', 3)) FROM seeds x, LATERAL (SELECT CASE WHEN x.cls #=# 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid
            THEN (SELECT c.relkind::pg_catalog.text #||# ':' #||# c.reltype::pg_catalog.text #||# ':'
                #||# CASE WHEN c.relhasindex THEN 'i' ELSE '' END #||# CASE WHEN c.relhassubclass THEN 's' ELSE '' END
                #||# CASE WHEN c.relrowsecurity THEN 'r' ELSE '' END #||# CASE WHEN c.relchecks #>#0 THEN 'c' ELSE '' END
                FROM pg_catalog.pg_class c WHERE c.oid #=# x.obj)
            WHEN x.cls #=# 'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid
            THEN (SELECT t.typtype::pg_catalog.text #||# ':' #||# t.typrelid::pg_catalog.text
                FROM pg_catalog.pg_type t WHERE t.oid #=# x.obj)
            ELSE ':0:' END) AS f(facts) WHERE NOT (x.cls #<># ALL ('{pg_catalog.pg_proc,pg_catalog.pg_operator}'::pg_catalog.regclass[]::pg_catalog.oid[]) OR x.ctx #=# 'fn')),
        coalesce((SELECT pg_catalog.jsonb_object_agg(ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named)::pg_catalog.text, true) FROM seeds x), '{}'::pg_catalog.jsonb)
  UNION ALL
    SELECT w.depth #+# 1,
        ARRAY(SELECT ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named, x.kind, x.aux, x.flags) FROM pg_catalog.unnest(n.found) AS x(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) WHERE x.cls #<># ALL ('{pg_catalog.pg_proc,pg_catalog.pg_operator}'::pg_catalog.regclass[]::pg_catalog.oid[]) OR x.ctx #=# 'fn'),
        ARRAY(SELECT ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named, x.kind, x.aux, x.flags) FROM pg_catalog.unnest(n.found) AS x(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) WHERE NOT (x.cls #<># ALL ('{pg_catalog.pg_proc,pg_catalog.pg_operator}'::pg_catalog.regclass[]::pg_catalog.oid[]) OR x.ctx #=# 'fn')),
        w.seen #||# coalesce((SELECT pg_catalog.jsonb_object_agg(ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named)::pg_catalog.text, true) FROM pg_catalog.unnest(n.found) AS x(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text)),
            '{}'::pg_catalog.jsonb)
    FROM walk w, LATERAL (SELECT ARRAY(
        SELECT DISTINCT ON (x.key) ROW(x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named, pg_catalog.split_part(f.facts, ':', 1),
            pg_catalog.split_part(f.facts, ':', 2)::pg_catalog.oid, pg_catalog.split_part(f.facts, ':', 3)) FROM (
            SELECT y.*, ROW(y.cls, y.obj, y.ctx, y.col, y.via, y.who, y.named)::pg_catalog.text AS key FROM (
        -- What the object itself is made of and calls, but the object it belongs to (an automatic
        -- dependency: a constraint's table or domain, a policy's or statistics object's table, an
        -- operator class's family, followed below), a rule's own view, an index's constraint (the
        -- index is followed itself). The routines of what the planner folds (index expressions
        -- and predicates, statistics expressions, a table's CHECK) are read from their stored
        -- trees instead, where it shows which calls take a column; a relation's row type is made
        -- of the relation alone.
        SELECT d.cls, d.obj,
            CASE WHEN r.ctx #=# 'cast' THEN 'cast:' #||# r.obj::pg_catalog.text
                 WHEN r.ctx #=# ANY ('{comp,fn}'::pg_catalog.text[]) THEN 'full'
                 WHEN r.ctx #=# 'child' AND d.cls #<># k.class THEN 'full'
                 ELSE r.ctx END AS ctx,
            CASE WHEN r.kind #=# ANY ('{r,p,v,m,f}'::pg_catalog.text[]) AND r.ctx #=# ANY ('{full,child}'::pg_catalog.text[])
                      AND d.objsub #>#0 AND d.cls #=# k.type
                 THEN (SELECT CASE WHEN t.typtype #=# 'd'::pg_catalog.char THEN 'd:' ELSE 'c:' END
                       FROM pg_catalog.pg_type t WHERE t.oid #=# d.obj) #||# d.obj::pg_catalog.text #||# ':'
                      #||# (SELECT a.attname::pg_catalog.text COLLATE pg_catalog."default" FROM pg_catalog.pg_attribute a
                            WHERE a.attrelid #=# r.obj AND a.attnum #=# d.objsub::pg_catalog.int2)
                 WHEN r.ctx #=# 'comp' THEN ''
                 ELSE r.col END AS col,
            r.via AS via, o.who,
            r.named AND NOT (r.cls #=# k.rewrite) AS named
        FROM pg_catalog.unnest(w.items) AS r(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) CROSS JOIN k CROSS JOIN LATERAL (
            SELECT d.refclassid, d.refobjid, d.objsubid FROM pg_catalog.pg_depend d
            WHERE d.classid #=# r.cls AND d.objid #=# r.obj
              AND d.deptype #<># ALL ('{e,x,a}'::pg_catalog.char[])
              AND NOT (r.cls #=# k.rewrite AND d.deptype #=# 'i'::pg_catalog.char)
              AND d.refclassid #<># ALL (ARRAY[k.namespace, k.language, k.extension, k.am, k.collation])
            OFFSET 0) AS d(cls, obj, objsub)
        -- A view's rule reads its relations as the view's owner, unless the view says it reads
        -- them as its caller: then both, whatever the option's spelling.
        CROSS JOIN LATERAL pg_catalog.unnest(CASE WHEN r.cls #=# k.rewrite AND d.cls #=# k.class
            THEN (SELECT (SELECT CASE WHEN pg_catalog.array_to_string(v.reloptions, ',') #~*# 'security_invoker'
                                      THEN ARRAY[v.relowner, r.who] ELSE ARRAY[v.relowner] END
                          FROM pg_catalog.pg_class v WHERE v.oid #=# w.ev_class)
                  FROM pg_catalog.pg_rewrite w WHERE w.oid #=# r.obj)
            ELSE ARRAY[r.who] END) AS o(who)
        WHERE r.ctx #<># 'row'
          AND (r.ctx #<># 'cast' OR d.cls #=# k.proc)
          -- A composite type's relation is followed to its columns' types, not back to its own.
          AND NOT (r.ctx #=# 'comp' AND d.objsub #=# 0)
          -- A partition or child leads to no parent, and so to no sibling; an index to no table.
          AND NOT (r.cls #=# k.class AND d.cls #=# k.class)
          AND NOT (r.kind #=# ANY ('{i,I}'::pg_catalog.text[]) AND d.cls #=# k.constraint_)
          AND NOT (d.cls #=# ANY (ARRAY[k.proc, k.operator]) AND (r.cls #=# k.statistic
                   OR (r.cls #=# k.constraint_ AND (SELECT c.contypid FROM pg_catalog.pg_constraint c
                       WHERE c.oid #=# r.obj) #=# 0::pg_catalog.oid)
                   OR r.kind #=# ANY ('{i,I}'::pg_catalog.text[])))
          -- An index's operator classes run only for a read that may use it: one that names a
          -- column the index holds, or a NATURAL join.
          AND NOT (r.kind #=# ANY ('{i,I}'::pg_catalog.text[]) AND d.cls #=# k.opclass AND r.named AND NOT k.natural
                   AND NOT coalesce((SELECT true FROM pg_catalog.pg_depend x
                       WHERE x.classid #=# k.class AND x.objid #=# r.obj AND x.refclassid #=# k.class AND x.refobjsubid #>#0
                         AND (SELECT a.attname::pg_catalog.text FROM pg_catalog.pg_attribute a WHERE a.attrelid #=# x.refobjid
                              AND a.attnum #=# x.refobjsubid::pg_catalog.int2) #=# ANY ($3::pg_catalog.text[])
                       LIMIT 1), false))
      -- What runs beside a relation as it is read, each looked for only where the relation has
      -- it and found through its catalogue's index on the relation: its row type, its own SELECT
      -- rule (a view's), its indexes, its CHECKs where the planner may exclude the relation by
      -- them (with constraint_exclusion at "partition", as the member's session pins it, for a
      -- child or partition reached through its parent, and for the branches of a set operation),
      -- its inheritance children and partitions, its row policies for SELECT that apply to the
      -- role it is read as (none for a superuser or BYPASSRLS role, nor for the table's owner
      -- unless forced), and its statistics objects.
      UNION ALL
        SELECT a.cls, a.obj, a.ctx, a.col, r.via, r.who, r.named FROM pg_catalog.unnest(w.items) AS r(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) CROSS JOIN k CROSS JOIN LATERAL (
            SELECT k.type, r.aux, 'row', r.col WHERE r.aux #<># 0::pg_catalog.oid AND r.ctx #<># 'comp'
            UNION ALL
            SELECT k.rewrite, w.oid, r.ctx, r.col FROM pg_catalog.pg_rewrite w
            WHERE r.kind #=# ANY ('{v,m}'::pg_catalog.text[]) AND w.ev_class #=# r.obj AND w.ev_type #=# '1'::pg_catalog.char
            UNION ALL
            SELECT k.class, i.indexrelid, r.ctx, r.col FROM pg_catalog.pg_index i
            WHERE pg_catalog.strpos(r.flags, 'i') #>#0 AND i.indrelid #=# r.obj
            UNION ALL
            SELECT k.constraint_, c.oid, r.ctx, r.col FROM pg_catalog.pg_constraint c
            WHERE pg_catalog.strpos(r.flags, 'c') #>#0 AND (r.ctx #=# 'child' OR k.set_operation)
              AND c.conrelid #=# r.obj AND c.contype #=# 'c'::pg_catalog.char
            UNION ALL
            SELECT k.class, i.inhrelid, CASE WHEN r.ctx #=# ANY ('{full,child}'::pg_catalog.text[]) THEN 'child' ELSE r.ctx END, ''
            FROM pg_catalog.pg_inherits i WHERE pg_catalog.strpos(r.flags, 's') #>#0 AND r.ctx #<># 'comp' AND i.inhparent #=# r.obj
            UNION ALL
            SELECT k.policy, p.oid, r.ctx, r.col FROM pg_catalog.pg_class c, pg_catalog.pg_policy p
            WHERE pg_catalog.strpos(r.flags, 'r') #>#0 AND c.oid #=# r.obj
              AND (c.relforcerowsecurity OR NOT pg_catalog.pg_has_role(r.who, c.relowner, 'USAGE'))
              AND NOT coalesce((SELECT x.rolsuper OR x.rolbypassrls FROM pg_catalog.pg_roles x WHERE x.oid #=# r.who), false)
              AND p.polrelid #=# r.obj AND p.polcmd #=# ANY ('{r,*}'::pg_catalog.char[])
              AND (0::pg_catalog.oid #=# ANY (p.polroles) OR EXISTS (SELECT FROM pg_catalog.unnest(p.polroles) AS role
                   WHERE role #<># 0::pg_catalog.oid AND pg_catalog.pg_has_role(r.who, role, 'MEMBER')))
            OFFSET 0) AS a(cls, obj, ctx, col)
        WHERE r.cls #=# k.class
      UNION ALL
        SELECT k.statistic, s.oid, r.ctx, r.col, r.via, r.who, r.named FROM pg_catalog.unnest(w.items) AS r(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) CROSS JOIN k JOIN statistics s ON s.stxrelid #=# r.obj
        WHERE r.cls #=# k.class AND r.kind #=# ANY ('{r,p,m,f}'::pg_catalog.text[])
      -- What runs beside a type's values: its casts, a composite type's columns, a domain's
      -- checks (reached through a column: counted where a literal may be coerced to it) and its
      -- default btree and hash operator classes.
      UNION ALL
        SELECT a.cls, a.obj, a.ctx, r.col, a.via, r.who, r.named FROM pg_catalog.unnest(w.items) AS r(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) CROSS JOIN k CROSS JOIN LATERAL (
            SELECT k.cast_, g.oid, 'cast', r.via FROM pg_catalog.pg_cast g WHERE g.castsource #=# r.obj
            UNION ALL
            SELECT k.cast_, g.oid, 'cast', r.via FROM pg_catalog.pg_cast g
            WHERE g.oid #>=# 16384::pg_catalog.oid AND g.casttarget #=# r.obj AND g.castsource #<># r.obj
            UNION ALL
            SELECT k.class, r.aux, 'comp', r.via WHERE r.aux #<># 0::pg_catalog.oid AND r.ctx #<># 'row'
              AND (SELECT c.relkind FROM pg_catalog.pg_class c WHERE c.oid #=# r.aux) #=# 'c'::pg_catalog.char
            UNION ALL
            SELECT k.constraint_, c.oid,
                CASE WHEN r.col #<># '' THEN 'dom' WHEN r.ctx #=# ANY ('{row,comp}'::pg_catalog.text[]) THEN 'full' ELSE r.ctx END,
                pg_catalog.format_type(r.obj, NULL)
            FROM pg_catalog.pg_constraint c WHERE r.kind #=# 'd' AND c.contypid #=# r.obj
            UNION ALL
            SELECT k.opclass, c.oid, CASE WHEN r.ctx #=# ANY ('{row,comp}'::pg_catalog.text[]) THEN 'full' ELSE r.ctx END, r.via
            FROM pg_catalog.pg_opclass c WHERE c.oid #>=# 16384::pg_catalog.oid
              AND (c.opcintype #=# r.obj OR c.opckeytype #=# r.obj) AND c.opcdefault AND c.opcmethod #=# ANY (k.sorting_ams)
            OFFSET 0) AS a(cls, obj, ctx, via)
        WHERE r.cls #=# k.type AND r.ctx #<># ALL ('{cast,fn}'::pg_catalog.text[])
      -- An operator class's family, and what the family's members run and compare.
      UNION ALL
        SELECT a.cls, a.obj, 'full', r.col, r.via, r.who, r.named FROM pg_catalog.unnest(w.items) AS r(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text) CROSS JOIN k CROSS JOIN LATERAL (
            SELECT k.opfamily, c.opcfamily FROM pg_catalog.pg_opclass c WHERE r.cls #=# k.opclass AND c.oid #=# r.obj
            UNION ALL
            SELECT m.cls, m.obj FROM pg_catalog.pg_amop a,
                LATERAL (VALUES (k.operator, a.amopopr), (k.type, a.amoplefttype), (k.type, a.amoprighttype),
                                (k.opfamily, a.amopsortfamily)) AS m(cls, obj)
            WHERE r.cls #=# k.opfamily AND a.amopfamily #=# r.obj
            UNION ALL
            SELECT m.cls, m.obj FROM pg_catalog.pg_amproc a,
                LATERAL (VALUES (k.proc, a.amproc), (k.type, a.amproclefttype), (k.type, a.amprocrighttype)) AS m(cls, obj)
            WHERE r.cls #=# k.opfamily AND a.amprocfamily #=# r.obj
            OFFSET 0) AS a(cls, obj)
        WHERE r.cls #=# ANY (ARRAY[k.opclass, k.opfamily])
            ) AS y WHERE y.obj #>=# 16384::pg_catalog.oid OFFSET 0) AS x
        CROSS JOIN LATERAL (SELECT CASE WHEN x.cls #=# 'pg_catalog.pg_class'::pg_catalog.regclass::pg_catalog.oid
            THEN (SELECT c.relkind::pg_catalog.text #||# ':' #||# c.reltype::pg_catalog.text #||# ':'
                #||# CASE WHEN c.relhasindex THEN 'i' ELSE '' END #||# CASE WHEN c.relhassubclass THEN 's' ELSE '' END
                #||# CASE WHEN c.relrowsecurity THEN 'r' ELSE '' END #||# CASE WHEN c.relchecks #>#0 THEN 'c' ELSE '' END
                FROM pg_catalog.pg_class c WHERE c.oid #=# x.obj)
            WHEN x.cls #=# 'pg_catalog.pg_type'::pg_catalog.regclass::pg_catalog.oid
            THEN (SELECT t.typtype::pg_catalog.text #||# ':' #||# t.typrelid::pg_catalog.text
                FROM pg_catalog.pg_type t WHERE t.oid #=# x.obj)
            ELSE ':0:' END) AS f(facts)
        WHERE NOT (w.seen #?# x.key)
        ORDER BY x.key) AS found OFFSET 0) AS n
    WHERE pg_catalog.cardinality(w.items) #>#0),
reach AS (
    SELECT x.cls, x.obj, x.ctx, x.col, x.via, x.who, x.named, x.kind
    FROM walk w, pg_catalog.unnest(w.items #||# w.leaves) AS x(cls pg_catalog.oid, obj pg_catalog.oid, ctx pg_catalog.text, col pg_catalog.text, via pg_catalog.text,
        who pg_catalog.oid, named pg_catalog.bool, kind pg_catalog.text, aux pg_catalog.oid, flags pg_catalog.text)),
-- The relations reached whose columns a read may name (no index).
reached_relations AS (SELECT DISTINCT r.obj FROM reach r, k
    WHERE r.cls #=# k.class AND r.kind #=# ANY ('{r,p,v,m,f,c}'::pg_catalog.text[])),
reached_columns AS (
    SELECT a.name, a.type, r.obj AS relation FROM reached_relations r CROSS JOIN LATERAL (
        SELECT a.attname::pg_catalog.text AS name, a.atttypid AS type FROM pg_catalog.pg_attribute a
        WHERE a.attrelid #=# r.obj AND a.attnum #>#0::pg_catalog.int2 AND NOT a.attisdropped OFFSET 0) AS a),
-- Whether the read may hand on every column of a row: `*`, a whole row, NATURAL, or a column
-- name no relation read has (a field of an expression's row).
whole_row AS (
    SELECT k.star OR k.every_column OR k.natural OR EXISTS (SELECT FROM pg_catalog.unnest($3::pg_catalog.text[]) AS n
        WHERE NOT EXISTS (SELECT FROM reached_columns c WHERE c.name #=# n)) AS possible FROM k),
-- The overloads of the names the text calls, read once per name through pg_proc's and
-- pg_operator's indexes on the name.
function_overloads AS (
    SELECT p.* FROM (SELECT DISTINCT c.name FROM calls c WHERE NOT c.is_operator) AS n CROSS JOIN LATERAL (
        SELECT p.oid, p.proname, p.pronamespace, p.proargtypes, p.prorettype
        FROM pg_catalog.pg_proc p WHERE p.proname #=# n.name OFFSET 0) AS p),
operator_overloads AS (
    SELECT o.* FROM (SELECT DISTINCT c.name FROM calls c WHERE c.is_operator) AS n CROSS JOIN LATERAL (
        SELECT o.oid, o.oprname, o.oprnamespace, o.oprleft, o.oprright, o.oprresult
        FROM pg_catalog.pg_operator o WHERE o.oprname #=# n.name OFFSET 0) AS o),
-- The types a value of the read may have, for the casts the server may apply on its own: every
-- column and row read, what the text names or writes as constants, what the functions and
-- operators of its names return, and their elements.
produced_base(type) AS (
    SELECT c.type FROM reached_columns c
  UNION SELECT a.type FROM argument_types a
  UNION SELECT n.oid FROM named_types n WHERE n.oid IS NOT NULL
  UNION SELECT pg_catalog.to_regtype(a.type)::pg_catalog.oid FROM calls c,
        LATERAL pg_catalog.jsonb_array_elements_text(c.types) AS a(type) WHERE a.type IS NOT NULL
  UNION SELECT p.prorettype FROM function_overloads p
  UNION SELECT o.oprresult FROM operator_overloads o
  UNION SELECT pg_catalog.unnest(ARRAY['pg_catalog.int4', 'pg_catalog.int8', 'pg_catalog.numeric', 'pg_catalog.bool',
      'pg_catalog.text', 'pg_catalog.unknown']::pg_catalog.regtype[]::pg_catalog.oid[])
  UNION SELECT pg_catalog.unnest(ARRAY['pg_catalog.date', 'pg_catalog.time', 'pg_catalog.timetz', 'pg_catalog.timestamp',
      'pg_catalog.timestamptz', 'pg_catalog.name']::pg_catalog.regtype[]::pg_catalog.oid[]) FROM k WHERE k.value_function),
-- (An element's element: `box[]` holds boxes, a box points, a point float8s.)
produced(type, depth) AS (
    SELECT p.type, 0 FROM produced_base p
  UNION ALL
    SELECT e.typelem, p.depth #+# 1 FROM produced p CROSS JOIN LATERAL (SELECT t.typelem FROM pg_catalog.pg_type t
        WHERE t.oid #=# p.type AND t.typelem #<># 0::pg_catalog.oid OFFSET 0) AS e
    WHERE p.depth #<# 8),
-- The types a converting built-in (to_json, ||, quote_literal) may be handed: those of the columns
-- the text names and of the types it names, or of every column and row it reads where it may
-- hand a whole row; with what they are made of.
argument_types_base(type) AS (
    SELECT c.type FROM reached_columns c WHERE c.name #=# ANY ($3::pg_catalog.text[])
  UNION SELECT n.oid FROM named_types n WHERE n.oid IS NOT NULL
  UNION SELECT c.type FROM reached_columns c, whole_row w WHERE w.possible
  UNION SELECT t.type FROM reached_relations r, whole_row w, LATERAL (SELECT c.reltype FROM pg_catalog.pg_class c
        WHERE c.oid #=# r.obj AND c.reltype #<># 0::pg_catalog.oid OFFSET 0) AS t(type) WHERE w.possible),
-- (What a type is made of nests no deeper than a few levels: a composite type holds no value of
-- its own type, at any depth; the bound only keeps a damaged catalogue from looping.)
argument_types(type, depth) AS (
    SELECT a.type, 0 FROM argument_types_base a
  UNION ALL
    SELECT part.type, a.depth #+# 1 FROM argument_types a, LATERAL (
        SELECT t.typelem FROM pg_catalog.pg_type t WHERE t.oid #=# a.type AND t.typelem #<># 0::pg_catalog.oid
        UNION ALL SELECT t.typbasetype FROM pg_catalog.pg_type t WHERE t.oid #=# a.type AND t.typbasetype #<># 0::pg_catalog.oid
        UNION ALL SELECT g.rngsubtype FROM pg_catalog.pg_range g WHERE g.rngtypid #=# a.type
        UNION ALL SELECT g.rngtypid FROM pg_catalog.pg_range g WHERE g.rngmultitypid #=# a.type
        UNION ALL SELECT at.atttypid FROM pg_catalog.pg_attribute at
            WHERE at.attrelid #=# (SELECT t.typrelid FROM pg_catalog.pg_type t WHERE t.oid #=# a.type)
              AND at.attnum #>#0::pg_catalog.int2 AND NOT at.attisdropped
        OFFSET 0) AS part(type)
    WHERE part.type IS NOT NULL AND part.type #<># 0::pg_catalog.oid AND a.depth #<# 32),
-- A function name the text calls that has a polymorphic overload: such a call may give an untyped
-- literal the type of a domain the same call is handed.
polymorphic_call AS (
    SELECT EXISTS (SELECT FROM function_overloads p, k WHERE p.proargtypes::pg_catalog.oid[] #&&# k.polymorphic) AS found),
-- The operator names the text calls that have an overload of a pseudo-type but record.
pseudo_operators AS (
    SELECT DISTINCT o.oprname AS name FROM operator_overloads o, k
    WHERE o.oprleft #=# ANY (k.pseudo) OR o.oprright #=# ANY (k.pseudo)),
-- Whether a domain's check can run for a read that names its column: a literal coerced to the
-- domain, or to an array, range or row holding it (see postgres_catalogue_closure.h).
domain_reach AS (
    SELECT DISTINCT r.col, (
        k.fills_rows
        OR (k.untyped
            AND (pg_catalog.split_part(r.col, ':', 3) #=# ANY ($3::pg_catalog.text[]) OR w.possible)
            AND (pg_catalog.split_part(r.col, ':', 1) #=# 'c' OR k.array_made OR w.possible OR pc.found
                 OR EXISTS (SELECT FROM calls c JOIN pseudo_operators x ON x.name #=# c.name WHERE c.is_operator
                     AND NOT EXISTS (SELECT FROM operator_overloads o
                         WHERE o.oprname #=# c.name AND o.oprnamespace #=# k.catalog
                           AND o.oprleft #=# b.type AND o.oprright #=# b.type))))) AS runs
    FROM reach r, k, whole_row w, polymorphic_call pc, LATERAL (SELECT d.typbasetype FROM pg_catalog.pg_type d
        WHERE d.oid #=# pg_catalog.split_part(r.col, ':', 2)::pg_catalog.oid OFFSET 0) AS b(type)
    WHERE r.ctx #=# 'dom'),
-- The expression trees the server stores for what was reached. Those the planner folds (index
-- expressions and predicates, statistics expressions, the CHECKs it may exclude a relation by)
-- are read whole (imm); the rest run as they are, every routine in them: a view's rule, a row
-- policy, a domain's check, a partition key's expressions, the defaults of a function judged whole.
stored_trees(tree, ctx, col, via, named) AS (
    SELECT CASE WHEN r.cls #=# k.rewrite THEN (SELECT w.ev_action::pg_catalog.text FROM pg_catalog.pg_rewrite w WHERE w.oid #=# r.obj)
                WHEN r.cls #=# k.policy THEN (SELECT p.polqual::pg_catalog.text FROM pg_catalog.pg_policy p WHERE p.oid #=# r.obj)
                WHEN r.cls #=# k.constraint_ THEN (SELECT c.conbin::pg_catalog.text FROM pg_catalog.pg_constraint c
                    WHERE c.oid #=# r.obj)
                WHEN r.cls #=# k.statistic THEN (SELECT s.stxexprs::pg_catalog.text FROM pg_catalog.pg_statistic_ext s
                    WHERE s.oid #=# r.obj)
                WHEN r.kind #=# ANY ('{i,I}'::pg_catalog.text[]) THEN (SELECT pg_catalog.concat(i.indexprs::pg_catalog.text, ' ',
                    i.indpred::pg_catalog.text) FROM pg_catalog.pg_index i WHERE i.indexrelid #=# r.obj)
                WHEN r.kind #=# 'p' THEN (SELECT p.partexprs::pg_catalog.text FROM pg_catalog.pg_partitioned_table p
                    WHERE p.partrelid #=# r.obj)
                ELSE (SELECT p.proargdefaults::pg_catalog.text FROM pg_catalog.pg_proc p WHERE p.oid #=# r.obj) END,
        CASE WHEN r.cls #=# k.statistic OR r.kind #=# ANY ('{i,I}'::pg_catalog.text[])
                  OR (r.cls #=# k.constraint_ AND (SELECT c.contypid FROM pg_catalog.pg_constraint c
                      WHERE c.oid #=# r.obj) #=# 0::pg_catalog.oid) THEN 'imm'
             WHEN r.cls #=# k.proc THEN 'full' ELSE r.ctx END,
        CASE WHEN r.cls #=# k.proc THEN '' ELSE r.col END,
        CASE WHEN r.cls #=# k.proc THEN '' ELSE r.via END,
        r.named AND r.cls #<># k.proc
    FROM reach r, k
    WHERE r.cls #=# ANY (ARRAY[k.rewrite, k.policy, k.constraint_, k.statistic])
       OR r.kind #=# ANY ('{i,I,p}'::pg_catalog.text[]) OR (r.cls #=# k.proc AND r.ctx #=# 'fn')),
-- The routines reached directly and the trees reached, with how.
items(is_function, routine, tree, ctx, col, via, named) AS (
    SELECT r.cls #=# k.proc, r.obj, NULL::pg_catalog.text, r.ctx, r.col, r.via, r.named FROM reach r, k
    WHERE r.cls #=# ANY (ARRAY[k.proc, k.operator]) AND r.ctx #<># 'fn'
  UNION ALL
    SELECT NULL, 0::pg_catalog.oid, t.tree, t.ctx, t.col, t.via, t.named FROM stored_trees t
    WHERE t.tree IS NOT NULL AND t.tree #<># ' '),
-- What counts, and how: a column's type counts only for a read that names the column (or every
-- column) of a relation it names; a domain's check only where a literal may be coerced to it; a
-- cast only where the read may apply it; what the planner folds always.
counted(is_function, routine, tree, folded, reach, through) AS (
    SELECT c.is_function, c.routine, c.tree, c.ctx #=# 'imm',
        CASE WHEN c.ctx #=# 'imm' THEN 'machinery'
             WHEN c.ctx #=# 'dom' OR c.via #<># '' THEN 'domain'
             WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN 'cast' ELSE 'machinery' END,
        CASE WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN (SELECT pg_catalog.format_type(g.castsource, NULL)
                 #||# ' → ' #||# pg_catalog.format_type(g.casttarget, NULL) FROM pg_catalog.pg_cast g
                 WHERE g.oid #=# pg_catalog.split_part(c.ctx, ':', 2)::pg_catalog.oid)
             ELSE c.via END
    FROM items c, k
    WHERE CASE
        WHEN c.ctx #=# 'imm' THEN true
        WHEN c.ctx #=# 'dom' THEN c.col #=# ANY (ARRAY(SELECT d.col FROM domain_reach d WHERE d.runs))
        WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN coalesce((SELECT
                 ((g.castcontext #<># 'e'::pg_catalog.char OR g.casttarget #=# ANY (ARRAY(SELECT n.oid FROM named_types n))
                   OR (k.writes_text AND g.casttarget #=# 'pg_catalog.text'::pg_catalog.regtype::pg_catalog.oid))
                  AND g.castsource #=# ANY (ARRAY(SELECT p.type FROM produced p)))
                 OR (k.writes_json AND g.casttarget #=# ANY (ARRAY['pg_catalog.json'::pg_catalog.regtype::pg_catalog.oid,
                        'pg_catalog.jsonb'::pg_catalog.regtype::pg_catalog.oid])
                     AND g.castsource #=# ANY (ARRAY(SELECT a.type FROM argument_types a)))
             FROM pg_catalog.pg_cast g WHERE g.oid #=# pg_catalog.split_part(c.ctx, ':', 2)::pg_catalog.oid), false)
        WHEN c.col #<># '' AND c.named THEN (SELECT w.possible FROM whole_row w)
             OR pg_catalog.split_part(c.col, ':', 3) #=# ANY ($3::pg_catalog.text[])
        ELSE true END),
-- Whether a name the text calls (or a field it selects by name) has an overload the owner's, an
-- extension's or outside pg_catalog, which PostgreSQL's rules for choosing among overloads may
-- pick: the calls are then resolved by the second statement.
resolution AS (
    SELECT EXISTS (SELECT FROM (SELECT DISTINCT c.name, c.is_operator FROM calls c) AS c, k, LATERAL (
               SELECT FROM pg_catalog.pg_proc p WHERE NOT c.is_operator AND p.proname #=# c.name
                 AND (p.oid #>=# 16384::pg_catalog.oid OR p.pronamespace #<># k.catalog)
               UNION ALL
               SELECT FROM pg_catalog.pg_operator o WHERE c.is_operator AND o.oprname #=# c.name
                 AND (o.oid #>=# 16384::pg_catalog.oid OR o.oprnamespace #<># k.catalog)
               LIMIT 1) AS found)
        OR EXISTS (SELECT FROM notation n, k, LATERAL (SELECT FROM pg_catalog.pg_proc p WHERE p.proname #=# n.name::pg_catalog.name
               AND (p.oid #>=# 16384::pg_catalog.oid OR p.pronamespace #<># k.catalog) LIMIT 1) AS found) AS needed),
listed(is_function, routine, reach, through) AS (
    SELECT c.is_function, c.routine, c.reach, c.through FROM counted c WHERE c.tree IS NULL),
@JUDGED@
@DESCRIBE@
UNION ALL
SELECT NULL, '', false, '', '', c.reach, c.through, NULL, '', 0, '', c.tree, c.folded, true, NULL
FROM counted c WHERE c.tree IS NOT NULL
UNION ALL
SELECT NULL, '', false, '', '', CASE WHEN x.needed THEN 'resolve' ELSE '' END, '', NULL, '', 0, '', NULL, false, true,
    ARRAY(SELECT r.obj FROM reached_relations r)
FROM resolution x
)sql";

constexpr char resolution_template[] = R"sql(WITH
@CONSTANTS@,
@CALL_SHAPES@
-- The columns of the relations the read reaches.
reached_columns AS (
    SELECT a.name, a.type, r.relation FROM pg_catalog.unnest($4::pg_catalog.oid[]) AS r(relation) CROSS JOIN LATERAL (
        SELECT a.attname::pg_catalog.text AS name, a.atttypid AS type FROM pg_catalog.pg_attribute a
        WHERE a.attrelid #=# r.relation AND a.attnum #>#0::pg_catalog.int2 AND NOT a.attisdropped OFFSET 0) AS a),
-- The types of the columns a bare column argument may read: of its name among the relations
-- read, of the relation its alias names where the alias names one.
argument_columns(call, n, type) AS (
    SELECT c.id, a.n, rc.type
    FROM calls c, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n), reached_columns rc
    WHERE a.type IS NULL AND rc.name #=# (c.columns #->># (a.n #-# 1)::pg_catalog.int4)
      AND (NOT EXISTS (SELECT FROM ranges r WHERE r.alias #=# (c.qualifiers #->># (a.n #-# 1)::pg_catalog.int4)
               AND r.relation IS NOT NULL)
           OR rc.relation #=# ANY (SELECT r.relation FROM ranges r WHERE r.alias #=# (c.qualifiers #->># (a.n #-# 1)::pg_catalog.int4)))),
-- The types each argument of a call may have: its sure type, the types of the columns it may
-- read, or what the call it is the result of returns; NULL where the tree cannot tell.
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
    SELECT c.id, a.n, CASE WHEN (SELECT t.typtype FROM pg_catalog.pg_type t WHERE t.oid #=# r.type) #=# 'p'::pg_catalog.char
                           THEN NULL ELSE r.type END
    FROM calls c, k, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n),
    LATERAL (SELECT pg_catalog.parse_ident(c.results #->># (a.n #-# 1)::pg_catalog.int4) AS parts,
                    c.results #->># (a.n #-# 1)::pg_catalog.int4 AS name) AS f
    LEFT JOIN LATERAL (
        SELECT p.prorettype AS type FROM pg_catalog.pg_proc p
        WHERE p.proname #=# (f.parts[pg_catalog.cardinality(f.parts)])::pg_catalog.name
          AND CASE WHEN pg_catalog.cardinality(f.parts) #>#1
                   THEN p.pronamespace #=# pg_catalog.to_regnamespace(pg_catalog.quote_ident(f.parts[1]))::pg_catalog.oid
                   ELSE p.pronamespace #=# ANY (k.path) END
        UNION SELECT pg_catalog.to_regtype(f.name)::pg_catalog.oid) AS r ON true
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
-- The overloads of the names the text calls, read once per name through pg_proc's and
-- pg_operator's indexes on the name.
function_overloads AS (
    SELECT p.* FROM (SELECT DISTINCT c.name FROM calls c WHERE NOT c.is_operator) AS n CROSS JOIN LATERAL (
        SELECT p.oid, p.proname, p.pronamespace, p.pronargs, p.pronargdefaults, p.provariadic, p.proargtypes, p.prorettype
        FROM pg_catalog.pg_proc p WHERE p.proname #=# n.name OFFSET 0) AS p),
operator_overloads AS (
    SELECT o.* FROM (SELECT DISTINCT c.name FROM calls c WHERE c.is_operator) AS n CROSS JOIN LATERAL (
        SELECT o.oid, o.oprname, o.oprnamespace, o.oprleft, o.oprright, o.oprresult
        FROM pg_catalog.pg_operator o WHERE o.oprname #=# n.name OFFSET 0) AS o),
called_functions AS (
    SELECT c.id, p.* FROM calls c JOIN function_overloads p ON p.proname #=# c.name WHERE NOT c.is_operator),
called_operators AS (
    SELECT c.id, o.* FROM calls c JOIN operator_overloads o ON o.oprname #=# c.name WHERE c.is_operator),
-- The owner's functions and operators a call of the text may pick: of the name it calls, in the
-- schema it names or on the search path, not hidden behind pg_catalog's own of the same
-- arguments, taking as many arguments and able to take the types the tree is sure of, and not
-- set aside by the server's rules for pg_catalog's own (parse_func.c, parse_oper.c): an exact
-- match of the argument types (a domain's as its base type, unless the owner's takes the domain
-- itself) wins, and for untyped literals alone the string category and then its preferred type.
named_routines(is_function, routine) AS (
    SELECT true, p.oid FROM calls c JOIN call_shapes s ON s.id #=# c.id JOIN called_functions p ON p.id #=# c.id, k
    WHERE (p.oid #>=# 16384::pg_catalog.oid OR p.pronamespace #<># k.catalog)
      AND CASE WHEN c.schema IS NULL THEN p.pronamespace #=# ANY (k.path)
               ELSE p.pronamespace #=# pg_catalog.to_regnamespace(c.schema)::pg_catalog.oid END
      AND (c.schema IS NOT NULL OR c.named OR NOT EXISTS (SELECT FROM called_functions b
           WHERE b.id #=# c.id AND b.pronamespace #=# k.catalog AND b.proargtypes #=# p.proargtypes))
      AND (c.named OR (c.arguments #>=# (p.pronargs #-# p.pronargdefaults) AND c.arguments #<=# p.pronargs)
           OR (p.provariadic #<># 0::pg_catalog.oid AND c.arguments #>=# (p.pronargs #-# 1::pg_catalog.int2)))
      AND NOT EXISTS (SELECT FROM call_arguments a WHERE a.call #=# c.id AND a.n #<=# p.pronargs
           GROUP BY a.n HAVING pg_catalog.bool_and(a.type IS NOT NULL AND NOT @COERCIBLE_ARGUMENT@))
      AND NOT (c.schema IS NULL AND NOT c.named AND s.known AND EXISTS (SELECT FROM called_functions b
           WHERE b.id #=# c.id AND b.pronamespace #=# k.catalog AND b.pronargs #=# c.arguments
             AND (pg_catalog.array_to_string(b.proargtypes::pg_catalog.oid[], ' ') #=# pg_catalog.array_to_string(s.types, ' ')
                  OR (pg_catalog.array_to_string(p.proargtypes::pg_catalog.oid[], ' ') #<># pg_catalog.array_to_string(s.types, ' ')
                      AND pg_catalog.array_to_string(b.proargtypes::pg_catalog.oid[], ' ') #=# pg_catalog.array_to_string(ARRAY(
                      SELECT @BASE_OF_ARGUMENT@ FROM pg_catalog.unnest(s.types) WITH ORDINALITY AS a(type, n) ORDER BY a.n), ' ')))))
      AND NOT (c.schema IS NULL AND NOT c.named AND s.untyped AND EXISTS (SELECT FROM called_functions b,
           pg_catalog.generate_series(1, c.arguments) AS i
           WHERE b.id #=# c.id AND b.pronamespace #=# k.catalog AND b.pronargs #=# c.arguments
             AND @FUNCTION_LOSES@))
  UNION
    -- Column notation: `o.label` calls label(o) where o's row has no column of that name.
    SELECT true, p.oid FROM notation n, k, LATERAL (SELECT p.oid, p.pronamespace, p.pronargs, p.pronargdefaults
        FROM pg_catalog.pg_proc p WHERE p.proname #=# n.name::pg_catalog.name OFFSET 0) AS p
    WHERE (p.oid #>=# 16384::pg_catalog.oid OR p.pronamespace #<># k.catalog) AND p.pronamespace #=# ANY (k.path)
      AND (p.pronargs #-# p.pronargdefaults) #<=# 1::pg_catalog.int2 AND p.pronargs #>=# 1::pg_catalog.int2
  UNION
    SELECT false, o.oid FROM calls c JOIN call_shapes s ON s.id #=# c.id JOIN called_operators o ON o.id #=# c.id, k
    WHERE (o.oid #>=# 16384::pg_catalog.oid OR o.oprnamespace #<># k.catalog)
      AND CASE WHEN c.schema IS NULL THEN o.oprnamespace #=# ANY (k.path)
               ELSE o.oprnamespace #=# pg_catalog.to_regnamespace(c.schema)::pg_catalog.oid END
      AND (c.schema IS NOT NULL OR NOT EXISTS (SELECT FROM called_operators b
           WHERE b.id #=# c.id AND b.oprnamespace #=# k.catalog AND b.oprleft #=# o.oprleft AND b.oprright #=# o.oprright))
      AND (o.oprleft #=# 0::pg_catalog.oid) #=# (c.arguments #=# 1)
      AND NOT (c.schema IS NULL AND s.untyped AND EXISTS (SELECT FROM called_operators b
           WHERE b.id #=# c.id AND b.oprnamespace #=# k.catalog AND (b.oprleft #=# 0::pg_catalog.oid) #=# (c.arguments #=# 1)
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
                 AND EXISTS (SELECT FROM called_operators b
                     WHERE b.id #=# c.id AND b.oprnamespace #=# k.catalog AND b.oprright #=# x.right_type
                       AND b.oprleft #=# CASE WHEN c.arguments #=# 1 THEN 0::pg_catalog.oid ELSE x.left_type END))
            AND NOT (c.schema IS NULL AND x.was_unknown AND c.arguments #=# 2 AND coalesce(x.left_type #=# x.right_type, false)
                 AND (o.oprleft #<># x.left_type OR o.oprright #<># x.right_type)
                 AND EXISTS (SELECT FROM called_operators b
                     WHERE b.id #=# c.id AND b.oprnamespace #=# k.catalog
                       AND b.oprleft #=# (SELECT d.typbasetype FROM pg_catalog.pg_type d
                           WHERE d.oid #=# x.left_type AND d.typtype #=# 'd'::pg_catalog.char)
                       AND b.oprright #=# b.oprleft))
            AND (c.arguments #=# 1 OR @COERCIBLE_LEFT@) AND @COERCIBLE_RIGHT@)),
listed(is_function, routine, reach, through) AS (
    SELECT n.is_function, n.routine, 'named', '' FROM named_routines n
  UNION ALL
    SELECT c.is_function, c.routine, c.reach, c.through
    FROM ROWS FROM (pg_catalog.unnest($5::pg_catalog.bool[]), pg_catalog.unnest($6::pg_catalog.oid[]),
        pg_catalog.unnest($7::pg_catalog.text[]), pg_catalog.unnest($8::pg_catalog.text[])) AS c(is_function, routine, reach, through)),
@JUDGED@
@DESCRIBE@)sql";

// An operator of the owner's or of an extension runs its function, and its estimators as the
// planner weighs it: each is judged on its own.
constexpr char judged_template[] = R"sql(judged(is_function, routine, reach, through, listed) AS (
    SELECT c.is_function, c.routine, c.reach, c.through, true FROM listed c
  UNION ALL
    SELECT true, f.routine, 'machinery', c.through, false FROM listed c CROSS JOIN LATERAL (
        SELECT o.oprcode, o.oprrest, o.oprjoin FROM pg_catalog.pg_operator o WHERE o.oid #=# c.routine OFFSET 0) AS o,
        LATERAL pg_catalog.unnest(ARRAY[o.oprcode::pg_catalog.oid, o.oprrest::pg_catalog.oid, o.oprjoin::pg_catalog.oid]) AS f(routine)
    WHERE NOT c.is_function AND f.routine #>=# 16384::pg_catalog.oid))sql";

// Who a routine is and what it runs, for the routines `judged` names; in the columns the
// statements answer with (PostgresCatalogueColumn), the stored tree's empty.
constexpr char describe_template[] = R"sql(SELECT DISTINCT c.is_function, coalesce(e.extname::pg_catalog.text, ''),
    coalesce(p.pronamespace, o.oprnamespace) #=# k.catalog AND c.routine #<# 16384::pg_catalog.oid AND e.extname IS NULL,
    CASE WHEN c.is_function
        THEN p.proname::pg_catalog.text #||# '(' #||# coalesce((
            SELECT pg_catalog.string_agg((SELECT t.typname::pg_catalog.text FROM pg_catalog.pg_type t WHERE t.oid #=# a.type),
                ',' ORDER BY a.n)
            FROM pg_catalog.unnest(p.proargtypes::pg_catalog.oid[]) WITH ORDINALITY AS a(type, n)), '') #||# ')'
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
    CASE WHEN c.is_function AND c.routine #>=# 16384::pg_catalog.oid AND e.extname IS NULL AND p.prolang #=# 14::pg_catalog.oid
        AND NOT p.prosecdef AND p.proconfig IS NULL AND p.prosqlbody IS NULL THEN p.prosrc END,
    -- What the routine runs, to hold an extension's to the one its script made: the language, and
    -- the library and symbol of compiled code, else the digest of the body.
    CASE WHEN c.is_function THEN (SELECT l.lanname::pg_catalog.text FROM languages l WHERE l.oid #=# p.prolang)
        #||# ':' #||# coalesce(p.probin, '') #||# ':' #||# CASE WHEN p.prolang #=# ANY (ARRAY[12, 13]::pg_catalog.oid[])
            THEN p.prosrc ELSE pg_catalog.md5(p.prosrc) END #||# CASE WHEN p.prosqlbody IS NULL AND p.proconfig IS NULL
            AND NOT p.prosecdef THEN '' ELSE ':+' END
        ELSE '' END,
    c.routine, coalesce(p.provolatile::pg_catalog.text, ''), NULL::pg_catalog.text, false, c.listed, NULL::pg_catalog.oid[]
FROM judged c CROSS JOIN k
LEFT JOIN LATERAL (SELECT p.pronamespace, p.proname, p.proargtypes, p.prolang, p.prosecdef, p.proconfig, p.prosqlbody,
        p.prosrc, p.probin, p.provolatile
    FROM pg_catalog.pg_proc p WHERE c.is_function AND p.oid #=# c.routine OFFSET 0) AS p ON true
LEFT JOIN LATERAL (SELECT o.oprnamespace, o.oprname, o.oprleft, o.oprright
    FROM pg_catalog.pg_operator o WHERE NOT c.is_function AND o.oid #=# c.routine OFFSET 0) AS o ON true
LEFT JOIN LATERAL (SELECT (SELECT e.extname FROM extensions e WHERE e.oid #=# x.refobjid) AS extname
    FROM pg_catalog.pg_depend x
    WHERE x.classid #=# CASE WHEN c.is_function THEN k.proc ELSE k.operator END AND x.objid #=# c.routine
      AND x.refclassid #=# k.extension AND x.deptype #=# 'e'::pg_catalog.char OFFSET 0) AS e ON true
WHERE p.proname IS NOT NULL OR o.oprname IS NOT NULL)sql";

// The routines the client found in stored trees, described as the closure's own are.
constexpr char description_template[] = R"sql(WITH
@CONSTANTS@,
listed(is_function, routine, reach, through) AS (
    SELECT c.is_function, c.routine, c.reach, c.through
    FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.bool[]), pg_catalog.unnest($2::pg_catalog.oid[]),
        pg_catalog.unnest($3::pg_catalog.text[]), pg_catalog.unnest($4::pg_catalog.text[])) AS c(is_function, routine, reach, through)),
@JUDGED@
@DESCRIBE@)sql";

std::string with_operators_qualified(std::string text)
{
    for (std::string op : { "~*", "->>", "->", ">=", "<=", "<>", "||", "&&", "=", "<", ">", "-", "+", "?" })
        replace_all(text, "#" + op + "#", " OPERATOR(pg_catalog." + op + ") ");
    return text;
}

// The server's pseudo-types, as an array of regtype names.
std::string type_array(bool polymorphic_only)
{
    std::string text;
    for (std::string_view name : postgres_pseudo_types()) {
        if (name == "record" || (polymorphic_only && (!name.starts_with("any") || name == "any")))
            continue;
        text += std::string(text.empty() ? "" : ", ") + "'pg_catalog.\"" + std::string(name) + "\"'";
    }
    return "ARRAY[" + text + "]";
}

std::string shared_parts(std::string text, std::string_view flags)
{
    replace_all(text, "@CONSTANTS@", constants);
    replace_all(text, "@FLAGS@", std::string(flags));
    replace_all(text, "@PSEUDO_TYPES@", type_array(false));
    replace_all(text, "@POLYMORPHIC_TYPES@", type_array(true));
    replace_all(text, "@JUDGED@", judged_template);
    replace_all(text, "@DESCRIBE@", describe_template);
    return text;
}

// The call shapes read from the statement's parameters of those numbers.
std::string call_shapes_from(std::string text, std::string_view calls, std::string_view fields, std::string_view ranges)
{
    std::string shapes = call_shapes;
    replace_all(shapes, "@CALLS@", std::string(calls));
    replace_all(shapes, "@FIELDS@", std::string(fields));
    replace_all(shapes, "@RANGES@", std::string(ranges));
    replace_all(text, "@CALL_SHAPES@", shapes + ",");
    return text;
}

constexpr char no_flags[] = "''::pg_catalog.text";

constexpr unsigned int text_array = 1009, oid_array = 1028, bool_array = 1000, jsonb = 3802, text = 25;
constexpr auto closure_parameters = std::to_array<unsigned int>({ text_array, text_array, text_array, jsonb, text, jsonb, jsonb,
    oid_array });
constexpr auto resolution_parameters = std::to_array<unsigned int>({ jsonb, jsonb, jsonb, oid_array, bool_array, oid_array,
    text_array, text_array });
constexpr auto description_parameters = std::to_array<unsigned int>({ bool_array, oid_array, text_array, text_array });

} // namespace

PostgresCatalogueStatement const& postgres_closure_statement()
{
    static std::string const text
        = with_operators_qualified(shared_parts(call_shapes_from(closure_template, "$4", "$6", "$7"), "$5::pg_catalog.text"));
    static PostgresCatalogueStatement const statement { "velmora_catalogue_closure", text, closure_parameters };
    return statement;
}

PostgresCatalogueStatement const& postgres_call_resolution_statement()
{
    static std::string const text = [] {
        std::string text = shared_parts(call_shapes_from(resolution_template, "$1", "$2", "$3"), no_flags);
        replace_all(text, "@COERCIBLE_ARGUMENT@", coercible("a.type", "(p.proargtypes::pg_catalog.oid[])[a.n #-# 1]"));
        replace_all(text, "@COERCIBLE_LEFT@", coercible("l.type", "o.oprleft"));
        replace_all(text, "@COERCIBLE_RIGHT@", coercible("r.type", "o.oprright"));
        replace_all(text, "@BASE_OF_ARGUMENT@", base_type("a.type"));
        replace_all(text, "@FUNCTION_LOSES@", loses_to_string_category("(p.proargtypes::pg_catalog.oid[])[i #-# 1]",
            "(b.proargtypes::pg_catalog.oid[])[i #-# 1]"));
        replace_all(text, "@OPERATOR_LOSES_RIGHT@", loses_to_string_category("o.oprright", "b.oprright"));
        replace_all(text, "@OPERATOR_LOSES_LEFT@", loses_to_string_category("o.oprleft", "b.oprleft"));
        return with_operators_qualified(std::move(text));
    }();
    static PostgresCatalogueStatement const statement { "velmora_catalogue_calls", text, resolution_parameters };
    return statement;
}

PostgresCatalogueStatement const& postgres_routine_description_statement()
{
    static std::string const text = with_operators_qualified(shared_parts(description_template, no_flags));
    static PostgresCatalogueStatement const statement { "velmora_catalogue_description", text, description_parameters };
    return statement;
}

} // namespace velmora
