#include "db/mongo/mongo_command.h"

#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_filter.h"
#include "db/query_bounds.h"

#include <bson/bson.h>

namespace velmora {
namespace {

// How much longer than the server's limit the client waits for the server to say it stopped.
constexpr std::chrono::milliseconds reply_grace { 1000 };

// The command with `maxTimeMS` no larger than the limit.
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

} // namespace

Result<Json> run_mongo_command(DbTarget const& target, std::string_view text, std::optional<std::chrono::milliseconds> time_limit)
{
    auto database = TRY(time_limit ? open_mongo_client(target, *time_limit + reply_grace) : open_mongo_client(target));
    auto command = TRY(parse_mongo_filter(text));
    if (time_limit)
        command = with_time_limit(command, *time_limit);
    Json result = Json::object();
    auto reply = database.run_command(command);
    if (!reply.ok() && time_limit && reply.error().message.find("MaxTimeMSExpired") != std::string::npos)
        return make_error(time_limit_text(*time_limit));
    result["reply"] = TRY(std::move(reply));
    return result;
}

} // namespace velmora
