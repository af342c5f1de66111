#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Opens the connection's MongoDB database, reads `text` as an Extended JSON command document
/// and runs it on that database; answers {"reply": <the reply in relaxed Extended JSON>} or the
/// failure text. Read-only checks happen before this is called. With a member's `time_limit`
/// the command carries it as `maxTimeMS` (the server stops it there; a smaller limit of the
/// text's own stays) and the client waits for the reply a moment longer at most.
Result<Json> run_mongo_command(DbTarget const& target, std::string_view text,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

/// `run_mongo_command` for an answer cut after `cut_after_chars` characters (a member's): the
/// text of {"reply": ...} written straight from the server's reply and only as far as the cut
/// needs, so a reply of large documents is never converted or held whole a second time. When
/// the answer is longer than the cut, the text holds more than `cut_after_chars` characters and
/// begins with the whole answer's.
Result<std::string> run_mongo_command_cut(DbTarget const& target, std::string_view text,
    std::optional<std::chrono::milliseconds> time_limit, size_t cut_after_chars);

} // namespace velmora
