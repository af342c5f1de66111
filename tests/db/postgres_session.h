#pragma once

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velmora::testing {

/// A libpq session on the loopback PostgreSQL server of the test run, for what a test plants
/// and checks beside the members' reads, without our code on the way; its notices are dropped.
/// The caller checks its status and finishes it.
inline PGconn* connect_postgres(uint16_t port, std::string const& database = "postgres", std::string const& user = "postgres")
{
    auto* connection = PQconnectdb(
        ("host=127.0.0.1 user=" + user + " dbname=" + database + " port=" + std::to_string(port)).c_str());
    PQsetNoticeProcessor(connection, [](void*, char const*) {}, nullptr);
    return connection;
}

/// Runs `text` on the session, failing the test when it does not succeed; the first cell of
/// its answer ("" without one).
inline std::string first_cell(PGconn* connection, std::string const& text)
{
    PGresult* result = PQexec(connection, text.c_str());
    auto status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << text << ": " << PQerrorMessage(connection);
    std::string first = status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    PQclear(result);
    return first;
}

} // namespace velmora::testing
