#include "base/text.h"
#include "db/db_error_text.h"
#include "db/postgres_engine.h"

#include <libpq-fe.h>

namespace velmora {
namespace {

struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClear>;

std::string utf8_text(char const* bytes, int size)
{
    std::string_view view(bytes, static_cast<size_t>(size));
    // A database in SQL_ASCII sends its bytes unconverted.
    return is_valid_utf8(view) ? std::string(view) : decode_utf8_lossy(view);
}

// Walks every result of the running query in order: each row description starts a fresh set
// of columns and rows, rows past the cap are dropped, each completion records its row count.
class ResultWalker {
public:
    explicit ResultWalker(PGconn* connection) : m_connection(connection) {}

    Result<QueryResult> walk()
    {
        // Rows arrive one at a time, so a huge result never sits in memory whole.
        PQsetSingleRowMode(m_connection);
        while (PgResult result { PQgetResult(m_connection) })
            take(result.get());
        if (m_failure)
            return make_error(*m_failure);
        if (m_out.columns.empty())
            m_out.affected = m_last_count;
        return std::move(m_out);
    }

private:
    void take(PGresult* result)
    {
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
            if (!m_in_rows)
                start_rows(result);
            keep_row(result);
            break;
        case PGRES_TUPLES_OK:
            if (!m_in_rows)
                start_rows(result);
            m_in_rows = false;
            record_count(result);
            break;
        case PGRES_COMMAND_OK:
            record_count(result);
            break;
        case PGRES_COPY_OUT:
            drain_copy_out();
            break;
        case PGRES_COPY_IN:
            PQputCopyEnd(m_connection, "ส่งข้อมูลให้ COPY FROM STDIN จากที่นี่ไม่ได้");
            break;
        case PGRES_EMPTY_QUERY:
            break;
        default:
            if (!m_failure)
                m_failure = pg_error_text(result, m_connection);
            break;
        }
    }

    void start_rows(PGresult* result)
    {
        m_in_rows = true;
        m_out.columns.clear();
        m_out.rows.clear();
        int fields = PQnfields(result);
        for (int field = 0; field < fields; ++field) {
            char const* name = PQfname(result, field);
            m_out.columns.push_back(utf8_text(name, static_cast<int>(std::char_traits<char>::length(name))));
        }
    }

    void keep_row(PGresult* result)
    {
        if (m_out.rows.size() == query_row_cap) {
            m_out.truncated = true;
            return;
        }
        int fields = PQnfields(result);
        std::vector<Json> cells;
        cells.reserve(static_cast<size_t>(fields));
        for (int field = 0; field < fields; ++field) {
            if (PQgetisnull(result, 0, field))
                cells.emplace_back(nullptr);
            else
                cells.emplace_back(utf8_text(PQgetvalue(result, 0, field), PQgetlength(result, 0, field)));
        }
        m_out.rows.push_back(std::move(cells));
    }

    // Every completed statement has a count; one whose tag carries no number (CREATE, BEGIN,
    // SET ...) changed no rows, as SQLite and MySQL report for the same statements. Only a text
    // in which nothing completed (an empty one) has no count at all.
    void record_count(PGresult* result)
    {
        char const* count = PQcmdTuples(result);
        m_last_count = count && *count ? std::strtoull(count, nullptr, 10) : 0;
    }

    void drain_copy_out()
    {
        char* buffer = nullptr;
        while (PQgetCopyData(m_connection, &buffer, 0) > 0)
            PQfreemem(buffer);
    }

    PGconn* m_connection;
    QueryResult m_out;
    bool m_in_rows { false };
    std::optional<uint64_t> m_last_count;
    std::optional<std::string> m_failure;
};

Status run_session_statement(PGconn* connection, char const* statement)
{
    PgResult result(PQexec(connection, statement));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        return make_error(pg_error_text(result.get(), connection));
    return Ok {};
}

} // namespace

Result<QueryResult> run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text)
{
    if (access == DbAccess::ReadWrite) {
        std::string statement(text);
        if (!PQsendQuery(connection, statement.c_str()))
            return make_error(db_error_text(connection));
        return ResultWalker(connection).walk();
    }
    return run_postgres_query(connection, access, text, {});
}

Result<QueryResult> run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text,
    StatementValues const& values)
{
    std::string statement(text);
    std::vector<char const*> parameters;
    parameters.reserve(values.size());
    for (auto const& value : values)
        parameters.push_back(value ? value->c_str() : nullptr);
    // The extended protocol takes exactly one statement: a text cannot end the read-only
    // transaction with its own COMMIT and go on writing.
    auto run = [&]() -> Result<QueryResult> {
        if (!PQsendQueryParams(connection, statement.c_str(), static_cast<int>(parameters.size()), nullptr,
                parameters.data(), nullptr, nullptr, 0))
            return make_error(db_error_text(connection));
        return ResultWalker(connection).walk();
    };
    if (access == DbAccess::ReadWrite)
        return run();

    TRY(run_session_statement(connection, "BEGIN READ ONLY"));
    auto result = run();
    (void)run_session_statement(connection, "ROLLBACK");
    return result;
}

} // namespace velmora
