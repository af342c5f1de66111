#pragma once

#include "base/json_text_writer.h"
#include "base/result.h"
#include "db/db_target.h"
#include "db/redis/redis_connection.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The query box's Redis tokenizer: white space separates, double and single quotes group,
/// backslash escapes inside double quotes only.
std::vector<std::string> split_redis_command(std::string_view line);

/// Opens the connection and sends one command (the first token is the command name, the rest
/// its arguments); answers the text of {"reply": <the reply as JSON>} or the Redis client's
/// error text.
/// Read-only checks happen before this is called. The reply must come within `command_limit`.
/// For an answer that will be cut after `cut_after_chars` characters, the text holds only the
/// reply's part before the cut (and more than `cut_after_chars` characters when it is cut).
Result<JsonText> run_redis_command(DbTarget const& target, std::vector<std::string> const& tokens,
    std::chrono::milliseconds command_limit = redis_command_limit, std::optional<size_t> cut_after_chars = std::nullopt);

/// The text of {"reply": <the reply as JSON>}, written straight from the reply.
JsonText redis_reply_answer(RedisReply const& reply);

} // namespace velmora
