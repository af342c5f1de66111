#include "db/members/postgres_converting_routines.h"

#include <array>

namespace velmora {
namespace {

struct ConvertingName {
    bool is_operator;
    std::string_view name;
    PostgresConversion conversion;
};

// pg_catalog's SQL functions that write `$1::pg_catalog.text` for a value of any type, and the
// C functions that look up a cast to json for a type made after the server (to_json and every
// routine that writes a value as JSON through it) or fill a row's columns through each
// column type's input and domain check (the populate and to_record families, hstore's too).
constexpr std::array converting_names {
    ConvertingName { false, "anytextcat", PostgresConversion::Text },
    ConvertingName { false, "textanycat", PostgresConversion::Text },
    ConvertingName { true, "||", PostgresConversion::Text },
    ConvertingName { false, "quote_literal", PostgresConversion::Text },
    ConvertingName { false, "quote_nullable", PostgresConversion::Text },

    ConvertingName { false, "to_json", PostgresConversion::Json },
    ConvertingName { false, "to_jsonb", PostgresConversion::Json },
    ConvertingName { false, "row_to_json", PostgresConversion::Json },
    ConvertingName { false, "array_to_json", PostgresConversion::Json },
    ConvertingName { false, "json_agg", PostgresConversion::Json },
    ConvertingName { false, "jsonb_agg", PostgresConversion::Json },
    ConvertingName { false, "json_object_agg", PostgresConversion::Json },
    ConvertingName { false, "jsonb_object_agg", PostgresConversion::Json },
    ConvertingName { false, "json_build_object", PostgresConversion::Json },
    ConvertingName { false, "json_build_array", PostgresConversion::Json },
    ConvertingName { false, "jsonb_build_object", PostgresConversion::Json },
    ConvertingName { false, "jsonb_build_array", PostgresConversion::Json },

    ConvertingName { false, "json_populate_record", PostgresConversion::Record },
    ConvertingName { false, "json_populate_recordset", PostgresConversion::Record },
    ConvertingName { false, "jsonb_populate_record", PostgresConversion::Record },
    ConvertingName { false, "jsonb_populate_recordset", PostgresConversion::Record },
    ConvertingName { false, "json_to_record", PostgresConversion::Record },
    ConvertingName { false, "json_to_recordset", PostgresConversion::Record },
    ConvertingName { false, "jsonb_to_record", PostgresConversion::Record },
    ConvertingName { false, "jsonb_to_recordset", PostgresConversion::Record },
    ConvertingName { false, "populate_record", PostgresConversion::Record },
    ConvertingName { true, "#=", PostgresConversion::Record },
};

} // namespace

std::optional<PostgresConversion> postgres_call_conversion(bool is_operator, std::string_view name)
{
    for (auto const& converting : converting_names) {
        if (converting.is_operator == is_operator && converting.name == name)
            return converting.conversion;
    }
    return std::nullopt;
}

} // namespace velmora
