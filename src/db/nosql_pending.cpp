// Stand-ins until the MongoDB and Redis clients join this module.
#include "db/mongo_command.h"
#include "db/redis_command.h"

namespace velmora {

Result<Json> run_mongo_command(DbTarget const&, std::string_view)
{
    return make_error("MongoDB ยังไม่รองรับในรุ่นนี้");
}

std::vector<std::string> split_redis_command(std::string_view line)
{
    return line.empty() ? std::vector<std::string> {} : std::vector<std::string> { std::string(line) };
}

Result<Json> run_redis_command(DbTarget const&, std::vector<std::string> const&)
{
    return make_error("Redis ยังไม่รองรับในรุ่นนี้");
}

} // namespace velmora
