/*
 * Wraps libmongoc for one database at a time. mongo_uri turns saved connection settings into a
 * driver URI. open_mongo_client then adds a socket timeout equal to the reply limit, turns read
 * retries off, and hands the client to a MongoDatabase. MongoDatabase owns that client and runs
 * commands, counts, finds, inserts, replaces and deletes in the database named at opening. Its
 * operations take their own database or collection handle, pass the reply limit as maxTimeMS on
 * commands, counts and finds, and run their error texts through password scrubbing; the driver is
 * set up once per process before the first URI or client.
 */
#include "db/mongo/mongo_client.h"

#include "base/text.h"
#include "db/mongo/extended_json.h"
#include "db/mongo/mongo_error.h"
#include "db/query_time_limits.h"
#include "db/mongo/url_encode.h"

#include <mongoc/mongoc.h>

#include <memory>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

// Hosts of MongoDB's hosted database service end in this; without a port they are looked up
// through their SRV record.
constexpr std::string_view hosted_service_suffix = ".mongodb.net";

// Log handler that drops every message.
void silent_log(mongoc_log_level_t, char const*, char const*, void*) { }

// call_once lets every entry point call this from any thread while the body runs only once. The
// handler is installed before mongoc_init, so it is in place before any client exists.
void initialise_driver()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The default handler prints a line per client to standard error; our errors travel
        // as results instead.
        mongoc_log_set_handler(silent_log, nullptr);
        mongoc_init();
    });
}

// Deleters for std::unique_ptr, so each handle taken from the client is destroyed on every return
// path.
struct CollectionCloser {
    void operator()(mongoc_collection_t* collection) const { mongoc_collection_destroy(collection); }
};
using CollectionHandle = std::unique_ptr<mongoc_collection_t, CollectionCloser>;

struct DatabaseCloser {
    void operator()(mongoc_database_t* database) const { mongoc_database_destroy(database); }
};

struct CursorCloser {
    void operator()(mongoc_cursor_t* cursor) const { mongoc_cursor_destroy(cursor); }
};

// A reply that libmongoc fills in on every path and that must be freed on every path.
struct Reply {
    // BSON_INITIALIZER gives a valid empty document, so the destructor always has a document to
    // destroy. Copying is deleted because a copy would destroy the same document twice.
    bson_t document = BSON_INITIALIZER;
    Reply() = default;
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;
    ~Reply() { bson_destroy(&document); }
};

// Reads a count such as "matchedCount" from a write reply. A missing field, a non-number, or a
// value of 0 or less gives 0, and a double is truncated by bson_iter_as_int64.
uint64_t count_field(bson_t const& reply, char const* name)
{
    bson_iter_t iter;
    if (!bson_iter_init_find(&iter, &reply, name) || !BSON_ITER_HOLDS_NUMBER(&iter))
        return 0;
    auto value = bson_iter_as_int64(&iter);
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

} // namespace

void MongoUriCloser::operator()(mongoc_uri_t* uri) const { mongoc_uri_destroy(uri); }

Result<MongoUri> mongo_uri(DbConn const& conn, std::optional<std::string> const& password)
{
    initialise_driver();
    // A blank host means the local machine. Port 0 on a plain address means 27017.
    std::string const host = conn.host.empty() ? std::string("127.0.0.1") : conn.host;
    // SRV lookup is used only with port 0 and the hosted suffix. "<name>.mongodb.net" with port 0
    // gives a mongodb+srv address, while the same host with port 27017 gives a plain mongodb one
    // with that port.
    bool const srv = conn.port == 0 && host.ends_with(hosted_service_suffix);
    // The host is the one piece the driver takes only as address text (its host-and-port
    // constructor writes the same text, but fails without saying why).
    std::string const address = srv ? "mongodb+srv://" + host + "/"
                                    : "mongodb://" + host + ":" + std::to_string(conn.port == 0 ? 27017 : conn.port) + "/";
    bson_error_t error;
    MongoUri uri(mongoc_uri_new_with_error(address.c_str(), &error));
    if (!uri)
        return make_error("Invalid connection string: " + decode_utf8_lossy(error.message));
    // Each setter returns false on failure, and chaining through `set` skips the later calls once
    // one has failed. Direct connection is set only for plain addresses, so the driver talks to
    // the given host instead of discovering other members.
    bool set = srv || mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_DIRECTCONNECTION, true);
    // Picking a server and opening a connection each give up after 8 seconds.
    set = set && mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 8000);
    set = set && mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, 8000);
    if (conn.tls && !srv)
        set = set && mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_TLS, true);
    if (!conn.user.empty()) {
        // The driver refuses a user name or password that is not UTF-8.
        set = set && mongoc_uri_set_username(uri.get(), conn.user.c_str());
        if (password)
            set = set && mongoc_uri_set_password(uri.get(), password->c_str());
        // Credentials are checked against the "admin" database, whatever database the connection
        // names.
        set = set && mongoc_uri_set_auth_source(uri.get(), "admin");
    }
    if (!set)
        return make_error("Invalid connection string: the user name or password is not UTF-8");
    return uri;
}

