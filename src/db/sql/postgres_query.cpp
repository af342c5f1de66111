#include "db/sql/db_error_text.h"
#include "db/sql/postgres_result.h"
#include "db/sql/postgres_bounded_select.h"
#include "db/sql/postgres_engine.h"

#include <libpq-fe.h>

namespace velmora {
namespace {

// Whether the walker may cancel the running statement once the sink needs no more rows: only
// for one read-only statement, where nothing after it can be lost.
enum class EarlyStop { Cancel, ReadToEnd };

// Walks every result of the running query in order: each row description starts a fresh set
// of columns and rows, rows past the cap are dropped, each completion records its row count.
class ResultWalker {
public:
    ResultWalker(PGconn* connection, QueryResultSink& sink, EarlyStop early_stop)
        : m_connection(connection)
        , m_sink(sink)
        , m_early_stop(early_stop)
    {
    }

    Status walk()
    {
        // Rows arrive one at a time, so a huge result never sits in memory whole; rows the
        // sink does not take are read and dropped until the server has sent everything.
        PQsetSingleRowMode(m_connection);
        while (PgResult result { PQgetResult(m_connection) })
            take(result.get());
        if (m_failure)
            return make_error(*m_failure);
        if (m_columns == 0)
            m_sink.set_affected(m_last_count);
        return Ok {};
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
            // After a cancel the answer is already complete; the cancel's own error is not a
            // failure of the call.
            if (!m_failure && !m_cancelled)
                m_failure = pg_error_text(result, m_connection);
            break;
        }
    }

    void start_rows(PGresult* result)
    {
        m_in_rows = true;
        m_sink.start_result();
        m_columns = PQnfields(result);
        for (int field = 0; field < m_columns; ++field)
            m_sink.column(PQfname(result, field));
    }

    void keep_row(PGresult* result)
    {
        auto take = m_sink.begin_row();
        if (take == RowTake::Stop && m_early_stop == EarlyStop::Cancel && !m_cancelled)
            cancel();
        if (take != RowTake::Keep)
            return;
        int fields = PQnfields(result);
        for (int field = 0; field < fields; ++field) {
            // A database in SQL_ASCII sends its bytes unconverted; the sink replaces them.
            if (PQgetisnull(result, 0, field))
                m_sink.null_cell();
            else
                m_sink.text_cell(std::string_view(PQgetvalue(result, 0, field), static_cast<size_t>(PQgetlength(result, 0, field))));
        }
        m_sink.end_row();
    }

    // Every completed statement has a count; one whose tag carries no number (CREATE, BEGIN,
    // SET ...) changed no rows, as SQLite and MySQL report for the same statements. Only a text
    // in which nothing completed (an empty one) has no count at all.
    void record_count(PGresult* result)
    {
        char const* count = PQcmdTuples(result);
        m_last_count = count && *count ? std::strtoull(count, nullptr, 10) : 0;
    }

    // Asks the server to stop the statement instead of sending rows nobody reads; whatever it
    // sent meanwhile is read and dropped.
    void cancel()
    {
        m_cancelled = true;
        if (PGcancel* request = PQgetCancel(m_connection)) {
            char error[256];
            (void)PQcancel(request, error, sizeof error);
            PQfreeCancel(request);
        }
    }

    void drain_copy_out()
    {
        char* buffer = nullptr;
        while (PQgetCopyData(m_connection, &buffer, 0) > 0)
            PQfreemem(buffer);
    }

