/*
 * Carries out browser actions on a team's MongoDB connection, and each action opens its own client
 * through open_database. Each parses the caller's Extended JSON and runs one operation. The
 * operations are a page of documents with a separately counted total, a save that replaces by _id
 * or else inserts, and a delete by _id. Errors from any step are returned as they are through TRY.
 */
#include "db/mongo/mongo_browser.h"

#include "db/mongo/extended_json.h"
#include "db/find_db_connection.h"
#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_filter.h"
#include "db/query_answer.h"
#include "db/work_limits.h"

#include <algorithm>

namespace velmora {
namespace {

// Looks up the saved connection by team and name, then opens a client on it. The client lasts only
// as long as the returned MongoDatabase.
Result<MongoDatabase> open_database(AppState& state, std::string_view team, std::string_view conn)
{
    auto target = TRY(find_db_connection(state, team, conn));
    return open_mongo_client(target);
}

} // namespace

Result<JsonText> mongo_find(AppState& state, std::string_view team, std::string_view conn, std::string_view collection,
    std::string_view filter, uint64_t skip, int64_t limit)
{
    auto database = TRY(open_database(state, team, conn));
    auto query = TRY(parse_mongo_filter(filter));
    std::string name(collection);
    uint64_t total = TRY(database.count_documents(name, query));
    MongoFindOptions options;
    options.skip = skip;
    // The page size stays between 1 and mongo_page_cap: a limit of 0 or less asks for 1 document,
    // and 500 asks for 200.
    options.limit = std::clamp<int64_t>(limit, 1, mongo_page_cap);

    // Each document goes into the page's text as it arrives; a page of 200 documents of up to
    // 16 MB each would otherwise be held as values and as text at once.
    std::string text;
    JsonTextWriter page(text);
    page.begin_object();
    page.key("docs");
    page.begin_array();
    bool too_large = false;
    TRY(database.find_each(name, query, options, [&](Json&& document) {
        page.value(document);
        // The size is checked after each document. Returning false stops the cursor, and the
        // partly written text is dropped in favour of the error below.
        too_large = text.size() > owner_answer_byte_limit;
        return !too_large;
    }));
    if (too_large)
        return make_error(answer_too_large_text());
    page.end_array();
    page.key("total");
    page.unsigned_integer(total);
    page.key("skip");
    page.unsigned_integer(skip);
    page.end_object();
    return JsonText { std::move(text) };
}

Result<Json> save_document(AppState& state, std::string_view team, std::string_view conn, std::string_view collection,
    std::string_view doc)
{
    auto database = TRY(open_database(state, team, conn));
    auto document = TRY(parse_mongo_filter(doc));
    std::string name(collection);
    // With an _id present, a matched count of 0 means no stored document has that _id. That case
    // is reported as an error and nothing is inserted.
    if (auto id_filter = document.key_filter("_id")) {
        uint64_t matched = TRY(database.replace_one(name, *id_filter, document));
        if (matched == 0)
            return make_error("ไม่พบเอกสารที่มี _id นี้ (อาจถูกลบไปแล้ว)");
        return Json("บันทึกแล้ว");
    }
    TRY(database.insert_one(name, document));
    return Json("เพิ่มเอกสารใหม่แล้ว");
}

Result<Json> delete_document(AppState& state, std::string_view team, std::string_view conn, std::string_view collection,
    Json const& id)
{
    auto database = TRY(open_database(state, team, conn));
    auto value = TRY(extended_json_to_bson(id));
    BsonDocument filter;
    value.append_to(filter.get(), "_id");
    return Json(TRY(database.delete_one(std::string(collection), filter)));
}

} // namespace velmora
