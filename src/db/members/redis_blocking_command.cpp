#include "db/members/redis_blocking_command.h"

#include "base/name_list.h"
#include "base/unicode_case.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmora {
namespace {

// Commands that wait by their nature, whatever their arguments.
constexpr std::array<std::string_view, 19> always_blocking {
    "BLPOP", "BRPOP", "BRPOPLPUSH", "BLMOVE", "BLMPOP", "BZPOPMIN", "BZPOPMAX", "BZMPOP",
    "WAIT", "WAITAOF", "SUBSCRIBE", "PSUBSCRIBE", "SSUBSCRIBE", "MONITOR", "SYNC", "PSYNC",
    "CLIENT", // CLIENT PAUSE stops every client of the server
    "DEBUG",  // DEBUG SLEEP
    "SHUTDOWN",
};

// Commands that wait only when asked to with a BLOCK argument.
constexpr std::array<std::string_view, 2> blocking_with_option { "XREAD", "XREADGROUP" };

bool asks_to_block(std::vector<std::string> const& tokens)
{
    return std::any_of(tokens.begin() + 1, tokens.end(),
        [](std::string const& token) { return to_upper_unicode(token) == "BLOCK"; });
}

} // namespace

Status refuse_blocking_redis_command(std::vector<std::string> const& tokens)
{
    if (tokens.empty())
        return Ok {};
    auto name = to_upper_unicode(tokens.front());
    bool blocking = holds_name(always_blocking, name) || (holds_name(blocking_with_option, name) && asks_to_block(tokens));
    if (!blocking)
        return Ok {};
    return make_error("คำสั่ง Redis " + tokens.front()
        + " รอข้อมูลได้ไม่มีกำหนด สมาชิกจึงใช้ไม่ได้ (คำสั่งของสมาชิกต้องตอบภายในเวลาที่กำหนด)");
}

} // namespace velmora
