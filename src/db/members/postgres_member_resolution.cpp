#include "db/members/postgres_member_resolution.h"

#include "db/sql/db_error_text.h"
#include "db/sql/postgres_vetted_names.h"

#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace velmora {
namespace {

struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClear>;

// Runs on the member's session with the login's search path, pg_catalog first: every function,
// operator and type of its own is qualified with pg_catalog, so that nothing of the owner's can
// answer for it. $1/$2 the schemas ('' when unqualified) and names of the relations, $3/$4 those
// of the types, $5 the fields that pg_catalog does not vet as one-argument calls, $6 the
// functions called and every field, $7 the operators used. Objects of the stock server have
// OIDs below 16384 (FirstNormalObjectId); the owner's and the extensions' are made later. A
// function or operator of another schema is hidden by pg_catalog's of the same name and argument
// types, which the path searches first, and is out of reach when an argument (one without a
// default) can have none of the types the statement's values may take, directly or through an
// implicit cast: an extension's `=` for its own type leaves reads without that type alone.
constexpr char resolution_query[] = R"(
WITH RECURSIVE
catalog AS (SELECT 'pg_catalog'::pg_catalog.regnamespace::pg_catalog.oid AS namespace),
path AS (
    SELECT n.oid AS namespace, p.position
    FROM pg_catalog.unnest(pg_catalog.current_schemas(true)) WITH ORDINALITY AS p(name, position)
    JOIN pg_catalog.pg_namespace n ON n.nspname OPERATOR(pg_catalog.=) p.name),
relations AS (
    SELECT (
        SELECT c.oid FROM pg_catalog.pg_class c
        JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace
        LEFT JOIN path ON path.namespace OPERATOR(pg_catalog.=) c.relnamespace
        WHERE c.relname OPERATOR(pg_catalog.=) asked.name
          AND CASE WHEN asked.schema OPERATOR(pg_catalog.=) '' THEN path.position IS NOT NULL
                   ELSE n.nspname OPERATOR(pg_catalog.=) asked.schema END
        ORDER BY path.position LIMIT 1) AS relation
    FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]), pg_catalog.unnest($2::pg_catalog.text[])) AS asked(schema, name)),
types AS (
    SELECT (
        SELECT t.oid FROM pg_catalog.pg_type t
        JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) t.typnamespace
        LEFT JOIN path ON path.namespace OPERATOR(pg_catalog.=) t.typnamespace
        WHERE t.typname OPERATOR(pg_catalog.=) asked.name
          AND CASE WHEN asked.schema OPERATOR(pg_catalog.=) '' THEN path.position IS NOT NULL
                   ELSE n.nspname OPERATOR(pg_catalog.=) asked.schema END
        ORDER BY path.position LIMIT 1) AS type
    FROM ROWS FROM (pg_catalog.unnest($3::pg_catalog.text[]), pg_catalog.unnest($4::pg_catalog.text[])) AS asked(schema, name)),
named(type) AS (
    SELECT type FROM types WHERE type IS NOT NULL
    UNION
    SELECT part.type FROM named JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) named.type
    CROSS JOIN LATERAL (
        SELECT a.atttypid FROM pg_catalog.pg_attribute a
        WHERE a.attrelid OPERATOR(pg_catalog.=) t.typrelid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
        UNION ALL SELECT t.typelem WHERE t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT t.typbasetype WHERE t.typbasetype OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT r.rngsubtype FROM pg_catalog.pg_range r WHERE r.rngtypid OPERATOR(pg_catalog.=) t.oid
        UNION ALL SELECT r.rngtypid FROM pg_catalog.pg_range r WHERE r.rngmultitypid OPERATOR(pg_catalog.=) t.oid
    ) AS part(type)),
reachable(type) AS (
    SELECT type FROM named
    UNION
    SELECT c.reltype FROM relations JOIN pg_catalog.pg_class c ON c.oid OPERATOR(pg_catalog.=) relations.relation
    WHERE c.reltype OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
    UNION
    SELECT part.type FROM reachable JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) reachable.type
    CROSS JOIN LATERAL (
        SELECT a.atttypid FROM pg_catalog.pg_attribute a
        WHERE a.attrelid OPERATOR(pg_catalog.=) t.typrelid AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped
        UNION ALL SELECT t.typelem WHERE t.typelem OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT t.typarray WHERE t.typarray OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT t.typbasetype WHERE t.typbasetype OPERATOR(pg_catalog.<>) 0::pg_catalog.oid
        UNION ALL SELECT r.rngsubtype FROM pg_catalog.pg_range r WHERE r.rngtypid OPERATOR(pg_catalog.=) t.oid
        UNION ALL SELECT r.rngtypid FROM pg_catalog.pg_range r WHERE r.rngmultitypid OPERATOR(pg_catalog.=) t.oid
    ) AS part(type)),
