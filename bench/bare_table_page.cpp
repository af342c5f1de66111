/*
 * Produces the data view's table-page JSON through each engine's own client library. Each engine
 * function reads column names, types and primary-key membership from its catalogue, then calls
 * begin_page to write the columns and open the rows array. It appends one JSON array per row,
 * counts the table's rows, and calls end_page to close the object with total, editable, offset 0
 * and the limit. The shared statement builders wrap names in the engine's identifier quote: a
 * double quote for SQLite and PostgreSQL, a backtick for MariaDB. MariaDB and PostgreSQL deliver
 * every cell as text, and text_cell rejects any cell that is not UTF-8.
 */
#include "bare_table_page.h"

#include "bare_json.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velmora::bench {
namespace {

// pk is true when the column belongs to the primary key.
struct Column {
    std::string name;
    std::string type;
    bool pk;
};

// For example, quoted('`', "users") gives `users`.
std::string quoted(char quote, std::string const& name)
{
    return std::string(1, quote) + name + quote;
}

// For table "users", order "id", limit 50 and quote '"', this gives SELECT * FROM "users" ORDER BY
// "id" LIMIT 50 OFFSET 0.
std::string page_statement(char quote, BarePageRequest const& request)
{
    return "SELECT * FROM " + quoted(quote, request.table) + " ORDER BY " + quoted(quote, request.order) + " LIMIT "
        + std::to_string(request.limit) + " OFFSET 0";
}

std::string count_statement(char quote, BarePageRequest const& request)
{
    return "SELECT COUNT(*) FROM " + quoted(quote, request.table);
}

// Leaves the rows array open. The caller appends rows and then calls end_page.
void begin_page(std::string& out, std::vector<Column> const& columns)
{
    out += "{\"columns\":[";
    for (size_t at = 0; at < columns.size(); ++at) {
        out += at ? ",{\"name\":" : "{\"name\":";
        append_json_string(out, columns[at].name);
        out += ",\"type\":";
        append_json_string(out, columns[at].type);
        out += columns[at].pk ? ",\"pk\":true}" : ",\"pk\":false}";
    }
    out += "],\"rows\":[";
}

void end_page(std::string& out, std::vector<Column> const& columns, uint64_t total, BarePageRequest const& request)
{
    // The page is editable when any column is in the primary key. A table with no key column gives
    // "editable":false.
    bool editable = false;
    for (auto const& column : columns)
        editable = editable || column.pk;
    out += "],\"total\":" + std::to_string(total) + ",\"editable\":" + (editable ? "true" : "false")
        + ",\"offset\":0,\"limit\":" + std::to_string(request.limit) + "}";
}

void text_cell(std::string& out, char const* bytes, size_t size)
{
    std::string_view cell(bytes, size);
    if (!valid_utf8(cell))
        throw std::runtime_error("bare page: a cell that is not UTF-8");
    append_json_string(out, cell);
}

} // namespace

