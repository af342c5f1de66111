#include "db/members/postgres_catalogue_runner.h"

#include "db/members/postgres_member_role.h"
#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"

#include <algorithm>
#include <array>
#include <libpq-fe.h>

namespace velmora {

std::span<PostgresCatalogueStatement const> postgres_catalogue_statements()
{
    static std::array const statements { postgres_closure_statement(), postgres_call_resolution_statement(),
        postgres_routine_description_statement(), postgres_login_rights_statement() };
    return statements;
}

PostgresCatalogueStatement const* postgres_catalogue_statement_named(std::string_view name)
{
    auto statements = postgres_catalogue_statements();
    auto found = std::ranges::find(statements, name, &PostgresCatalogueStatement::name);
    return found == statements.end() ? nullptr : &*found;
}

PostgresCatalogueRunner postgres_catalogue_runner_on(pg_conn* connection)
{
    return [connection](PostgresCatalogueStatement const& statement,
               std::vector<std::string> const& parameters) -> Result<std::vector<PostgresCatalogueRow>> {
        if (parameters.size() != statement.parameter_types.size())
            return make_error("a catalogue statement with the wrong number of parameters");
        std::vector<char const*> values;
        for (auto const& parameter : parameters)
            values.push_back(parameter.c_str());
        PgResult result(PQexecParams(connection, statement.text.c_str(), static_cast<int>(values.size()),
            statement.parameter_types.data(), values.data(),
            nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            return make_error(pg_error_text(result.get(), connection));
        std::vector<PostgresCatalogueRow> rows;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            PostgresCatalogueRow cells;
            for (int field = 0; field < PQnfields(result.get()); ++field) {
                if (PQgetisnull(result.get(), row, field))
                    cells.emplace_back();
                else
                    cells.emplace_back(std::string(PQgetvalue(result.get(), row, field),
                        static_cast<size_t>(PQgetlength(result.get(), row, field))));
            }
            rows.push_back(std::move(cells));
        }
        return rows;
    };
}

} // namespace velmora