possible(type) AS (
    SELECT type FROM reachable
    UNION
    SELECT y.oid FROM pg_catalog.pg_type y, catalog WHERE y.typnamespace OPERATOR(pg_catalog.=) catalog.namespace),
arguments(type) AS (
    SELECT type FROM possible
    UNION
    SELECT c.casttarget FROM pg_catalog.pg_cast c
    WHERE c.castcontext OPERATOR(pg_catalog.=) 'i' AND c.castsource OPERATOR(pg_catalog.=) ANY (SELECT type FROM possible)),
reached(what, name, via) AS (
    SELECT 'function', p.proname::pg_catalog.text, n.nspname::pg_catalog.text
    FROM pg_catalog.pg_proc p CROSS JOIN catalog
    JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) p.pronamespace
    LEFT JOIN path ON path.namespace OPERATOR(pg_catalog.=) p.pronamespace
    WHERE p.proname OPERATOR(pg_catalog.=) ANY ($6::pg_catalog.text[])
      AND CASE WHEN p.pronamespace OPERATOR(pg_catalog.=) catalog.namespace
               THEN p.oid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
               ELSE path.position IS NOT NULL AND NOT EXISTS (
                   SELECT FROM pg_catalog.pg_proc b
                   WHERE b.pronamespace OPERATOR(pg_catalog.=) catalog.namespace
                     AND b.proname OPERATOR(pg_catalog.=) p.proname
                     AND b.proargtypes OPERATOR(pg_catalog.=) p.proargtypes)
                 AND NOT EXISTS (
                   SELECT FROM pg_catalog.unnest(p.proargtypes) WITH ORDINALITY AS a(type, position)
                   WHERE a.position OPERATOR(pg_catalog.<=) (p.pronargs OPERATOR(pg_catalog.-) p.pronargdefaults)
                     AND NOT a.type OPERATOR(pg_catalog.=) ANY (SELECT type FROM arguments)) END
    UNION ALL
    SELECT 'operator', o.oprname::pg_catalog.text, n.nspname::pg_catalog.text
    FROM pg_catalog.pg_operator o CROSS JOIN catalog
    JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) o.oprnamespace
    LEFT JOIN path ON path.namespace OPERATOR(pg_catalog.=) o.oprnamespace
    WHERE o.oprname OPERATOR(pg_catalog.=) ANY ($7::pg_catalog.text[])
      AND CASE WHEN o.oprnamespace OPERATOR(pg_catalog.=) catalog.namespace
               THEN o.oid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
               ELSE path.position IS NOT NULL AND NOT EXISTS (
                   SELECT FROM pg_catalog.pg_operator b
                   WHERE b.oprnamespace OPERATOR(pg_catalog.=) catalog.namespace
                     AND b.oprname OPERATOR(pg_catalog.=) o.oprname
                     AND b.oprleft OPERATOR(pg_catalog.=) o.oprleft
                     AND b.oprright OPERATOR(pg_catalog.=) o.oprright)
                 AND (o.oprleft OPERATOR(pg_catalog.=) 0::pg_catalog.oid
                      OR o.oprleft OPERATOR(pg_catalog.=) ANY (SELECT type FROM arguments))
                 AND o.oprright OPERATOR(pg_catalog.=) ANY (SELECT type FROM arguments) END
    UNION ALL
    SELECT 'field', p.proname::pg_catalog.text, NULL
    FROM pg_catalog.pg_proc p, catalog
    WHERE p.pronamespace OPERATOR(pg_catalog.=) catalog.namespace
      AND p.proname OPERATOR(pg_catalog.=) ANY ($5::pg_catalog.text[])
      AND p.pronargs OPERATOR(pg_catalog.>=) 1
      AND (p.pronargs OPERATOR(pg_catalog.-) p.pronargdefaults) OPERATOR(pg_catalog.<=) 1
    UNION ALL
    SELECT 'cast',
        pg_catalog.format_type(c.castsource, NULL) OPERATOR(pg_catalog.||) ' → '
            OPERATOR(pg_catalog.||) pg_catalog.format_type(c.casttarget, NULL),
        pg_catalog.format('%s', c.castfunc::pg_catalog.regprocedure)
    FROM pg_catalog.pg_cast c CROSS JOIN catalog
    JOIN pg_catalog.pg_proc f ON f.oid OPERATOR(pg_catalog.=) c.castfunc
    WHERE c.castmethod OPERATOR(pg_catalog.=) 'f'
      AND (f.oid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid
           OR f.pronamespace OPERATOR(pg_catalog.<>) catalog.namespace)
      AND c.castsource OPERATOR(pg_catalog.=) ANY (SELECT type FROM possible)
      AND CASE WHEN c.castcontext OPERATOR(pg_catalog.=) 'e'
               THEN c.casttarget OPERATOR(pg_catalog.=) ANY (SELECT type FROM named)
               ELSE c.casttarget OPERATOR(pg_catalog.=) ANY (SELECT type FROM possible) END
    UNION ALL
    SELECT 'domain', pg_catalog.format_type(t.oid, NULL), NULL
    FROM named JOIN pg_catalog.pg_type t ON t.oid OPERATOR(pg_catalog.=) named.type
    WHERE t.typtype OPERATOR(pg_catalog.=) 'd' AND EXISTS (
        SELECT FROM pg_catalog.pg_constraint k
        JOIN pg_catalog.pg_depend d
          ON d.classid OPERATOR(pg_catalog.=) 'pg_catalog.pg_constraint'::pg_catalog.regclass::pg_catalog.oid
         AND d.objid OPERATOR(pg_catalog.=) k.oid
        WHERE k.contypid OPERATOR(pg_catalog.=) t.oid
          AND d.refclassid OPERATOR(pg_catalog.=) ANY (ARRAY[
              'pg_catalog.pg_proc'::pg_catalog.regclass::pg_catalog.oid,
              'pg_catalog.pg_operator'::pg_catalog.regclass::pg_catalog.oid])
          AND d.refobjid OPERATOR(pg_catalog.>=) 16384::pg_catalog.oid))
