#pragma once

#include "base/json.h"
#include "base/json_text_writer.h"
#include "base/result.h"

#include <cstdint>
#include <string_view>

namespace velmora {

struct AppState;

/// The most documents one page holds.
inline constexpr int64_t mongo_page_cap = 200;

/// One page of the collection's documents matching the filter (Extended JSON text, blank for
/// all), in the server's order: {"docs", "total", "skip"}, the documents in relaxed Extended
/// JSON, `total` counted apart, the page size held within 1 to 200. The answer is its JSON
/// text; past `owner_answer_byte_limit` the call fails instead.
Result<JsonText> mongo_find(AppState& state, std::string_view team, std::string_view conn, std::string_view collection,
    std::string_view filter, uint64_t skip, int64_t limit);

/// Saves a document typed as Extended JSON: with a top-level "_id" it replaces the stored
/// document of that _id (never inserting one), without it inserts it. The owner's Thai text.
Result<Json> save_document(AppState& state, std::string_view team, std::string_view conn, std::string_view collection,
    std::string_view doc);

/// Deletes the document whose _id is `id` (Extended JSON, {"$oid": ...} for an ObjectId); the
/// number deleted, 0 or 1.
Result<Json> delete_document(AppState& state, std::string_view team, std::string_view conn, std::string_view collection,
    Json const& id);

} // namespace velmora