std::string mongo_database_name(DbConn const& conn)
{
    // A blank or whitespace-only name falls back to "test".
    auto name = trim_unicode_whitespace(conn.database);
    return name.empty() ? std::string("test") : name;
}

// Masks the password in driver text. The form ":<encoded>@", as it appears in an address, is
// always masked. Bare occurrences of the encoded and raw password are masked only when it has at
// least 4 characters. With no password, or an empty one, the text comes back unchanged.
std::string scrub_password(std::string text, std::optional<std::string> const& password)
{
    if (!password || password->empty())
        return text;
    auto replace_all = [&](std::string const& secret, std::string const& mask) {
        // The next search starts just past the inserted mask, so the mask is never searched again
        // and the loop moves forward on every replacement.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
            text.replace(at, secret.size(), mask);
    };
    auto const encoded = url_encode_component(*password);
    replace_all(":" + encoded + "@", ":****@");
    // A short password would match ordinary words of the text; it can only leak inside an
    // address, which the line above covers.
    if (password->size() >= 4) {
        replace_all(encoded, "****");
        replace_all(*password, "****");
    }
    return text;
}

// Caps a command's server time at `limit`, keeping the command's own maxTimeMS only when it is
// positive and smaller. With a 30000 ms limit, maxTimeMS 5000 stays 5000, while 0, a negative
// value, 60000 or no field gives 30000. Every other field is copied, and maxTimeMS is appended
// last as int64.
BsonDocument with_time_limit(BsonDocument const& command, std::chrono::milliseconds limit)
{
    int64_t allowed = limit.count();
    bson_iter_t iter;
    if (bson_iter_init_find(&iter, command.get(), "maxTimeMS") && BSON_ITER_HOLDS_NUMBER(&iter)) {
        int64_t own = bson_iter_as_int64(&iter);
        if (own > 0 && own < allowed)
            allowed = own;
    }
    BsonDocument bounded;
    bson_copy_to_excluding_noinit(command.get(), bounded.get(), "maxTimeMS", nullptr);
    bson_append_int64(bounded.get(), "maxTimeMS", -1, allowed);
    return bounded;
}

MongoDatabase::MongoDatabase(mongoc_client_t* client, std::string name, std::optional<std::string> password,
    std::chrono::milliseconds reply_limit)
    : m_client(client)
    , m_name(std::move(name))
    , m_password(std::move(password))
    , m_reply_limit(reply_limit)
{
}

// The moved-from object's client is set to null, so its destructor leaves alone the client now
// owned here.
MongoDatabase::MongoDatabase(MongoDatabase&& other) noexcept
    : m_client(std::exchange(other.m_client, nullptr))
    , m_name(std::move(other.m_name))
    , m_password(std::move(other.m_password))
    , m_reply_limit(other.m_reply_limit)
{
}

MongoDatabase& MongoDatabase::operator=(MongoDatabase&& other) noexcept
{
    if (this != &other) {
        // The current client is destroyed before the other's is taken. The self check stops an
        // object from destroying the client it is about to keep.
        if (m_client)
            mongoc_client_destroy(m_client);
        m_client = std::exchange(other.m_client, nullptr);
        m_name = std::move(other.m_name);
        m_password = std::move(other.m_password);
        m_reply_limit = other.m_reply_limit;
    }
    return *this;
}

