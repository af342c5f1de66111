#include "db/mongo/mongo_filter.h"

#include "base/json.h"
#include "base/text.h"
#include "db/mongo/extended_json.h"

namespace velmora {

Result<BsonDocument> parse_mongo_filter(std::string_view text)
{
    Json parsed;
    try {
        parsed = Json::parse(is_blank(text) ? std::string_view("{}") : text);
    } catch (Json::exception const& error) {
        // Syntax errors and numbers past the range of a double ("1e400") alike: the text is
        // not JSON we can read.
        return make_error(std::string("JSON ไม่ถูกต้อง: ") + error.what());
    }
    auto value = TRY(extended_json_to_bson(parsed));
    if (!value.is_document())
        return make_error("ต้องเป็น JSON object");
    return value.document();
}

} // namespace velmora