SELECT what, name, via FROM reached LIMIT 1
)";

// An array value in PostgreSQL's text form: every element quoted, '"' and '\' escaped.
template<typename Names>
std::string text_array(Names const& values)
{
    std::string array = "{";
    for (std::string const& value : values) {
        if (array.size() > 1)
            array += ',';
        array += '"';
        for (char c : value) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

std::string reached_refusal(std::string const& what, std::string const& name, std::string const& via)
{
    if (what == "function" || what == "operator") {
        std::string kind = what == "function" ? "ฟังก์ชัน" : "ตัวดำเนินการ";
        if (via == "pg_catalog")
            return postgres_member_call_refusal(kind + " pg_catalog." + name + " ถูกเพิ่มเข้ามาหลังติดตั้งเซิร์ฟเวอร์ ไม่อยู่ในรายการนี้");
        return postgres_member_call_refusal(kind + " " + name + " มีชื่อเดียวกันใน " + via
            + " ซึ่งเซิร์ฟเวอร์อาจเลือกแทนของในตัว และไม่อยู่ในรายการนี้");
    }
    if (what == "field")
        return postgres_member_call_refusal("ชื่อ " + name + " ในรูป x." + name + " เซิร์ฟเวอร์อ่านเป็นการเรียกฟังก์ชัน "
            + name + "(x) ได้ ซึ่งไม่อยู่ในรายการนี้");
    if (what == "cast")
        return postgres_member_call_refusal("การแปลงชนิด " + name + " เรียกฟังก์ชัน " + via + " ซึ่งไม่อยู่ในรายการนี้");
    return postgres_member_call_refusal("ชนิด " + name + " ตรวจค่าด้วยฟังก์ชันหรือตัวดำเนินการที่ไม่อยู่ในรายการนี้");
}

} // namespace

Result<std::optional<std::string>> postgres_member_resolution_refusal(pg_conn* connection, PostgresMemberText const& read)
{
    auto const& names = read.names;
    std::set<std::string> operators = read.operators;
    operators.insert(names.implied_operators.begin(), names.implied_operators.end());
    if (names.relations.empty() && names.types.empty() && names.fields.empty() && read.functions.empty()
        && operators.empty())
        return std::optional<std::string>();
    std::vector<std::string> relation_schemas, relation_names, type_schemas, type_names, unvetted_fields;
    for (auto const& relation : names.relations) {
        relation_schemas.push_back(relation.schema);
        relation_names.push_back(relation.name);
    }
    for (auto const& type : names.types) {
        type_schemas.push_back(type.schema);
        type_names.push_back(type.name);
    }
    std::set<std::string> called = read.functions;
    for (auto const& field : names.fields) {
        called.insert(field);
        if (!is_vetted_postgres_function(field, 1))
            unvetted_fields.push_back(field);
    }
    std::string parameters[] = { text_array(relation_schemas), text_array(relation_names), text_array(type_schemas),
        text_array(type_names), text_array(unvetted_fields), text_array(called), text_array(operators) };
    char const* values[std::size(parameters)];
    for (size_t index = 0; index < std::size(parameters); ++index)
        values[index] = parameters[index].c_str();
    PgResult looked(PQexecParams(connection, resolution_query, static_cast<int>(std::size(parameters)), nullptr, values,
        nullptr, nullptr, 0));
    if (PQresultStatus(looked.get()) != PGRES_TUPLES_OK)
        return make_error(pg_error_text(looked.get(), connection));
    if (PQntuples(looked.get()) == 0)
        return std::optional<std::string>();
    return std::optional<std::string>(reached_refusal(
        PQgetvalue(looked.get(), 0, 0), PQgetvalue(looked.get(), 0, 1), PQgetvalue(looked.get(), 0, 2)));
}

} // namespace velmora
