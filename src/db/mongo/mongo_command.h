#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace velmora {

/// Opens the connection's MongoDB database, reads `text` as an Extended JSON command document
/// and runs it on that database; answers {"reply": <the reply in relaxed Extended JSON>} or the
/// failure text. Read-only checks happen before this is called. With a member's `time_limit`
/// the command carries it as `maxTimeMS` (the server stops it there; a smaller limit of the
/// text's own stays) and the client waits for the reply a moment longer at most.
Result<Json> run_mongo_command(DbTarget const& target, std::string_view text,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

} // namespace velmora
