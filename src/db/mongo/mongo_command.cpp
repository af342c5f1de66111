/*
 * Runs an Extended JSON command text on a MongoDB database through one shared helper. The helper
 * opens the client, parses the text, applies an optional server time limit and hands the raw reply
 * to a reader. One entry point converts the reply whole; the other writes its text, cut after a
 * character count.
 */
#include "db/mongo/mongo_command.h"

#include "db/mongo/extended_json.h"
#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_filter.h"
#include "db/query_bounds.h"

#include <bson/bson.h>

#include <functional>

namespace velmora {
namespace {

// How much longer than the server's limit the client waits for the server to say it stopped.
constexpr std::chrono::milliseconds reply_grace { 1000 };

// Opens the database, runs the text as a command and hands the reply to `read`.
Status run_command_text(DbTarget const& target, std::string_view text, std::optional<std::chrono::milliseconds> time_limit,
    std::function<Status(MongoReplyView)> const& read)
{
    // With a limit, the client waits reply_grace longer than the server does. For example, a 5000
    // ms limit becomes a 6000 ms reply limit, so the server's own stop reply can arrive before the
    // client gives up.
    auto database = TRY(time_limit ? open_mongo_client(target, *time_limit + reply_grace) : open_mongo_client(target));
    auto command = TRY(parse_mongo_filter(text));
    if (time_limit)
        command = with_time_limit(command, *time_limit);
    auto ran = database.run_command_with(command, read);
    // A server stop at maxTimeMS is reported as the limit's own text instead of the driver's
    // message; other failures pass through unchanged.
    if (!ran.ok() && time_limit && ran.error().message.find("MaxTimeMSExpired") != std::string::npos)
        return make_error(time_limit_text(*time_limit));
    return ran;
}

} // namespace

Result<Json> run_mongo_command(DbTarget const& target, std::string_view text, std::optional<std::chrono::milliseconds> time_limit)
{
    Json result = Json::object();
    TRY(run_command_text(target, text, time_limit, [&](MongoReplyView reply) -> Status {
        result["reply"] = TRY(bson_to_relaxed_json(reply.document));
        return Ok {};
    }));
    return result;
}

Result<std::string> run_mongo_command_cut(DbTarget const& target, std::string_view text,
    std::optional<std::chrono::milliseconds> time_limit, size_t cut_after_chars)
{
    std::string answer;
    TRY(run_command_text(target, text, time_limit, [&](MongoReplyView reply) -> Status {
        JsonTextWriter out(answer);
        out.begin_object();
        out.key("reply");
        // The reply is written into `answer` inside the reader, while it is still lent; it is
        // freed as soon as this lambda returns.
        TRY(write_relaxed_json_cut(out, reply.document, cut_after_chars));
        out.end_object();
        return Ok {};
    }));
    return answer;
}

} // namespace velmora
