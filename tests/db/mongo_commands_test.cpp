#include "own_client.h"
#include "owner_app.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::OwnerApp;
using testing::server_conn;

// The MongoDB stand-in of the test run, with a database of this test's own.
class MongoDocs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_PORT");
        m_port = static_cast<uint16_t>(std::stoi(port));
        m_database = testing::unique_name("owner");
        m_app = std::make_unique<OwnerApp>(std::vector<DbConn> { server_conn("docs", "mongodb", m_port, m_database) });
    }

    Json find(std::string filter, uint64_t skip, int64_t limit)
    {
        return m_app->ok("db_mongo_find", "docs", { { "collection", "people" }, { "filter", std::move(filter) }, { "skip", skip }, { "limit", limit } });
    }
    desktop::testing::TestApp::Answer save(std::string doc)
    {
        return m_app->call("db_mongo_save", "docs", { { "collection", "people" }, { "doc", std::move(doc) } });
    }
    desktop::testing::TestApp::Answer remove(Json id)
    {
        return m_app->call("db_mongo_delete", "docs", { { "collection", "people" }, { "id", std::move(id) } });
    }
    void insert_many(int count)
    {
        Json documents = Json::array();
        for (int index = 0; index < count; ++index)
            documents.push_back({ { "_id", index }, { "n", index }, { "even", index % 2 == 0 } });
        m_app->exec("docs", Json({ { "insert", "people" }, { "documents", documents } }).dump());
    }

    // The collection as the C driver reads it, each document in canonical Extended JSON.
    Json stored()
    {
        Json documents = Json::array();
        for (auto const& text : testing::mongo_canonical_documents(m_port, m_database, "people"))
            documents.push_back(Json::parse(text));
        return documents;
    }

    uint16_t m_port { 0 };
    std::string m_database;
    std::unique_ptr<OwnerApp> m_app;
};

TEST_F(MongoDocs, APageHoldsOneToTwoHundredMatchingDocumentsBesideTheirCount)
{
    insert_many(250);
    struct Case {
        char const* name;
        std::string filter;
        uint64_t skip;
        int64_t limit;
        size_t docs;
        uint64_t total;
        int first_n;
    };
    Case const cases[] = {
        { "blank filter, 50", "  ", 0, 50, 50, 250, 0 },
        { "limit 0 reads as 1", "", 3, 0, 1, 250, 3 },
        { "negative limit reads as 1", "", 0, -5, 1, 250, 0 },
        { "past the cap", "{}", 0, 1000, 200, 250, 0 },
        { "filtered and skipped", R"({"even": true, "n": {"$gte": 100}})", 10, 20, 20, 75, 120 },
        { "skip past the end", R"({"even": true})", 500, 10, 0, 125, -1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Json page = find(c.filter, c.skip, c.limit);
        ASSERT_EQ(page["docs"].size(), c.docs);
        EXPECT_EQ(page["total"], c.total);
        EXPECT_EQ(page["skip"], c.skip);
        if (c.first_n >= 0)
            EXPECT_EQ(page["docs"][0]["n"], c.first_n);
    }
    EXPECT_EQ(m_app->fails("db_mongo_find", "docs", { { "collection", "people" }, { "filter", "[1]" }, { "skip", 0 }, { "limit", 1 } }),
        "ต้องเป็น JSON object");
    EXPECT_EQ(m_app->fails("db_mongo_find", "docs", { { "collection", "people" }, { "filter", "{name:" }, { "skip", 0 }, { "limit", 1 } })
                  .rfind("JSON ไม่ถูกต้อง: ", 0),
        0u);
}

TEST_F(MongoDocs, DocumentsComeBackInRelaxedFormAndSaveUnchanged)
{
    std::string stored = R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"},"name":"ก้อง","age":{"$numberLong":"5"},"score":1.5,)"
                         R"("born":{"$date":"2024-03-01T12:30:00.123Z"},"old":{"$date":{"$numberLong":"-86400000"}},)"
                         R"("inf":{"$numberDouble":"-Infinity"},"price":{"$numberDecimal":"19.99"},)"
                         R"("blob":{"$binary":{"base64":"AQI=","subType":"80"}},"nested":{"z":1,"a":[true,null]}})";
    m_app->exec("docs", R"({"insert":"people","documents":[)" + stored + "]}");

    Json page = find("", 0, 10);
    ASSERT_EQ(page["docs"].size(), 1u);
    Json doc = page["docs"][0];
    std::string relaxed = R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"},"name":"ก้อง","age":5,"score":1.5,)"
                          R"("born":{"$date":"2024-03-01T12:30:00.123Z"},"old":{"$date":{"$numberLong":"-86400000"}},)"
                          R"("inf":{"$numberDouble":"-Infinity"},"price":{"$numberDecimal":"19.99"},)"
                          R"("blob":{"$binary":{"base64":"AQI=","subType":"80"}},"nested":{"z":1,"a":[true,null]}})";
    EXPECT_EQ(doc.dump(), relaxed);

    // Saved back as read, it replaces the stored document and reads back the same.
    auto saved = save(doc.dump(2));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value, "บันทึกแล้ว");
    EXPECT_EQ(find("", 0, 10)["docs"][0].dump(), relaxed);

    // The same _id written as plain text is a string: nothing matches, nothing is stored.
    EXPECT_EQ(save(R"({"_id":"5f1b2c3d4e5f60718293a4b5","name":"x"})").error, "ไม่พบเอกสารที่มี _id นี้ (อาจถูกลบไปแล้ว)");
    EXPECT_EQ(find("", 0, 10)["total"], 1);
}

