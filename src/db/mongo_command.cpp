/*
 * Runs a command text on the connection's MongoDB database and answers {"reply": ...}; the first
 * failing step (opening, parsing or running) is the answer.
 */
#include "db/mongo_command.h"

#include "db/mongo_client.h"
#include "db/mongo_filter.h"

namespace velmora {

Result<Json> run_mongo_command(DbTarget const& target, std::string_view text)
{
    auto database = TRY(open_mongo_client(target));
    auto command = TRY(parse_mongo_filter(text));
    Json result = Json::object();
    result["reply"] = TRY(database.run_command(command));
    return result;
}

} // namespace velmora