MongoDatabase::~MongoDatabase()
{
    if (m_client)
        mongoc_client_destroy(m_client);
}

// Uses the password kept from opening, which is absent when the connection has no user.
std::string MongoDatabase::scrubbed(std::string text) const
{
    return scrub_password(std::move(text), m_password);
}

// The reply is converted inside the callback because run_command_with frees it as soon as it
// returns.
Result<Json> MongoDatabase::run_command(BsonDocument const& command)
{
    Json converted;
    TRY(run_command_with(command, [&](MongoReplyView reply) -> Status {
        converted = TRY(bson_to_relaxed_json(reply.document));
        return Ok {};
    }));
    return converted;
}

// The command first goes through with_time_limit. `read` sees the reply only while it is alive, so
// the view must not be kept after read returns. On failure the reply document goes into the error
// text alongside `error`.
Status MongoDatabase::run_command_with(BsonDocument const& command, std::function<Status(MongoReplyView)> const& read)
{
    std::unique_ptr<mongoc_database_t, DatabaseCloser> database(mongoc_client_get_database(m_client, m_name.c_str()));
    Reply reply;
    bson_error_t error;
    if (!mongoc_database_command_simple(database.get(), with_time_limit(command, m_reply_limit).get(), nullptr,
            &reply.document, &error))
        return make_error(scrubbed(db_error_text(error, &reply.document)));
    return read(MongoReplyView { reply.document });
}

// The driver returns a NULL-terminated array of C strings. Each one is copied through
// decode_utf8_lossy before bson_strfreev frees the array.
Result<std::vector<std::string>> MongoDatabase::collection_names()
{
    std::unique_ptr<mongoc_database_t, DatabaseCloser> database(mongoc_client_get_database(m_client, m_name.c_str()));
    bson_error_t error;
    char** names = mongoc_database_get_collection_names_with_opts(database.get(), nullptr, &error);
    if (!names)
        return make_error(scrubbed(db_error_text(error)));
    std::vector<std::string> result;
    for (char** name = names; *name; ++name)
        result.push_back(decode_utf8_lossy(*name));
    bson_strfreev(names);
    return result;
}

// maxTimeMS from the reply limit bounds the count on the server, and a negative count is the
// driver's failure signal.
Result<uint64_t> MongoDatabase::count_documents(std::string const& collection, BsonDocument const& filter)
{
    CollectionHandle handle(mongoc_client_get_collection(m_client, m_name.c_str(), collection.c_str()));
    Reply reply;
    bson_error_t error;
    BsonDocument count_options;
    bson_append_int64(count_options.get(), "maxTimeMS", -1, m_reply_limit.count());
    int64_t count = mongoc_collection_count_documents(handle.get(), filter.get(), count_options.get(), nullptr,
        &reply.document, &error);
    if (count < 0)
        return make_error(scrubbed(db_error_text(error, &reply.document)));
    return static_cast<uint64_t>(count);
}

// Collects every document that find_each passes on, in cursor order.
Result<std::vector<Json>> MongoDatabase::find(std::string const& collection, BsonDocument const& filter, MongoFindOptions const& options)
{
    std::vector<Json> documents;
    TRY(find_each(collection, filter, options, [&](Json&& document) {
        documents.push_back(std::move(document));
        return true;
    }));
    return documents;
}

