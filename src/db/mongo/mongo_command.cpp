#include "db/mongo/mongo_command.h"

#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_filter.h"
#include "db/query_bounds.h"

#include <bson/bson.h>

namespace velmora {
namespace {

// How much longer than the server's limit the client waits for the server to say it stopped.
constexpr std::chrono::milliseconds reply_grace { 1000 };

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
