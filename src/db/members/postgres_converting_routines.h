#pragma once

#include <optional>
#include <string_view>

namespace velmora {

/// What a built-in converts its argument by while it runs, looked up by the value's type rather
/// than chosen by the server when it reads the statement: so what it reaches is decided on the
/// types the statement can hand it.
enum class PostgresConversion {
    Text,   // casts the value to text (`'a' || x`, quote_literal(x)): a cast to text applies
    Json,   // writes the value as JSON: a cast to json (or jsonb) of a type made later applies
    Record, // reads values into a row's columns: the checks of the domains among them run
};

/// The conversion a call of `name` may make at run time (an operator when `is_operator`), for
/// the few built-ins and vetted extension routines that make one; nothing for every other name.
/// By name, so every overload of it counts.
std::optional<PostgresConversion> postgres_call_conversion(bool is_operator, std::string_view name);

} // namespace velmora
