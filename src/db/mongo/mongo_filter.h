#pragma once

#include "base/result.h"
#include "db/mongo/bson_document.h"

#include <string_view>

namespace velmora {

/// A JSON text as a BSON document by the Extended JSON rules; blank text is {}. Fails with
/// "JSON ไม่ถูกต้อง: <parser message>", the conversion's own text, or "ต้องเป็น JSON object".
Result<BsonDocument> parse_mongo_filter(std::string_view text);

} // namespace velmora