// Numbers at the edges keep their value and their type through the page's round: read, saved
// unchanged as the editor writes the document, and deleted by the _id the page sends back.
TEST_F(MongoDocs, NumbersAtTheEdgesKeepValueAndType)
{
    std::string numbers = R"("n":{"$numberLong":"9007199254740993"},"min":{"$numberLong":"-9223372036854775808"},)"
                          R"("whole":{"$numberDouble":"1.0"},"big":{"$numberDouble":"1e+20"},"nan":{"$numberDouble":"NaN"},)"
                          R"("inf":{"$numberDouble":"Infinity"},"small":{"$numberInt":"7"},"dec":{"$numberDecimal":"123456789012345678901234567890.5"})";
    m_app->exec("docs", R"({"insert":"people","documents":[{"_id":{"$numberLong":"9007199254740992"},)" + numbers
            + R"(},{"_id":{"$numberLong":"9007199254740993"},)" + numbers + "}]}");
    Json before = stored();
    ASSERT_EQ(before.size(), 2u);

    // The relaxed form the page reads: exact integers, doubles written as doubles.
    Json page = find("", 0, 10);
    std::string second = page["docs"][1].dump();
    EXPECT_EQ(second, R"({"_id":9007199254740993,"n":9007199254740993,"min":-9223372036854775808,"whole":1.0,"big":1e+20,)"
                      R"("nan":{"$numberDouble":"NaN"},"inf":{"$numberDouble":"Infinity"},"small":7,)"
                      R"("dec":{"$numberDecimal":"123456789012345678901234567890.5"}})");

    // Saved as the editor shows it, the stored document is the same, type for type.
    auto saved = save(page["docs"][1].dump(2));
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(stored(), before);

    // The _id as the page sends it back names exactly its own document.
    auto deleted = remove({ { "$numberLong", "9007199254740993" } });
    ASSERT_TRUE(deleted.ok) << deleted.error;
    EXPECT_EQ(deleted.value, 1);
    Json after = stored();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], before[0]);
}

TEST_F(MongoDocs, ADocumentWithoutIdIsInsertedAndAnIdDeletesItsDocument)
{
    auto added = save(R"({"name":"Ann"})");
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(added.value, "เพิ่มเอกสารใหม่แล้ว");
    EXPECT_EQ(save("   ").value, "เพิ่มเอกสารใหม่แล้ว"); // blank text: an empty document
    Json page = find("", 0, 10);
    ASSERT_EQ(page["total"], 2);
    Json id = page["docs"][0]["_id"];
    ASSERT_TRUE(id.contains("$oid")) << id.dump();
    EXPECT_EQ(page["docs"][1].size(), 1u); // only its new _id

    auto deleted = remove(id);
    ASSERT_TRUE(deleted.ok) << deleted.error;
    EXPECT_EQ(deleted.value, 1);
    EXPECT_EQ(remove(id).value, 0);
    EXPECT_EQ(remove(Json::object({ { "$oid", "5f1b2c3d4e5f60718293a4b5" } })).value, 0);
    auto bad = remove(Json::object({ { "$oid", "not hex" } }));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("$oid"), std::string::npos) << bad.error;
    EXPECT_EQ(find("", 0, 10)["total"], 1);
}

// The scripted server lists its collections in its own order, which the stand-in cannot.
TEST(MongoScripted, CollectionsAreListedInByteOrderAndCounted)
{
    std::string port;
    VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_SCRIPTED_PORT");
    OwnerApp app({ server_conn("docs", "mongodb", static_cast<uint16_t>(std::stoi(port)), "") });
    EXPECT_EQ(app.ok("db_test", "docs"), "เชื่อมต่อได้ · 2 collections");
    EXPECT_EQ(app.ok("db_objects", "docs"),
        Json({ { { "name", "Zeta" }, { "kind", "collection" } }, { { "name", "alpha" }, { "kind", "collection" } } }));
}

} // namespace
} // namespace velmora
