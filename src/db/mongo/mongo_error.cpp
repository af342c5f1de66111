/*
 * Turns a MongoDB driver error, plus the server's reply when there is one, into one display line.
 * The line holds a heading chosen from the error domain and the message. For server-side errors it
 * adds the numeric code with its codeName, and it ends with any errorLabels.
 */
#include "db/mongo/mongo_error.h"

#include "base/text.h"

#include <mongoc/mongoc.h>

namespace velmora {
namespace {

// Maps the error domain to a heading. Client errors read "Authentication failed" only when their
// code says so, and any unlisted domain falls back to the generic heading.
char const* error_kind(bson_error_t const& error)
{
    switch (error.domain) {
    case MONGOC_ERROR_SERVER_SELECTION:
        return "Server selection failed";
    case MONGOC_ERROR_STREAM:
        return "Connection failed";
    case MONGOC_ERROR_CLIENT:
        return error.code == MONGOC_ERROR_CLIENT_AUTHENTICATE ? "Authentication failed" : "Client error";
    case MONGOC_ERROR_SASL:
    case MONGOC_ERROR_SCRAM:
        return "Authentication failed";
    case MONGOC_ERROR_SERVER:
    case MONGOC_ERROR_QUERY:
        return "Command failed";
    case MONGOC_ERROR_WRITE_CONCERN:
        return "Write concern failed";
    case MONGOC_ERROR_PROTOCOL:
        return "Protocol error";
    case MONGOC_ERROR_BSON:
        return "Invalid BSON";
    case MONGOC_ERROR_COMMAND:
        return "Invalid command";
    case MONGOC_ERROR_CURSOR:
        return "Cursor failed";
    case MONGOC_ERROR_NAMESPACE:
    case MONGOC_ERROR_COLLECTION:
        return "Invalid collection";
    case MONGOC_ERROR_TRANSACTION:
        return "Transaction failed";
    default:
        return "MongoDB error";
    }
}

} // namespace

std::string db_error_text(bson_error_t const& error, bson_t const* reply)
{
    // The message is decoded lossily, so invalid UTF-8 from the driver or server cannot break the
    // text.
    std::string text = std::string(error_kind(error)) + ": " + decode_utf8_lossy(error.message);
    if (!reply)
        return text;

    bson_iter_t iter;
    std::string code_name;
    if (bson_iter_init_find(&iter, reply, "codeName") && BSON_ITER_HOLDS_UTF8(&iter))
        code_name = decode_utf8_lossy(bson_iter_utf8(&iter, nullptr));
    bool const server_error = error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_QUERY || error.domain == MONGOC_ERROR_WRITE_CONCERN;
    // The code is shown only for server, query and write-concern domains. For example, code 59
    // with codeName CommandNotFound appends " (code 59, CommandNotFound)".
    if (server_error && error.code != 0)
        text += " (code " + std::to_string(error.code) + (code_name.empty() ? "" : ", " + code_name) + ")";

    std::vector<std::string> labels;
    bson_iter_t label;
    // Labels are read only when errorLabels is an array; entries that are not strings are skipped.
    if (bson_iter_init_find(&iter, reply, "errorLabels") && BSON_ITER_HOLDS_ARRAY(&iter) && bson_iter_recurse(&iter, &label)) {
        while (bson_iter_next(&label)) {
            if (BSON_ITER_HOLDS_UTF8(&label))
                labels.push_back(decode_utf8_lossy(bson_iter_utf8(&label, nullptr)));
        }
    }
    if (!labels.empty())
        text += ", labels: " + join(labels, ", ");
    return text;
}

} // namespace velmora