std::string bare_sqlite_page(std::string const& path, BarePageRequest const& request)
{
    sqlite3* database = nullptr;
    // The file is opened read-only. On failure the message is read from whatever handle
    // sqlite3_open_v2 set.
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(database));
    // Waits up to 4000 ms on a locked database instead of failing at once.
    sqlite3_busy_timeout(database, 4000);
    auto prepare = [&](std::string const& text) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(database));
        return statement;
    };

    std::vector<Column> columns;
    // In table_info rows, column 1 is the name, column 2 the declared type, and column 5 the
    // column's position in the primary key (0 when it is not in it). An unknown table gives no
    // rows.
    sqlite3_stmt* catalogue = prepare("PRAGMA table_info(" + quoted('"', request.table) + ")");
    while (sqlite3_step(catalogue) == SQLITE_ROW)
        columns.push_back({ reinterpret_cast<char const*>(sqlite3_column_text(catalogue, 1)),
            reinterpret_cast<char const*>(sqlite3_column_text(catalogue, 2)), sqlite3_column_int(catalogue, 5) != 0 });
    sqlite3_finalize(catalogue);

    std::string out;
    begin_page(out, columns);
    sqlite3_stmt* page = prepare(page_statement('"', request));
    int count = sqlite3_column_count(page);
    for (size_t row = 0; sqlite3_step(page) == SQLITE_ROW; ++row) {
        out += row ? ",[" : "[";
        for (int at = 0; at < count; ++at) {
            if (at)
                out += ',';
            // Each cell is written by its stored type. Integers and floats stay numbers, with a
            // non-finite float becoming null. Text uses its byte length. A blob becomes a
            // placeholder string with its size, and NULL becomes null.
            switch (sqlite3_column_type(page, at)) {
            case SQLITE_INTEGER: append_json_integer(out, sqlite3_column_int64(page, at)); break;
            case SQLITE_FLOAT: append_json_double(out, sqlite3_column_double(page, at)); break;
            case SQLITE_TEXT:
                append_json_string(out, { reinterpret_cast<char const*>(sqlite3_column_text(page, at)),
                                            static_cast<size_t>(sqlite3_column_bytes(page, at)) });
                break;
            case SQLITE_BLOB: out += "\"<blob " + std::to_string(sqlite3_column_bytes(page, at)) + " bytes>\""; break;
            default: out += "null";
            }
        }
        out += ']';
    }
    sqlite3_finalize(page);

    sqlite3_stmt* counting = prepare(count_statement('"', request));
    // COUNT(*) yields exactly one row, read as a 64-bit integer.
    sqlite3_step(counting);
    uint64_t total = static_cast<uint64_t>(sqlite3_column_int64(counting, 0));
    sqlite3_finalize(counting);
    sqlite3_close(database);
    end_page(out, columns, total, request);
    return out;
}

std::string bare_mariadb_page(uint16_t port, std::string const& user, std::string const& password,
    std::string const& database, BarePageRequest const& request)
{
    MYSQL* mysql = mysql_init(nullptr);
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    // Forces TCP, and asks for utf8mb4 so that text cells arrive as UTF-8.
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(mysql, "127.0.0.1", user.c_str(), password.c_str(), database.c_str(), port, nullptr, 0))
        throw std::runtime_error(mysql_error(mysql));
    // Runs a statement and hands each row with its lengths to `row`.
    auto each_row = [&](std::string const& text, auto const& row) {
        if (mysql_real_query(mysql, text.data(), text.size()) != 0)
            throw std::runtime_error(mysql_error(mysql));
        MYSQL_RES* result = mysql_use_result(mysql);
        if (!result)
            return;
        unsigned int count = mysql_num_fields(result);
        while (MYSQL_ROW cells = mysql_fetch_row(result))
            row(cells, mysql_fetch_lengths(result), count);
        mysql_free_result(result);
    };
    auto none = [](MYSQL_ROW, unsigned long*, unsigned int) {};
    // Makes the rest of the session read-only.
    each_row("SET SESSION TRANSACTION READ ONLY", none);

    // mysql_real_escape_string needs room for 2n+1 bytes. The string is then cut to the length it
    // returns.
    std::string literal(request.table.size() * 2 + 1, '\0');
    literal.resize(mysql_real_escape_string(mysql, literal.data(), request.table.data(), request.table.size()));
    std::vector<Column> columns;
    each_row("SELECT column_name, column_type, column_key FROM information_schema.columns "
             "WHERE table_schema = DATABASE() AND table_name = '" + literal + "' ORDER BY ordinal_position",
        [&](MYSQL_ROW cells, unsigned long* lengths, unsigned int) {
            // Name and type are built from their explicit lengths. column_key "PRI" marks a
            // primary-key column.
            columns.push_back({ { cells[0], lengths[0] }, { cells[1], lengths[1] }, std::strcmp(cells[2], "PRI") == 0 });
        });

    std::string out;
    begin_page(out, columns);
    size_t rows = 0;
    each_row(page_statement('`', request), [&](MYSQL_ROW cells, unsigned long* lengths, unsigned int count) {
        out += rows++ ? ",[" : "[";
        for (unsigned int at = 0; at < count; ++at) {
            if (at)
                out += ',';
            // A null cell pointer is SQL NULL. Every other cell is text of the given length.
            if (cells[at])
                text_cell(out, cells[at], lengths[at]);
            else
                out += "null";
        }
        out += ']';
    });
    uint64_t total = 0;
    // The count arrives as text and is parsed into a 64-bit value.
    each_row(count_statement('`', request), [&](MYSQL_ROW cells, unsigned long*, unsigned int) { total = std::stoull(cells[0]); });
    mysql_close(mysql);
    end_page(out, columns, total, request);
    return out;
}

