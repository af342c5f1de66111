/*
 * Checks how owner commands treat their arguments before they touch any project: each argument is
 * parsed strictly against its type, a missing or mistyped one gives the command layer's error
 * naming that key, and only a well-formed call goes on to look up the project and then the
 * connection. Calls go straight to the core's invoke with project and connection given by hand, so
 * a test can also leave those two out.
 */
#include "owner_app.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::OwnerApp;

// Every argument is read before anything is looked up: a bad one answers the command layer's
// text and opens nothing, while a well-formed call reaches the lookup ("ไม่พบโปรเจกต์").
TEST(OwnerCommandArguments, AreReadStrictlyAndInOrderBeforeAnyLookUp)
{
    // No connections and a project name the config never holds, so any call that passes argument
    // checking fails at the project lookup, which separates the two kinds of answer.
    OwnerApp app({});
    struct Case {
        char const* command;
        Json args;
        std::string answer;
    };
    // Adds the unknown project and a connection to each call; keys given in args are set
    // afterwards and win.
    auto with = [](Json args) {
        Json full = { { "team", "nope" }, { "conn", "c" } };
        for (auto& [key, value] : args.items())
            full[key] = value;
        return full;
    };
    Json const table = { { "table", "t" }, { "offset", 0 }, { "limit", 1 }, { "order", "" }, { "desc", false }, { "filter", "" } };
    // A valid db_table argument set with one key replaced, so each case breaks exactly one
    // argument.
    auto table_with = [&](char const* key, Json value) {
        Json args = table;
        args[key] = std::move(value);
        return with(args);
    };
    // Ranges follow each argument's type: db_table's offset and limit reject a negative and a
    // fraction, db_mongo_find's limit accepts -1 but rejects 1.0 and a value beyond the signed
    // 64-bit range, db_update_cell accepts null for key and value while db_table's filter does
    // not, and an id's $oid content is not checked at this stage.
    Case const cases[] = {
        { "db_test", { { "team", "nope" } }, "invalid args `conn` for command `db_test`: command db_test missing required key conn" },
        { "db_objects", { { "conn", "c" } }, "invalid args `team` for command `db_objects`: command db_objects missing required key team" },
        { "db_table", table_with("offset", -1), "invalid args `offset` for command `db_table`: invalid value: integer `-1`, expected u64" },
        { "db_table", table_with("limit", 1.5), "invalid args `limit` for command `db_table`: invalid type: floating point `1.5`, expected u64" },
        { "db_table", table_with("desc", "true"), "invalid args `desc` for command `db_table`: invalid type: string \"true\", expected a boolean" },
        { "db_table", table_with("filter", nullptr), "invalid args `filter` for command `db_table`: invalid type: null, expected a string" },
        { "db_table", with(table), "ไม่พบโปรเจกต์" },
        { "db_exec", with({ { "text", 1 } }), "invalid args `text` for command `db_exec`: invalid type: integer `1`, expected a string" },
        { "db_update_cell", with({ { "table", "t" }, { "key", nullptr }, { "column", "c" } }),
            "invalid args `value` for command `db_update_cell`: command db_update_cell missing required key value" },
        { "db_update_cell", with({ { "table", "t" }, { "key", nullptr }, { "column", "c" }, { "value", nullptr } }), "ไม่พบโปรเจกต์" },
        { "db_delete_row", with({ { "table", "t" } }), "invalid args `key` for command `db_delete_row`: command db_delete_row missing required key key" },
        { "db_redis_keys", with({ { "pattern", "*" }, { "cursor", -3 } }),
            "invalid args `cursor` for command `db_redis_keys`: invalid value: integer `-3`, expected u64" },
        { "db_redis_get", with({ { "key", Json::array() } }), "invalid args `key` for command `db_redis_get`: invalid type: sequence, expected a string" },
        { "db_redis_edit", with({ { "action", "del" }, { "key", "k" }, { "value", "" } }),
            "invalid args `field` for command `db_redis_edit`: command db_redis_edit missing required key field" },
        { "db_mongo_find", with({ { "collection", "c" }, { "filter", "" }, { "skip", 0 }, { "limit", 1.0 } }),
            "invalid args `limit` for command `db_mongo_find`: invalid type: floating point `1.0`, expected i64" },
        { "db_mongo_find", with({ { "collection", "c" }, { "filter", "" }, { "skip", 0 }, { "limit", -1 } }), "ไม่พบโปรเจกต์" },
        { "db_mongo_find", with({ { "collection", "c" }, { "filter", "" }, { "skip", 0 }, { "limit", UINT64_MAX } }),
            "invalid args `limit` for command `db_mongo_find`: invalid value: integer `18446744073709551615`, expected i64" },
        { "db_mongo_save", with({ { "collection", "c" } }), "invalid args `doc` for command `db_mongo_save`: command db_mongo_save missing required key doc" },
        { "db_mongo_delete", with({ { "collection", "c" }, { "id", { { "$oid", "x" } } } }), "ไม่พบโปรเจกต์" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // invoke rather than OwnerApp::call, which would add the project and connection itself and
        // hide the missing-key cases.
        auto answer = app.core().invoke(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.answer);
    }
}

TEST(OwnerCommandArguments, AConnectionIsFoundByIdOrNameInTheProjectNamed)
{
    DbConn first;
    first.id = "one";
    first.name = "shared";
    first.kind = "sqlite";
    first.path = "missing.db";
    OwnerApp app({ first });
    // The relative path is reported resolved against the project folder.
    std::string missing = "ไม่พบไฟล์ฐานข้อมูล " + (app.folder() / "missing.db").string();
    EXPECT_EQ(app.fails("db_test", "one"), missing);
    EXPECT_EQ(app.fails("db_test", "shared"), missing);
    // A name matching neither an id nor a name gets its own answer, distinct from the missing
    // file.
    EXPECT_EQ(app.fails("db_test", "other"), "ไม่พบการเชื่อมต่อฐานข้อมูล");
    // An unknown project fails first, even with a connection id that exists in p1.
    EXPECT_EQ(app.core().invoke("db_test", { { "team", "p2" }, { "conn", "one" } }).error, "ไม่พบโปรเจกต์");
}

} // namespace
} // namespace velmora
