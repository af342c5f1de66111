#pragma once

#include "base/json.h"
#include "base/result.h"
#include "db/db_target.h"

#include <string_view>

namespace velmora {

/// Opens the connection's MongoDB database, reads `text` as an Extended JSON command document
/// and runs it on that database; answers {"reply": <the reply in relaxed Extended JSON>} or the
/// failure text. Read-only checks happen before this is called.
Result<Json> run_mongo_command(DbTarget const& target, std::string_view text);

} // namespace velmora
