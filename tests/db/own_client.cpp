/*
 * Reads rows back through each engine's own client library, so tests can check on the server what
 * the application wrote without its code on the way. Each function opens its own connection, runs
 * one query, turns every cell into text (none for SQL NULL) and closes what it opened before
 * returning. Failures become non-fatal test failures carrying the library's message, and the rows
 * gathered so far, often none, are still returned.
 */
#include "own_client.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mongoc/mongoc.h>
#include <mysql.h>
#include <sqlite3.h>

namespace velmora::testing {

TextRows sqlite_rows(std::filesystem::path const& file, std::string const& sql)
{
    TextRows rows;
    sqlite3* db = nullptr;
    // Read-only, so a checking query cannot change the file it inspects; the handle is closed on
    // failure too, since the library may still have allocated one.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "sqlite open: " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    // After a failed prepare the statement stays null, so the loop below is skipped and finalizing
    // null does nothing.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "sqlite: " << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // SQLite converts any stored type to text here and gives null only for SQL NULL, which
            // becomes none.
            auto const* text = sqlite3_column_text(statement, i);
            row.push_back(text ? std::optional<std::string>(reinterpret_cast<char const*>(text)) : std::nullopt);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TextRows postgres_rows(uint16_t port, std::string const& user, std::string const& password, std::string const& database,
    std::string const& sql)
{
    TextRows rows;
    std::string info = "host=127.0.0.1 port=" + std::to_string(port) + " user='" + user + "' password='" + password
        + "' dbname='" + database + "'";
    // libpq returns a connection object even when connecting failed, which is why PQfinish also
    // runs on that path.
    PGconn* connection = PQconnectdb(info.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        ADD_FAILURE() << "libpq: " << PQerrorMessage(connection);
        PQfinish(connection);
        return rows;
    }
    PGresult* result = PQexec(connection, sql.c_str());
    // A failed status is reported but not returned early; a result with no tuples simply adds no
    // rows.
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        ADD_FAILURE() << "libpq: " << PQresultErrorMessage(result);
    for (int r = 0; r < PQntuples(result); ++r) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < PQnfields(result); ++c)
            row.push_back(PQgetisnull(result, r, c) ? std::nullopt : std::optional<std::string>(PQgetvalue(result, r, c)));
    }
    PQclear(result);
    PQfinish(connection);
    return rows;
}

TextRows mariadb_rows(uint16_t port, std::string const& user, std::string const& password, std::string const& database,
    std::string const& sql)
{
    TextRows rows;
    MYSQL* connection = mysql_init(nullptr);
    if (!mysql_real_connect(connection, "127.0.0.1", user.c_str(), password.c_str(), database.c_str(), port, nullptr, 0)
        || mysql_query(connection, sql.c_str()) != 0) {
        ADD_FAILURE() << "mariadb: " << mysql_error(connection);
        mysql_close(connection);
        return rows;
    }
    // A statement without a result set gives a null result: zero columns, no rows, an empty
    // TextRows.
    MYSQL_RES* result = mysql_store_result(connection);
    unsigned columns = result ? mysql_num_fields(result) : 0;
    while (MYSQL_ROW cells = result ? mysql_fetch_row(result) : nullptr) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        auto& row = rows.emplace_back();
        for (unsigned c = 0; c < columns; ++c)
            row.push_back(cells[c] ? std::optional<std::string>(std::string(cells[c], lengths[c])) : std::nullopt);
    }
    mysql_free_result(result);
    mysql_close(connection);
    return rows;
}

std::vector<std::string> mongo_canonical_documents(uint16_t port, std::string const& database, std::string const& collection)
{
    std::vector<std::string> documents;
    mongoc_init();
    // The selection timeout bounds how long an unreachable server stalls the test before the
    // cursor reports an error.
    std::string uri = "mongodb://127.0.0.1:" + std::to_string(port) + "/?serverSelectionTimeoutMS=8000";
    mongoc_client_t* client = mongoc_client_new(uri.c_str());
    mongoc_collection_t* handle = mongoc_client_get_collection(client, database.c_str(), collection.c_str());
    bson_t filter = BSON_INITIALIZER;
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(handle, &filter, nullptr, nullptr);
    bson_t const* document = nullptr;
    while (mongoc_cursor_next(cursor, &document)) {
        char* text = bson_as_canonical_extended_json(document, nullptr);
        documents.emplace_back(text);
        bson_free(text);
    }
    bson_error_t error;
    // Connection and query errors show up only here, once iteration has stopped.
    if (mongoc_cursor_error(cursor, &error))
        ADD_FAILURE() << "mongoc: " << error.message;
    mongoc_cursor_destroy(cursor);
    bson_destroy(&filter);
    mongoc_collection_destroy(handle);
    mongoc_client_destroy(client);
    return documents;
}

} // namespace velmora::testing
