#include "db/sql/db_error_text.h"
#include "db/sql/postgres_engine.h"
#include "db/sql/postgres_tls_probe.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <openssl/x509.h>
#include <vector>

namespace velmora {

void PostgresCloser::operator()(pg_conn* connection) const { PQfinish(connection); }

namespace {

using Connection = std::unique_ptr<pg_conn, PostgresCloser>;
constexpr std::chrono::seconds connect_limit { 8 };

// The roots a verified session is checked against: the file OpenSSL itself would use
// (SSL_CERT_FILE when set, else its default bundle); libpq has no "system" setting of its own.
std::string trusted_roots_file()
{
    if (char const* file = std::getenv(X509_get_default_cert_file_env()); file && *file)
        return file;
    return X509_get_default_cert_file();
}

struct ConnectParameters {
    std::vector<std::pair<char const*, std::string>> values;

    void add(char const* key, std::string value) { values.emplace_back(key, std::move(value)); }

    Connection connect() const
    {
        std::vector<char const*> keys;
        std::vector<char const*> texts;
        for (auto const& [key, value] : values) {
            keys.push_back(key);
            texts.push_back(value.c_str());
        }
        keys.push_back(nullptr);
        texts.push_back(nullptr);
        return Connection(PQconnectdbParams(keys.data(), texts.data(), 0));
    }
};

bool connected(Connection const& connection) { return connection && PQstatus(connection.get()) == CONNECTION_OK; }

std::string connect_error(Connection const& connection)
{
    return connection ? db_error_text(connection.get()) : "out of memory";
}

} // namespace

std::string postgres_login_name(DbConn const& conn) { return conn.user.empty() ? "postgres" : conn.user; }

Result<SqlConnection> open_postgres_connection(DbTarget const& target, DbAccess access)
{
    auto started = std::chrono::steady_clock::now();
    std::string host = target.conn.host.empty() ? "127.0.0.1" : target.conn.host;
    std::string port = std::to_string(target.conn.port ? target.conn.port : 5432);
    ConnectParameters parameters;
    parameters.add("host", host);
    parameters.add("port", port);
    parameters.add("user", postgres_login_name(target.conn));
    if (target.password)
        parameters.add("password", *target.password);
    if (!target.conn.database.empty())
        parameters.add("dbname", target.conn.database);
    parameters.add("connect_timeout", std::to_string(connect_limit.count()));
    // Cells become JSON text, so whatever the database's encoding the server sends UTF-8.
    parameters.add("client_encoding", "UTF8");

    // A socket folder never carries TLS; otherwise TLS is tried first and, once accepted,
    // verified in full. Only a server that declines TLS is then reached in plain text.
    bool try_tls = target.conn.tls && !host.starts_with('/');
    auto plain = parameters;
    plain.add("sslmode", "disable");
    Connection connection;
    if (try_tls) {
        auto verified = parameters;
        verified.add("sslmode", "verify-full");
        verified.add("sslrootcert", trusted_roots_file());
        connection = verified.connect();
        if (!connected(connection)
            && postgres_server_declines_tls(host, port, started + connect_limit))
            connection = plain.connect();
    } else {
        connection = plain.connect();
    }
    if (!connected(connection))
        return make_error(connect_error(connection));

    // Notices (a rollback outside a transaction, for one) would go to standard error.
    PQsetNoticeProcessor(connection.get(), [](void*, char const*) {}, nullptr);
    // The server reports the setting as the session starts (on by default since 9.1).
    char const* conforming = PQparameterStatus(connection.get(), "standard_conforming_strings");
    if (conforming && std::string_view(conforming) == "on")
        return SqlConnection(std::move(connection), access);
    PGresult* set_up = PQexec(connection.get(), "SET standard_conforming_strings = on");
    bool set = PQresultStatus(set_up) == PGRES_COMMAND_OK;
    PQclear(set_up);
    if (!set)
        return make_error(db_error_text(connection.get()));
    return SqlConnection(std::move(connection), access);
}

} // namespace velmora
