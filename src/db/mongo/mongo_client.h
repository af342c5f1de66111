#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/mongo/bson_document.h"
#include "db/db_target.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _mongoc_client_t mongoc_client_t;
typedef struct _mongoc_uri_t mongoc_uri_t;

namespace velmora {

struct MongoUriCloser {
    void operator()(mongoc_uri_t*) const;
};
using MongoUri = std::unique_ptr<mongoc_uri_t, MongoUriCloser>;

/// The driver's address of a saved connection, set piece by piece: the SRV form for a
/// hosted-service host without a port, the host and port (27017 by default) with
/// directConnection otherwise, the 8000 ms selection and connect limits, TLS for a direct TLS
/// connection, and with a user its password (when stored) and the "admin" authentication
/// database. A host the driver cannot read fails with "Invalid connection string: <why>". It
/// holds the password: never show or log it.
Result<MongoUri> mongo_uri(DbConn const&, std::optional<std::string> const& password);

/// The connection's `database` trimmed, or "test" when that is empty.
std::string mongo_database_name(DbConn const&);

/// A server's reply, lent to a reader for as long as the call that hands it over lasts.
struct MongoReplyView {
    bson_t const& document;
};

/// What a find asks for beyond the filter.
struct MongoFindOptions {
    std::optional<BsonDocument> sort;
    uint64_t skip { 0 };
    int64_t limit { 0 }; // 0: no limit
};

/// A client on one MongoDB database. Nothing is contacted until the first operation; each
/// operation blocks its thread until it is done. Failures are `db_error_text` of the client's
/// error, with the password taken out. Not shared between threads; closed when dropped.
class MongoDatabase {
public:
    MongoDatabase(MongoDatabase&&) noexcept;
    MongoDatabase& operator=(MongoDatabase&&) noexcept;
    MongoDatabase(MongoDatabase const&) = delete;
    MongoDatabase& operator=(MongoDatabase const&) = delete;
    ~MongoDatabase();

    std::string const& name() const { return m_name; }

    /// Runs a database command without options; the reply as relaxed Extended JSON. A reply
    /// with ok 0 is a failure. The command carries the reply limit as its `maxTimeMS` (a
    /// smaller one of its own stays), as do the reads below: work the client has stopped
    /// waiting for, the application's end included, stops on the server too.
    Result<Json> run_command(BsonDocument const& command);

    /// `run_command` handing the server's reply to `read` as it came, instead of converting it
    /// whole; the reply is freed when `read` returns, and its failure is the call's.
    Status run_command_with(BsonDocument const& command, std::function<Status(MongoReplyView)> const& read);

    /// The names of the database's collections, in the server's order.
    Result<std::vector<std::string>> collection_names();

    /// The number of documents of the collection that match the filter.
    Result<uint64_t> count_documents(std::string const& collection, BsonDocument const& filter);

    /// The matching documents in relaxed Extended JSON, in the server's order. A failure of
    /// the first batch fails the call; when the server fails later the documents read so far
    /// are the answer. A document that cannot be converted is skipped.
    Result<std::vector<Json>> find(std::string const& collection, BsonDocument const& filter, MongoFindOptions const&);

    /// `find` handing each converted document to `take` as the cursor delivers it, so a page is
    /// never held twice; reading ends early when `take` answers false.
    Status find_each(std::string const& collection, BsonDocument const& filter, MongoFindOptions const&,
        std::function<bool(Json&&)> const& take);

    /// Inserts one document (the client adds an ObjectId `_id` when it has none).
    Status insert_one(std::string const& collection, BsonDocument const& document);

    /// Replaces the first document matching the filter, without upsert; the matched count.
    Result<uint64_t> replace_one(std::string const& collection, BsonDocument const& filter, BsonDocument const& replacement);

    /// Deletes the first document matching the filter; the deleted count.
    Result<uint64_t> delete_one(std::string const& collection, BsonDocument const& filter);

private:
    friend Result<MongoDatabase> open_mongo_client(DbTarget const&, std::chrono::milliseconds);
    MongoDatabase(mongoc_client_t*, std::string name, std::optional<std::string> password,
        std::chrono::milliseconds reply_limit);
    std::string scrubbed(std::string text) const;

    mongoc_client_t* m_client;
    std::string m_name;
    std::optional<std::string> m_password;
    std::chrono::milliseconds m_reply_limit;
};

/// Builds a client from the connection string and takes the connection's database. Does not
/// wait for any server: an unreachable one is the error of the first operation. Every
/// operation is sent once (never retried by the client) and fails when a reply takes longer
/// than `reply_limit`.
Result<MongoDatabase> open_mongo_client(DbTarget const&, std::chrono::milliseconds reply_limit);
Result<MongoDatabase> open_mongo_client(DbTarget const&);

/// The command with `maxTimeMS` no larger than `limit`: the server stops it there.
BsonDocument with_time_limit(BsonDocument const& command, std::chrono::milliseconds limit);

/// Replaces the password, as typed and as percent-encoded, by "****" in a text.
std::string scrub_password(std::string text, std::optional<std::string> const& password);

} // namespace velmora
