#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora {

/// A function name vetted only when called with this many arguments (its other overloads are not).
struct VettedFunctionForm {
    std::string_view name;
    size_t argument_count;
};

// The lists are generated from a stock PostgreSQL 15 server's catalogue by
// scripts/db/postgres-vetted-functions.py, under the rule written there and in
// postgres_vetted_names.cpp. Names are as the parser resolves them: no schema, case kept.

/// Whether `name`, a function of pg_catalog, may be called in a member's read with `argument_count` arguments.
bool is_vetted_postgres_function(std::string_view name, size_t argument_count);

/// Whether `name`, a function of pg_catalog that reads the setting its first argument names
/// (current_setting), is vetted with `argument_count` arguments, when that argument is a string
/// constant; the setting itself is the caller's to decide.
bool is_vetted_postgres_setting_reader(std::string_view name, size_t argument_count);

/// Whether `name` is an operator of pg_catalog all of whose functions are vetted.
bool is_vetted_postgres_operator(std::string_view name);

/// Whether `name` is a table sample method of pg_catalog (TABLESAMPLE system, bernoulli).
bool is_vetted_postgres_sample_method(std::string_view name);

/// Whether `name` is the name of a function (operator, table sample method) of a vetted contrib
/// extension (`postgres_vetted_routines.h`): such a call, under any schema, passes this first
/// refusal, and the server's answer for the statement decides which routine it reached.
bool is_vetted_postgres_extension_function(std::string_view name);
bool is_vetted_postgres_extension_operator(std::string_view name);
bool is_vetted_postgres_extension_sample_method(std::string_view name);

/// The lists themselves, sorted, for the tests that hold them against a server.
std::span<std::string_view const> vetted_postgres_functions();
std::span<VettedFunctionForm const> vetted_postgres_function_forms();
std::span<VettedFunctionForm const> vetted_postgres_setting_readers();
std::span<std::string_view const> vetted_postgres_operators();

} // namespace velmora