std::string bare_postgres_page(uint16_t port, std::string const& user, BarePageRequest const& request)
{
    // Connects to the database named postgres without TLS, with UTF-8 as the client encoding and
    // an 8-second connect timeout.
    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port) + " user=" + user
        + " dbname=postgres sslmode=disable client_encoding=UTF8 connect_timeout=8";
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(connection));
    // `command` expects a statement that returns no rows. `rows_of` expects rows, sends its
    // parameters as text, and asks for text results (last argument 0). The caller clears each
    // result rows_of returns.
    auto command = [&](char const* text) {
        PGresult* result = PQexec(connection, text);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(connection));
        PQclear(result);
    };
    auto rows_of = [&](std::string const& text, std::vector<char const*> const& parameters) {
        PGresult* result = PQexecParams(connection, text.c_str(), static_cast<int>(parameters.size()), nullptr,
            parameters.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(connection));
        return result;
    };

    // The catalogue query, the page and the count all run in this one read-only transaction, which
    // ROLLBACK ends.
    command("BEGIN READ ONLY");
    std::vector<Column> columns;
    // Takes the public schema only. attnum > 0 leaves out system columns, and NOT attisdropped
    // leaves out dropped ones. The left join on the primary index marks key columns, with COALESCE
    // giving false when there is no match. The table name is passed as parameter $2.
    PGresult* catalogue = rows_of("SELECT a.attname, format_type(a.atttypid, a.atttypmod), COALESCE(i.indisprimary, false) "
                                  "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
                                  "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary AND a.attnum = ANY(i.indkey) "
                                  "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        { "public", request.table.c_str() });
    for (int row = 0; row < PQntuples(catalogue); ++row)
        columns.push_back({ PQgetvalue(catalogue, row, 0), PQgetvalue(catalogue, row, 1), PQgetvalue(catalogue, row, 2)[0] == 't' });
    PQclear(catalogue);

    std::string out;
    begin_page(out, columns);
    PGresult* page = rows_of(page_statement('"', request), {});
    for (int row = 0; row < PQntuples(page); ++row) {
        out += row ? ",[" : "[";
        for (int at = 0; at < PQnfields(page); ++at) {
            if (at)
                out += ',';
            // PQgetisnull tells SQL NULL apart from an empty string, since PQgetvalue returns ""
            // for both.
            if (PQgetisnull(page, row, at))
                out += "null";
            else
                text_cell(out, PQgetvalue(page, row, at), static_cast<size_t>(PQgetlength(page, row, at)));
        }
        out += ']';
    }
    PQclear(page);
    PGresult* counting = rows_of(count_statement('"', request), {});
    // The count arrives as text in row 0, column 0, and is parsed into a 64-bit value.
    uint64_t total = std::stoull(PQgetvalue(counting, 0, 0));
    PQclear(counting);
    command("ROLLBACK");
    PQfinish(connection);
    end_page(out, columns, total, request);
    return out;
}

} // namespace velmora::bench