    PGconn* m_connection;
    QueryResultSink& m_sink;
    EarlyStop m_early_stop;
    bool m_cancelled { false };
    int m_columns { 0 };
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

// Sends one statement without parameters over the extended protocol (one statement only) and
// walks its results.
Status send_one_statement(PGconn* connection, std::string const& statement, QueryResultSink& sink, EarlyStop early_stop)
{
    if (!PQsendQueryParams(connection, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        return make_error(db_error_text(connection));
    return ResultWalker(connection, sink, early_stop).walk();
}

// Opens the read-only transaction, prepares the text alone and describes it, sent together: one
// round trip where three would each wait for the one before. Preparing proves the text one
// complete statement and tells its columns. Answers the description, or the first failure; the
// connection leaves pipeline mode either way, every result read.
Result<PgResult> begin_and_describe(PGconn* connection, std::string const& text)
{
    if (PQenterPipelineMode(connection) != 1)
        return make_error(db_error_text(connection));
    bool sent = PQsendQueryParams(connection, "BEGIN READ ONLY", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && PQsendPrepare(connection, "", text.c_str(), 0, nullptr) == 1 && PQsendDescribePrepared(connection, "") == 1
        && PQpipelineSync(connection) == 1;
    if (!sent)
        return make_error(db_error_text(connection));
    std::optional<std::string> failure;
    PgResult described;
    int answered = 0;
    // Each of the three ends in a null result; the sync's own result ends them all.
    while (true) {
        PgResult result(PQgetResult(connection));
        if (!result) {
            if (PQstatus(connection) == CONNECTION_BAD)
                return make_error(failure.value_or(db_error_text(connection)));
            continue;
        }
        auto status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        ++answered;
        if (status == PGRES_PIPELINE_ABORTED)
            continue;
        if (status != PGRES_COMMAND_OK) {
            if (!failure)
                failure = pg_error_text(result.get(), connection);
        } else if (answered == 3) {
            described = std::move(result);
        }
    }
    (void)PQexitPipelineMode(connection);
    if (failure)
        return make_error(std::move(*failure));
    if (!described)
        return make_error(db_error_text(connection));
    return described;
}

// The read with its cells cut so that no row passes `row_bytes`, inside the transaction it opens.
Status run_cut_read(PGconn* connection, std::string const& text, QueryResultSink& sink, size_t row_bytes,
    size_t useful_chars)
{
    auto described = TRY(begin_and_describe(connection, text));
    int columns = PQnfields(described.get());
    if (columns == 0)
        return send_one_statement(connection, text, sink, EarlyStop::Cancel);
    std::vector<PostgresColumn> described_columns;
    described_columns.reserve(static_cast<size_t>(columns));
    for (int field = 0; field < columns; ++field)
        described_columns.push_back({ PQfname(described.get(), field), PQftype(described.get(), field) });
    size_t cell_chars = postgres_cell_chars(described_columns.size(), row_bytes, useful_chars);
    return send_one_statement(connection, postgres_bounded_select(text, described_columns, cell_chars), sink,
        EarlyStop::Cancel);
}

} // namespace

Status run_postgres_bounded_read(pg_conn* connection, std::string_view text, QueryResultSink& sink, size_t row_bytes,
    size_t useful_chars)
{
    // EXPLAIN and SHOW answer a few lines about a statement or a setting.
    if (!postgres_read_fits_subquery(text))
        return run_postgres_query(connection, DbAccess::ReadOnly, text, sink);
    if (postgres_text_ends_in_semicolon(text))
        return make_error("คำสั่งนี้มี ; ตามด้วยหมายเหตุอยู่ท้าย ลบ ; ออกแล้วลองใหม่");
    auto result = run_cut_read(connection, std::string(text), sink, row_bytes, useful_chars);
    (void)run_session_statement(connection, "ROLLBACK");
    return result;
}

Status run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text, QueryResultSink& sink)
{
    if (access == DbAccess::ReadWrite) {
        std::string statement(text);
        if (!PQsendQuery(connection, statement.c_str()))
            return make_error(db_error_text(connection));
        return ResultWalker(connection, sink, EarlyStop::ReadToEnd).walk();
    }
    return run_postgres_query(connection, access, text, {}, sink);
}

Status run_postgres_query(pg_conn* connection, DbAccess access, std::string_view text, StatementValues const& values,
    QueryResultSink& sink)
{
    std::string statement(text);
    std::vector<char const*> parameters;
    parameters.reserve(values.size());
    for (auto const& value : values)
        parameters.push_back(value ? value->c_str() : nullptr);
    // The extended protocol takes exactly one statement: a text cannot end the read-only
    // transaction with its own COMMIT and go on writing.
    auto run = [&](EarlyStop early_stop) -> Status {
        if (!PQsendQueryParams(connection, statement.c_str(), static_cast<int>(parameters.size()), nullptr,
                parameters.data(), nullptr, nullptr, 0))
            return make_error(db_error_text(connection));
        return ResultWalker(connection, sink, early_stop).walk();
    };
    if (access == DbAccess::ReadWrite)
        return run(EarlyStop::ReadToEnd);
    // Only a read batch leaves a read-only connection inside a transaction between statements.
    // Its next statement needs the transaction intact, so this one is read to its end.
    if (PQtransactionStatus(connection) != PQTRANS_IDLE)
        return run(EarlyStop::ReadToEnd);

    TRY(run_session_statement(connection, "BEGIN READ ONLY"));
    auto result = run(EarlyStop::Cancel);
    (void)run_session_statement(connection, "ROLLBACK");
    return result;
}

void begin_postgres_read_batch(pg_conn* connection)
{
    (void)run_session_statement(connection, "BEGIN READ ONLY");
}

void end_postgres_read_batch(pg_conn* connection)
{
    if (PQtransactionStatus(connection) != PQTRANS_IDLE)
        (void)run_session_statement(connection, "ROLLBACK");
}

} // namespace velmora