// A sort is sent only when given. Skip is capped at INT64_MAX because the option is int64. A limit
// is sent only when non-zero, so 0 means no limit. maxTimeMS comes from the reply limit.
Status MongoDatabase::find_each(std::string const& collection, BsonDocument const& filter, MongoFindOptions const& options,
    std::function<bool(Json&&)> const& take)
{
    CollectionHandle handle(mongoc_client_get_collection(m_client, m_name.c_str(), collection.c_str()));
    BsonDocument find_options;
    if (options.sort)
        bson_append_document(find_options.get(), "sort", -1, options.sort->get());
    bson_append_int64(find_options.get(), "skip", -1, static_cast<int64_t>(std::min<uint64_t>(options.skip, INT64_MAX)));
    if (options.limit != 0)
        bson_append_int64(find_options.get(), "limit", -1, options.limit);
    bson_append_int64(find_options.get(), "maxTimeMS", -1, m_reply_limit.count());
    std::unique_ptr<mongoc_cursor_t, CursorCloser> cursor(mongoc_collection_find_with_opts(handle.get(), filter.get(), find_options.get(), nullptr));

    bool read_any = false;
    bson_t const* document = nullptr;
    // A document that fails conversion is passed over and does not count as read. When `take`
    // returns false, reading stops with success and no cursor error is checked.
    while (mongoc_cursor_next(cursor.get(), &document)) {
        auto converted = bson_to_relaxed_json(*document);
        if (!converted.ok())
            continue;
        read_any = true;
        if (!take(std::move(converted.value())))
            return Ok {};
    }
    bson_error_t error;
    bson_t const* reply = nullptr;
    // A cursor stops at its first error, so reading cannot go on without end; what came before
    // a later failure (a lost connection in a getMore) is still shown.
    if (mongoc_cursor_error_document(cursor.get(), &error, &reply) && !read_any)
        return make_error(scrubbed(db_error_text(error, reply)));
    return Ok {};
}

Status MongoDatabase::insert_one(std::string const& collection, BsonDocument const& document)
{
    CollectionHandle handle(mongoc_client_get_collection(m_client, m_name.c_str(), collection.c_str()));
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_insert_one(handle.get(), document.get(), nullptr, &reply.document, &error))
        return make_error(scrubbed(db_error_text(error, &reply.document)));
    return Ok {};
}

// Returns matchedCount rather than a modified count, so replacing a document with an identical one
// still gives 1. 0 means no document matched the filter.
Result<uint64_t> MongoDatabase::replace_one(std::string const& collection, BsonDocument const& filter, BsonDocument const& replacement)
{
    CollectionHandle handle(mongoc_client_get_collection(m_client, m_name.c_str(), collection.c_str()));
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_replace_one(handle.get(), filter.get(), replacement.get(), nullptr, &reply.document, &error))
        return make_error(scrubbed(db_error_text(error, &reply.document)));
    return count_field(reply.document, "matchedCount");
}

// Returns deletedCount from the reply, which is 0 or 1 because delete_one removes at most one
// document.
Result<uint64_t> MongoDatabase::delete_one(std::string const& collection, BsonDocument const& filter)
{
    CollectionHandle handle(mongoc_client_get_collection(m_client, m_name.c_str(), collection.c_str()));
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_delete_one(handle.get(), filter.get(), nullptr, &reply.document, &error))
        return make_error(scrubbed(db_error_text(error, &reply.document)));
    return count_field(reply.document, "deletedCount");
}

// Uses the reply time limit in force at the time of the call.
Result<MongoDatabase> open_mongo_client(DbTarget const& target) { return open_mongo_client(target, current_mongo_reply_time_limit()); }

Result<MongoDatabase> open_mongo_client(DbTarget const& target, std::chrono::milliseconds reply_limit)
{
    initialise_driver();
    auto uri = TRY(mongo_uri(target.conn, target.password));
    // Only users' passwords need scrubbing: a password without a user is never sent.
    auto const password = target.conn.user.empty() ? std::nullopt : target.password;
    bson_error_t error;
    // Without a reply limit the client waits five minutes on a stalled server, and then sends a
    // read again and waits as long once more.
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, static_cast<int32_t>(reply_limit.count()));
    // Reads are not retried, so a stalled read fails once, after the socket timeout.
    mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_RETRYREADS, false);
    mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri.get(), &error);
    // The error is scrubbed with the same password the MongoDatabase would have held.
    if (!client)
        return make_error(scrub_password(db_error_text(error), password));
    mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
    // The new MongoDatabase takes ownership of the client and destroys it when it goes away.
    return MongoDatabase(client, mongo_database_name(target.conn), password, reply_limit);
}

} // namespace velmora
