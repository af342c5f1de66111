#include "db/members/postgres_catalogue_closure.h"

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

// Whether a value of type `from` (NULL: a type the tree does not know) may become an argument of
// type `to` in the server's choice of a function or operator, erring towards yes: the same type,
// a pseudo-type or domain on either side, an implicit cast, or two array types.
std::string coercible(std::string const& from, std::string const& to)
{
    return "(" + from + " IS NULL OR " + from + " #=# " + to
        + " OR EXISTS (SELECT FROM pg_catalog.pg_type x WHERE x.oid #=# ANY (ARRAY[" + from + ", " + to + "])"
          " AND x.typtype #=# ANY ('{p,d}'::pg_catalog.char[]))"
          " OR EXISTS (SELECT FROM pg_catalog.pg_cast g WHERE g.castsource #=# " + from + " AND g.casttarget #=# " + to
        + " AND g.castcontext #=# 'i'::pg_catalog.char)"
          " OR EXISTS (SELECT FROM pg_catalog.pg_type x, pg_catalog.pg_type y WHERE x.oid #=# " + from
        + " AND y.oid #=# " + to + " AND x.typcategory #=# 'A'::pg_catalog.char AND y.typcategory #=# 'A'::pg_catalog.char))";
}

void replace_all(std::string& text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The question runs in the member's session, whose search path the owner sets: every name is
// qualified with pg_catalog and every operator written OPERATOR(pg_catalog.x) (here #x#), so
// nothing of the owner's can answer for them.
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
    (SELECT r.rolsuper OR r.rolbypassrls FROM pg_catalog.pg_roles r WHERE r.rolname #=# CURRENT_USER) AS exempt,
    ARRAY(SELECT n.oid FROM pg_catalog.pg_namespace n
          WHERE n.nspname #=# ANY (pg_catalog.current_schemas(true))) AS path,
    pg_catalog.strpos($5::pg_catalog.text, 'u') #>#0 AS untyped,
    pg_catalog.strpos($5::pg_catalog.text, 'a') #>#0 AS array_made,
    pg_catalog.strpos($5::pg_catalog.text, 'w') #>#0 AS star,
    pg_catalog.strpos($5::pg_catalog.text, 'r') #>#0 AS fills_rows,
    pg_catalog.strpos($5::pg_catalog.text, 't') #>#0 AS writes_text,
    pg_catalog.strpos($5::pg_catalog.text, 'j') #>#0 AS writes_json,
    pg_catalog.strpos($5::pg_catalog.text, 'v') #>#0 AS value_function,
    'pg_catalog.unknown'::pg_catalog.regtype::pg_catalog.oid AS unknown),
named_relations AS (
    SELECT DISTINCT pg_catalog.to_regclass(n)::pg_catalog.oid AS oid FROM pg_catalog.unnest($1::pg_catalog.text[]) AS n),
named_types AS (
    SELECT DISTINCT pg_catalog.to_regtype(n)::pg_catalog.oid AS oid FROM pg_catalog.unnest($2::pg_catalog.text[]) AS n),
calls AS (
    SELECT c.n AS id, (c.value #->># 'o')::pg_catalog.bool AS is_operator, c.value #->># 's' AS schema,
        c.value #->># 'n' AS name, (c.value #->># 'a')::pg_catalog.int4 AS arguments,
        (c.value #->># 'x')::pg_catalog.bool AS named, c.value #-># 't' AS types, c.value #-># 'c' AS columns
    FROM pg_catalog.jsonb_array_elements($4::pg_catalog.jsonb) WITH ORDINALITY AS c(value, n)),
reach(cls, obj, ctx, col, via) AS (
    SELECT k.class, n.oid, 'full', '', '' FROM named_relations n, k WHERE n.oid #>=# 16384::pg_catalog.oid
  UNION
    SELECT k.type, n.oid, 'full', '', '' FROM named_types n, k WHERE n.oid #>=# 16384::pg_catalog.oid
  UNION
    SELECT k.opclass, c.oid, 'full', '', '' FROM pg_catalog.pg_opclass c, k
    WHERE c.oid #>=# 16384::pg_catalog.oid AND c.opcdefault AND c.opcintype #<# 16384::pg_catalog.oid
      AND c.opcmethod #=# ANY (k.sorting_ams)
  UNION
    SELECT k.amop, a.oid, 'full', '', '' FROM pg_catalog.pg_amop a
    JOIN pg_catalog.pg_opfamily f ON f.oid #=# a.amopfamily, k
    WHERE a.oid #>=# 16384::pg_catalog.oid AND f.oid #<# 16384::pg_catalog.oid AND f.opfmethod #=# ANY (k.sorting_ams)
  UNION
    SELECT k.amproc, a.oid, 'full', '', '' FROM pg_catalog.pg_amproc a
    JOIN pg_catalog.pg_opfamily f ON f.oid #=# a.amprocfamily, k
    WHERE a.oid #>=# 16384::pg_catalog.oid AND f.oid #<# 16384::pg_catalog.oid AND f.opfmethod #=# ANY (k.sorting_ams)
  UNION
    SELECT k.cast_, c.oid, 'cast', '', '' FROM pg_catalog.pg_cast c, k
    WHERE c.oid #>=# 16384::pg_catalog.oid AND c.castsource #<# 16384::pg_catalog.oid
  UNION
    SELECT next.cls, next.obj, next.ctx, next.col, next.via FROM reach r, k, LATERAL (
        -- What the object itself is made of and calls.
        SELECT d.refclassid AS cls, d.refobjid AS obj,
            CASE WHEN r.ctx #=# 'cast' THEN 'cast:' #||# r.obj::pg_catalog.text
                 WHEN r.ctx #=# 'row' OR r.ctx #=# 'comp' THEN 'full'
                 WHEN r.ctx #=# 'full' AND d.refclassid #=# k.proc AND (r.cls #=# k.statistic
                      OR (r.cls #=# k.constraint_ AND EXISTS (SELECT FROM pg_catalog.pg_constraint c
                          WHERE c.oid #=# r.obj AND c.contypid #=# 0::pg_catalog.oid))
                      OR (r.cls #=# k.class AND EXISTS (SELECT FROM pg_catalog.pg_class c
                          WHERE c.oid #=# r.obj AND c.relkind #=# ANY ('{i,I}'::pg_catalog.char[])))) THEN 'imm'
                 ELSE r.ctx END AS ctx,
            CASE WHEN r.cls #=# k.class AND r.ctx #=# 'full' AND d.objsubid #>#0 AND d.refclassid #=# k.type
                      AND EXISTS (SELECT FROM pg_catalog.pg_class c WHERE c.oid #=# r.obj
                          AND c.relkind #=# ANY ('{r,p,v,m,f}'::pg_catalog.char[]))
                 THEN (SELECT CASE WHEN t.typtype #=# 'd'::pg_catalog.char THEN 'd:' ELSE 'c:' END
                          #||# t.oid::pg_catalog.text #||# ':' #||# (a.attname::pg_catalog.text COLLATE pg_catalog."default")
                       FROM pg_catalog.pg_type t, pg_catalog.pg_attribute a
                       WHERE t.oid #=# d.refobjid AND a.attrelid #=# r.obj AND a.attnum #=# d.objsubid::pg_catalog.int2)
                 WHEN r.ctx #=# 'comp' THEN ''
                 ELSE r.col END AS col,
            r.via AS via
        FROM pg_catalog.pg_depend d
        WHERE d.classid #=# r.cls AND d.objid #=# r.obj
          AND d.deptype #<># ALL ('{e,x}'::pg_catalog.char[])
          AND d.refclassid #<># ALL (ARRAY[k.namespace, k.language, k.extension, k.am, k.collation])
          AND r.cls #<># ALL (ARRAY[k.proc, k.operator])
          AND (r.ctx #<># 'cast' OR d.refclassid #=# k.proc)
          AND NOT (r.ctx #=# 'row' AND d.refclassid #=# k.class)
          AND NOT (r.cls #=# k.constraint_ AND EXISTS (SELECT FROM pg_catalog.pg_constraint c
                   WHERE c.oid #=# r.obj AND c.contype #=# 'f'::pg_catalog.char))
      UNION ALL
        -- What runs beside a relation as it is read, and beside a type's values.
        SELECT d.classid, d.objid,
            CASE WHEN r.cls #=# k.class AND d.classid #=# k.type THEN 'row'
                 WHEN r.cls #=# k.type AND d.classid #=# k.cast_ THEN 'cast'
                 WHEN r.cls #=# k.type AND d.classid #=# k.class THEN 'comp'
                 WHEN r.cls #=# k.type AND d.classid #=# k.constraint_ AND r.col #<># '' THEN 'dom'
                 WHEN r.ctx #=# 'row' OR r.ctx #=# 'comp' THEN 'full'
                 ELSE r.ctx END,
            r.col,
            CASE WHEN r.cls #=# k.type AND d.classid #=# k.constraint_ THEN pg_catalog.format_type(r.obj, NULL)
                 ELSE r.via END
        FROM pg_catalog.pg_depend d
        WHERE d.refclassid #=# r.cls AND d.refobjid #=# r.obj AND r.ctx #<># 'cast'
          AND CASE
            WHEN r.cls #=# k.class THEN
                d.classid #<># ALL (ARRAY[k.trigger_, k.attrdef, k.proc, k.operator, k.aggregate])
                AND (d.classid #<># k.rewrite OR EXISTS (SELECT FROM pg_catalog.pg_rewrite w
                     WHERE w.oid #=# d.objid AND w.ev_class #=# r.obj AND w.ev_type #=# '1'::pg_catalog.char))
                AND (d.classid #<># k.class OR EXISTS (SELECT FROM pg_catalog.pg_class c
                     WHERE c.oid #=# d.objid AND c.relkind #=# ANY ('{i,I,r,p,f}'::pg_catalog.char[])))
                AND (d.classid #<># k.constraint_ OR EXISTS (SELECT FROM pg_catalog.pg_constraint c
                     WHERE c.oid #=# d.objid AND c.contype #<># 'f'::pg_catalog.char AND c.conrelid #=# r.obj))
                AND (d.classid #<># k.policy OR EXISTS (SELECT FROM pg_catalog.pg_policy p
                     JOIN pg_catalog.pg_class c ON c.oid #=# p.polrelid
                     WHERE p.oid #=# d.objid AND c.relrowsecurity AND NOT coalesce(k.exempt, false)
                       AND (c.relforcerowsecurity OR NOT pg_catalog.pg_has_role(c.relowner, 'USAGE'))
                       AND p.polcmd #=# ANY ('{r,*}'::pg_catalog.char[])
                       AND (0::pg_catalog.oid #=# ANY (p.polroles) OR EXISTS (SELECT FROM pg_catalog.unnest(p.polroles) AS role
                            WHERE role #<># 0::pg_catalog.oid AND pg_catalog.pg_has_role(role, 'MEMBER')))))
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
        SELECT k.class, i.inhrelid, CASE WHEN r.ctx #=# 'row' THEN 'full' ELSE r.ctx END, '', r.via
        FROM pg_catalog.pg_inherits i WHERE r.cls #=# k.class AND i.inhparent #=# r.obj AND r.ctx #<># 'comp'
      UNION ALL
        SELECT k.opfamily, c.opcfamily, 'full', r.col, r.via FROM pg_catalog.pg_opclass c
        WHERE r.cls #=# k.opclass AND c.oid #=# r.obj
      UNION ALL
        SELECT k.amop, a.oid, 'full', r.col, r.via FROM pg_catalog.pg_amop a
        WHERE r.cls #=# k.opfamily AND a.amopfamily #=# r.obj
      UNION ALL
        SELECT k.amproc, a.oid, 'full', r.col, r.via FROM pg_catalog.pg_amproc a
        WHERE r.cls #=# k.opfamily AND a.amprocfamily #=# r.obj
    ) AS next
    WHERE next.obj #>=# 16384::pg_catalog.oid),
reached_relations AS (SELECT DISTINCT r.obj FROM reach r, k WHERE r.cls #=# k.class),
reached_columns AS (
    SELECT a.attname::pg_catalog.text AS name, a.atttypid AS type FROM pg_catalog.pg_attribute a
    JOIN reached_relations r ON a.attrelid #=# r.obj
    WHERE a.attnum #>#0::pg_catalog.int2 AND NOT a.attisdropped),
whole_row AS (
    SELECT k.star OR EXISTS (SELECT FROM pg_catalog.unnest($3::pg_catalog.text[]) AS n
        WHERE NOT EXISTS (SELECT FROM reached_columns c WHERE c.name #=# n)) AS possible FROM k),
-- The types each argument of a call may have: its sure type, or the types of the columns of its
-- name among the relations read; NULL where the tree cannot tell.
call_arguments(call, n, type) AS (
    SELECT c.id, a.n, pg_catalog.to_regtype(a.type)::pg_catalog.oid
    FROM calls c, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n)
    WHERE a.type IS NOT NULL OR NOT EXISTS (SELECT FROM reached_columns rc
        WHERE rc.name #=# (c.columns #->># (a.n #-# 1)::pg_catalog.int4))
  UNION ALL
    SELECT c.id, a.n, rc.type
    FROM calls c, LATERAL pg_catalog.jsonb_array_elements_text(c.types) WITH ORDINALITY AS a(type, n), reached_columns rc
    WHERE a.type IS NULL AND rc.name #=# (c.columns #->># (a.n #-# 1)::pg_catalog.int4)),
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
stored_trees(tree, ctx, col, via) AS (
    SELECT w.ev_action::pg_catalog.text, r.ctx, r.col, r.via FROM reach r, k, pg_catalog.pg_rewrite w
    WHERE r.cls #=# k.rewrite AND w.oid #=# r.obj
  UNION ALL
    SELECT p.polqual::pg_catalog.text, r.ctx, r.col, r.via FROM reach r, k, pg_catalog.pg_policy p
    WHERE r.cls #=# k.policy AND p.oid #=# r.obj
  UNION ALL
    SELECT c.conbin::pg_catalog.text, CASE WHEN c.contypid #=# 0::pg_catalog.oid AND r.ctx #=# 'full' THEN 'imm' ELSE r.ctx END,
        r.col, r.via
    FROM reach r, k, pg_catalog.pg_constraint c WHERE r.cls #=# k.constraint_ AND c.oid #=# r.obj
  UNION ALL
    SELECT pg_catalog.concat(i.indexprs::pg_catalog.text, i.indpred::pg_catalog.text), 'imm', r.col, r.via
    FROM reach r, k, pg_catalog.pg_index i WHERE r.cls #=# k.class AND i.indexrelid #=# r.obj
  UNION ALL
    SELECT s.stxexprs::pg_catalog.text, 'imm', r.col, r.via FROM reach r, k, pg_catalog.pg_statistic_ext s
    WHERE r.cls #=# k.statistic AND s.oid #=# r.obj
  UNION ALL
    SELECT p.partexprs::pg_catalog.text, r.ctx, r.col, r.via FROM reach r, k, pg_catalog.pg_partitioned_table p
    WHERE r.cls #=# k.class AND p.partrelid #=# r.obj),
candidates(is_function, routine, ctx, col, via) AS (
    SELECT r.cls #=# k.proc, r.obj, r.ctx, r.col, r.via FROM reach r, k WHERE r.cls #=# ANY (ARRAY[k.proc, k.operator])
  UNION ALL
    SELECT found.is_function, found.routine, t.ctx, t.col, t.via FROM stored_trees t, LATERAL @TREE_ROUTINES@ AS found(is_function, routine)
    WHERE t.tree IS NOT NULL),
-- The owner's functions and operators a call of the text may pick: of the name it calls, in the
-- schema it names or on the search path, not hidden behind pg_catalog's own of the same
-- arguments, taking as many arguments and able to take the types the tree is sure of.
named_routines(is_function, routine) AS (
    SELECT true, p.oid FROM calls c, k, pg_catalog.pg_proc p
    WHERE NOT c.is_operator AND p.proname #=# c.name AND p.oid #>=# 16384::pg_catalog.oid
      AND CASE WHEN c.schema IS NULL THEN p.pronamespace #=# ANY (k.path)
               ELSE p.pronamespace #=# pg_catalog.to_regnamespace(c.schema)::pg_catalog.oid END
      AND (c.schema IS NOT NULL OR c.named OR NOT EXISTS (SELECT FROM pg_catalog.pg_proc b
           WHERE b.pronamespace #=# k.catalog AND b.proname #=# p.proname AND b.proargtypes #=# p.proargtypes))
      AND (c.named OR (c.arguments #>=# (p.pronargs #-# p.pronargdefaults) AND c.arguments #<=# p.pronargs)
           OR (p.provariadic #<># 0::pg_catalog.oid AND c.arguments #>=# (p.pronargs #-# 1::pg_catalog.int2)))
      AND NOT EXISTS (SELECT FROM call_arguments a WHERE a.call #=# c.id AND a.n #<=# p.pronargs
           GROUP BY a.n HAVING pg_catalog.bool_and(a.type IS NOT NULL AND NOT @COERCIBLE_ARGUMENT@))
  UNION
    -- Column notation: `o.label` calls label(o) where o has no column of that name.
    SELECT true, p.oid FROM pg_catalog.unnest($3::pg_catalog.text[]) AS n, k, pg_catalog.pg_proc p
    WHERE p.proname #=# n AND p.oid #>=# 16384::pg_catalog.oid AND p.pronamespace #=# ANY (k.path)
      AND (p.pronargs #-# p.pronargdefaults) #<=# 1::pg_catalog.int2 AND p.pronargs #>=# 1::pg_catalog.int2
      AND NOT EXISTS (SELECT FROM reached_columns c WHERE c.name #=# n)
  UNION
    SELECT false, o.oid FROM calls c, k, pg_catalog.pg_operator o
    WHERE c.is_operator AND o.oprname #=# c.name AND o.oid #>=# 16384::pg_catalog.oid
      AND CASE WHEN c.schema IS NULL THEN o.oprnamespace #=# ANY (k.path)
               ELSE o.oprnamespace #=# pg_catalog.to_regnamespace(c.schema)::pg_catalog.oid END
      AND (c.schema IS NOT NULL OR NOT EXISTS (SELECT FROM pg_catalog.pg_operator b
           WHERE b.oprnamespace #=# k.catalog AND b.oprname #=# o.oprname AND b.oprleft #=# o.oprleft
             AND b.oprright #=# o.oprright))
      AND (o.oprleft #=# 0::pg_catalog.oid) #=# (c.arguments #=# 1)
      AND EXISTS (SELECT FROM call_arguments r LEFT JOIN call_arguments l ON l.call #=# r.call AND l.n #=# 1
          CROSS JOIN LATERAL (SELECT
              CASE WHEN l.type #=# k.unknown AND r.type #<># k.unknown THEN r.type ELSE l.type END AS left_type,
              CASE WHEN r.type #=# k.unknown AND l.type #<># k.unknown THEN l.type ELSE r.type END AS right_type,
              coalesce(l.type #=# k.unknown OR r.type #=# k.unknown, false) AS was_unknown) AS x
          WHERE r.call #=# c.id AND r.n #=# 2 AND (c.arguments #=# 1 OR l.call IS NOT NULL)
            -- pg_catalog comes first in the member's path: its operator of exactly these types wins,
            -- and for an untyped side, its operator of the domain's base type.
            AND NOT (c.schema IS NULL AND x.right_type IS NOT NULL AND (c.arguments #=# 1 OR x.left_type IS NOT NULL)
                 AND EXISTS (SELECT FROM pg_catalog.pg_operator b
                     WHERE b.oprnamespace #=# k.catalog AND b.oprname #=# o.oprname AND b.oprright #=# x.right_type
                       AND b.oprleft #=# CASE WHEN c.arguments #=# 1 THEN 0::pg_catalog.oid ELSE x.left_type END))
            AND NOT (c.schema IS NULL AND x.was_unknown AND c.arguments #=# 2 AND coalesce(x.left_type #=# x.right_type, false)
                 AND EXISTS (SELECT FROM pg_catalog.pg_type d, pg_catalog.pg_operator b
                     WHERE d.oid #=# x.left_type AND d.typtype #=# 'd'::pg_catalog.char AND b.oprnamespace #=# k.catalog
                       AND b.oprname #=# o.oprname AND b.oprleft #=# d.typbasetype AND b.oprright #=# d.typbasetype))
            AND (c.arguments #=# 1 OR @COERCIBLE_LEFT@) AND @COERCIBLE_RIGHT@)),
counted(is_function, routine, reach, through, ctx) AS (
    SELECT c.is_function, c.routine,
        CASE WHEN c.ctx #=# 'dom' OR c.via #<># '' THEN 'domain'
             WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN 'cast' ELSE 'machinery' END,
        CASE WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN (SELECT pg_catalog.format_type(g.castsource, NULL)
                 #||# ' → ' #||# pg_catalog.format_type(g.casttarget, NULL) FROM pg_catalog.pg_cast g
                 WHERE g.oid #=# pg_catalog.split_part(c.ctx, ':', 2)::pg_catalog.oid)
             ELSE c.via END,
        c.ctx
    FROM candidates c, k
    WHERE CASE
        WHEN c.ctx #=# 'imm' THEN NOT c.is_function OR EXISTS (SELECT FROM pg_catalog.pg_proc p
             WHERE p.oid #=# c.routine AND p.provolatile #=# 'i'::pg_catalog.char)
        WHEN c.ctx #=# 'dom' THEN EXISTS (SELECT FROM domain_reach d WHERE d.col #=# c.col AND d.runs)
        WHEN pg_catalog.starts_with(c.ctx, 'cast:') THEN EXISTS (SELECT FROM pg_catalog.pg_cast g
             WHERE g.oid #=# pg_catalog.split_part(c.ctx, ':', 2)::pg_catalog.oid
               AND ((g.castcontext #<># 'e'::pg_catalog.char OR g.casttarget #=# ANY (SELECT n.oid FROM named_types n WHERE n.oid IS NOT NULL)
                     OR (k.writes_text AND g.casttarget #=# 'pg_catalog.text'::pg_catalog.regtype::pg_catalog.oid))
                    AND g.castsource #=# ANY (SELECT p.type FROM produced p)
                 OR k.writes_json AND g.casttarget #=# ANY (ARRAY['pg_catalog.json'::pg_catalog.regtype::pg_catalog.oid,
                        'pg_catalog.jsonb'::pg_catalog.regtype::pg_catalog.oid])
                    AND g.castsource #=# ANY (SELECT a.type FROM argument_types a)))
        ELSE true END
  UNION ALL
    SELECT n.is_function, n.routine, 'named', '', '' FROM named_routines n)
SELECT DISTINCT c.is_function, coalesce(e.extname::pg_catalog.text, ''),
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
    CASE WHEN c.is_function AND c.reach #=# 'named' AND p.prolang #=# 14::pg_catalog.oid AND NOT p.prosecdef
        AND p.proconfig IS NULL AND p.prosqlbody IS NULL THEN p.prosrc END
FROM counted c CROSS JOIN k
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

std::string const& closure_query()
{
    static std::string const query = [] {
        std::string text = closure_template;
        replace_all(text, "@TREE_ROUTINES@", tree_routines("t.tree"));
        replace_all(text, "@COERCIBLE_ARGUMENT@",
            coercible("a.type", "(p.proargtypes::pg_catalog.oid[])[a.n #-# 1]"));
        replace_all(text, "@COERCIBLE_LEFT@", coercible("l.type", "o.oprleft"));
        replace_all(text, "@COERCIBLE_RIGHT@", coercible("r.type", "o.oprright"));
        for (std::string op : { "->>", "->", ">=", "<=", "<>", "||", "=", "<", ">", "-" })
            replace_all(text, "#" + op + "#", " OPERATOR(pg_catalog." + op + ") ");
        return text;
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

} // namespace

PostgresCatalogueStatement const& postgres_catalogue_closure_statement()
{
    static PostgresCatalogueStatement const statement { .name = "closure", .text = closure_query(), .parameters = 5 };
    return statement;
}

Result<std::vector<PostgresReachedRoutine>> postgres_reached_routines(PostgresCatalogueRunner const& run,
    PostgresCatalogueQuestion const& question)
{
    auto rows = TRY(run(postgres_catalogue_closure_statement(),
        { array_literal(question.relations), array_literal(question.types), array_literal(question.columns), question.calls,
            question.flags }));
    std::vector<PostgresReachedRoutine> routines;
    for (auto const& row : rows) {
        if (row.size() != 8)
            return make_error("the catalogue answered rows of another shape");
        auto cell = [&](size_t field) { return row[field].value_or(""); };
        routines.push_back(PostgresReachedRoutine {
            .kind = cell(0) == "t" ? PostgresRoutineKind::function : PostgresRoutineKind::operator_,
            .extension = cell(1),
            .built_in = cell(2) == "t",
            .signature = cell(3),
            .shown = cell(4),
            .reach = reach_of(cell(5)),
            .through = cell(6),
            .sql_body = row[7],
        });
    }
    return routines;
}

} // namespace velmora
