#include "db/members/postgres_converting_routines.h"

#include <array>

namespace velmora {
namespace {

struct ConvertingRoutine {
    PostgresRoutineKind kind;
    std::string_view extension;
    std::string_view signature;
    PostgresConversion conversion;
};

constexpr auto function = PostgresRoutineKind::function;
constexpr auto operator_ = PostgresRoutineKind::operator_;

// pg_catalog's SQL functions that write `$1::pg_catalog.text` for a value of any type, and the
// C functions that look up a cast to json for a type made after the server (to_json and every
// routine that writes a value as JSON through it) or fill a row's columns through each
// column type's input and domain check (the populate and to_record families, hstore's too).
constexpr std::array converting_routines {
    ConvertingRoutine { function, "", "anytextcat(anynonarray,text)", PostgresConversion::Text },
    ConvertingRoutine { function, "", "textanycat(text,anynonarray)", PostgresConversion::Text },
    ConvertingRoutine { operator_, "", "||(anynonarray,text)", PostgresConversion::Text },
    ConvertingRoutine { operator_, "", "||(text,anynonarray)", PostgresConversion::Text },
    ConvertingRoutine { function, "", "quote_literal(anyelement)", PostgresConversion::Text },
    ConvertingRoutine { function, "", "quote_nullable(anyelement)", PostgresConversion::Text },

    ConvertingRoutine { function, "", "to_json(anyelement)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "to_jsonb(anyelement)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "row_to_json(record)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "row_to_json(record,bool)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "array_to_json(anyarray)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "array_to_json(anyarray,bool)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "json_agg(anyelement)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "jsonb_agg(anyelement)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "json_object_agg(any,any)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "jsonb_object_agg(any,any)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "json_build_object(any)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "json_build_array(any)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "jsonb_build_object(any)", PostgresConversion::Json },
    ConvertingRoutine { function, "", "jsonb_build_array(any)", PostgresConversion::Json },

    ConvertingRoutine { function, "", "json_populate_record(anyelement,json,bool)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "json_populate_recordset(anyelement,json,bool)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "jsonb_populate_record(anyelement,jsonb)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "jsonb_populate_recordset(anyelement,jsonb)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "json_to_record(json)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "json_to_recordset(json)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "jsonb_to_record(jsonb)", PostgresConversion::Record },
    ConvertingRoutine { function, "", "jsonb_to_recordset(jsonb)", PostgresConversion::Record },
    ConvertingRoutine { function, "hstore", "populate_record(anyelement,hstore)", PostgresConversion::Record },
    ConvertingRoutine { operator_, "hstore", "#=(anyelement,hstore)", PostgresConversion::Record },
};

} // namespace

std::optional<PostgresConversion> postgres_routine_conversion(PostgresRoutineKind kind, std::string_view extension,
    std::string_view signature)
{
    for (auto const& routine : converting_routines) {
        if (routine.kind == kind && routine.extension == extension && routine.signature == signature)
            return routine.conversion;
    }
    return std::nullopt;
}

} // namespace velmora
