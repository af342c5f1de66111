/*
 * Tests the MongoDB client layer: how a connection's fields become a connection URI, how
 * open_mongo_client and run_mongo_command report failures, and how documents keep their types
 * through insert, count, find, replace and delete. The server tests take their port from an
 * environment variable through VELMORA_NEED_TEST_SERVER. A scripted server supplies fixed replies
 * for collection order and error labels. The last group checks url_encode_component and
 * scrub_password, which encode credentials into the URI and take a password back out of error
 * text.
 */
#include "db/mongo/mongo_client.h"
#include "db/mongo/mongo_command.h"
#include "db/mongo/mongo_filter.h"
#include "db/url_encode.h"
#include "db/scripted_resp_server.h"
#include "db/test_servers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Only the kind, loopback host, port and database are set, so each test starts from default
// credentials and TLS off; the database name is passed through untrimmed.
DbTarget mongo_target(uint16_t port, std::string database = {})
{
    DbTarget target;
    target.conn.kind = "mongodb";
    target.conn.host = "127.0.0.1";
    target.conn.port = port;
    target.conn.database = std::move(database);
    return target;
}

// A parse failure is recorded as a non-fatal expectation and an empty BsonDocument is returned, so
// the test goes on and fails on later checks instead of calling value() on an error.
BsonDocument document_of(char const* json)
{
    auto document = parse_mongo_filter(json);
    EXPECT_TRUE(document.ok()) << document.error().message;
    return document.ok() ? std::move(document.value()) : BsonDocument();
}

TEST(MongoConnectionString, IsAssembledPieceByPiece)
{
    struct Case {
        char const* name;
        DbConn conn;
        std::optional<std::string> password;
        char const* uri;
    };
    // Sets only the fields the URI depends on; everything else in DbConn keeps its default.
    auto conn = [](std::string host, uint16_t port, std::string user, bool tls) {
        DbConn c;
        c.kind = "mongodb";
        c.host = std::move(host);
        c.port = port;
        c.user = std::move(user);
        c.tls = tls;
        return c;
    };
    // The cases pin these rules: port 0 becomes 27017; a password is written only after a
    // non-empty user; authSource=admin appears only with a user; tls=true is appended except in
    // the SRV form; a host ending in ".mongodb.net" with port 0 switches to mongodb+srv with no
    // port and no directConnection; the suffix match is case-sensitive. Example: user "a b"
    // becomes "a%20b" and "p@ss:w/rd~" becomes "p%40ss%3Aw%2Frd%7E", so even "~" is encoded.
    std::vector<Case> const cases = {
        { "defaults", conn("", 0, "", false), std::nullopt,
            "mongodb://127.0.0.1:27017/?directConnection=true&serverSelectionTimeoutMS=8000&connectTimeoutMS=8000" },
        { "a password without a user adds nothing", conn("db", 1234, "", false), "pw",
            "mongodb://db:1234/?directConnection=true&serverSelectionTimeoutMS=8000&connectTimeoutMS=8000" },
        { "user and password encoded", conn("db", 0, "a b", true), "p@ss:w/rd~",
            "mongodb://a%20b:p%40ss%3Aw%2Frd%7E@db:27017/?directConnection=true&serverSelectionTimeoutMS=8000&connectTimeoutMS=8000&tls=true&authSource=admin" },
        { "a user without a password", conn("db", 0, "u", false), std::nullopt,
            "mongodb://u@db:27017/?directConnection=true&serverSelectionTimeoutMS=8000&connectTimeoutMS=8000&authSource=admin" },
        { "hosted service without a port: SRV, no tls option", conn("c0.ab1cd.mongodb.net", 0, "u", true), "p",
            "mongodb+srv://u:p@c0.ab1cd.mongodb.net/?serverSelectionTimeoutMS=8000&connectTimeoutMS=8000&authSource=admin" },
        { "hosted service with a port: direct", conn("c0.ab1cd.mongodb.net", 27017, "", true), std::nullopt,
            "mongodb://c0.ab1cd.mongodb.net:27017/?directConnection=true&serverSelectionTimeoutMS=8000&connectTimeoutMS=8000&tls=true" },
        { "the suffix is compared case-sensitively", conn("c0.MONGODB.NET", 0, "", false), std::nullopt,
            "mongodb://c0.MONGODB.NET:27017/?directConnection=true&serverSelectionTimeoutMS=8000&connectTimeoutMS=8000" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mongo_connection_string(c.conn, c.password), c.uri);
    }

    // mongo_database_name trims surrounding spaces and tabs, and a name that is blank after
    // trimming falls back to "test".
    DbConn named;
    named.database = "  shop \t";
    EXPECT_EQ(mongo_database_name(named), "shop");
    named.database = "   ";
    EXPECT_EQ(mongo_database_name(named), "test");
}

TEST(MongoConnectionString, AnUnreadableAddressFailsWithoutShowingThePassword)
{
    DbTarget target = mongo_target(0);
    // The unclosed bracket makes the URI unparseable, so opening fails before any connection. The
    // message is the driver's exact text and must not carry the password, although the password
    // was part of the URI.
    target.conn.host = "[::1";
    target.conn.user = "admin";
    target.password = "Sup3r-secret";
    auto database = open_mongo_client(target);
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().message, "Invalid connection string: Invalid host string in URI");
    EXPECT_EQ(database.error().message.find("Sup3r"), std::string::npos) << database.error().message;
}

TEST(MongoClient, AnUnreachableServerIsTheFirstCommandsError)
{
    // The server binds a port and closes when the block ends, leaving a port with nothing
    // listening. The failure then surfaces on the first command as a server selection error rather
    // than when the client is built.
    uint16_t port = 0;
    {
        testing::ScriptedRespServer closed("", testing::ScriptedRespServer::After::Close);
        port = closed.port();
    }
    auto reply = run_mongo_command(mongo_target(port), R"({"ping": 1})");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().message.starts_with("Server selection failed: ")) << reply.error().message;
}

class MongoServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_PORT");
        m_port = static_cast<uint16_t>(std::stoi(port));
    }
    uint16_t m_port { 0 };
};

TEST_F(MongoServer, PingRepliesWithRelaxedNumbers)
{
    auto reply = run_mongo_command(mongo_target(m_port), R"({"ping": 1})");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    // Relaxed Extended JSON writes the double 1 as 1.0 with no $numberDouble wrapper, and the
    // reply is nested under "reply".
    EXPECT_EQ(reply->dump(), R"({"reply":{"ok":1.0}})");
}

TEST_F(MongoServer, AFailingCommandGivesTheClientsErrorText)
{
    auto reply = run_mongo_command(mongo_target(m_port), R"({"noSuchCommand": 1})");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().message.starts_with("Command failed: ")) << reply.error().message;
    EXPECT_NE(reply.error().message.find("(code 59"), std::string::npos) << reply.error().message;

    auto blank = run_mongo_command(mongo_target(m_port), "  ");
    ASSERT_FALSE(blank.ok());
    // A blank command may be rejected locally or by the server, so either prefix is accepted.
    EXPECT_TRUE(blank.error().message.starts_with("Invalid command: ") || blank.error().message.starts_with("Command failed: ")) << blank.error().message;

    auto not_object = run_mongo_command(mongo_target(m_port), "[1]");
    ASSERT_FALSE(not_object.ok());
    // Text that parses as JSON but not as an object is refused with a fixed localized message
    // before anything is sent.
    EXPECT_EQ(not_object.error().message, "ต้องเป็น JSON object");
}

TEST_F(MongoServer, DocumentsTravelBothWaysWithTheirTypes)
{
    // A database of this run's own: the stand-in server is shared by every test of the run, and
    // it does not support dropping a collection, so a rerun must not find the last run's rows.
    std::string const name = "browser" + std::to_string(::getpid()) + "x" + std::to_string(std::time(nullptr));
    // The name is passed padded with spaces, and name() returns it trimmed.
    auto database = open_mongo_client(mongo_target(m_port, " " + name + " "));
    ASSERT_TRUE(database.ok()) << database.error().message;
    EXPECT_EQ(database->name(), name);
    std::string const collection = "people";

    // One document covers an ObjectId, a non-ASCII string, a 64-bit integer, a double, dates after
    // and before the epoch, a decimal and binary data with a subtype.
    auto stored = R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"},"name":"ก้อง","age":{"$numberLong":"5"},"score":1.5,)"
                  R"("born":{"$date":"2024-03-01T12:30:00.123Z"},"old":{"$date":{"$numberLong":"-86400000"}},)"
                  R"("price":{"$numberDecimal":"19.99"},"blob":{"$binary":{"base64":"AQI=","subType":"80"}}})";
    ASSERT_TRUE(database->insert_one(collection, document_of(stored)).ok());
    ASSERT_TRUE(database->insert_one(collection, document_of(R"({"name":"Anna","age":30})")).ok());
    ASSERT_TRUE(database->insert_one(collection, document_of(R"({"name":"Bo","age":41})")).ok());

    // $gte 30 matches Anna (30) and Bo (41) but not the first document (age 5), giving 2.
    auto count = database->count_documents(collection, document_of(R"({"age":{"$gte":30}})"));
    ASSERT_TRUE(count.ok()) << count.error().message;
    EXPECT_EQ(*count, 2u);

    MongoFindOptions by_age;
    // Descending age orders 41, 30, 5, and the limit of 2 keeps Bo then Anna.
    by_age.sort = document_of(R"({"age":-1})");
    by_age.limit = 2;
    auto page = database->find(collection, document_of("{}"), by_age);
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->size(), 2u);
    EXPECT_EQ((*page)[0]["name"], "Bo");
    EXPECT_EQ((*page)[1]["name"], "Anna");
    // Anna was inserted without an _id, yet reads back with one in $oid form.
    EXPECT_TRUE((*page)[1]["_id"].contains("$oid")) << "an inserted document gets an ObjectId";

    MongoFindOptions skip_one;
    skip_one.skip = 1;
    // Ascending age is 5, 30, 41, and skipping one drops the age-5 document, so Anna comes first
    // of two.
    skip_one.sort = document_of(R"({"age":1})");
    auto skipped = database->find(collection, document_of("{}"), skip_one);
    ASSERT_TRUE(skipped.ok());
    ASSERT_EQ(skipped->size(), 2u);
    EXPECT_EQ((*skipped)[0]["name"], "Anna");

    auto found = database->find(collection, document_of(R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}})"), {});
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_EQ(found->size(), 1u);
    // The expected text is the stored JSON with the 19 characters of {"$numberLong":"5"} replaced
    // by 5. The relaxed form writes a fitting 64-bit integer as a plain number while keeping every
    // other wrapper, including the $numberLong inside the pre-epoch date, and it keeps key order.
    EXPECT_EQ((*found)[0].dump(), Json::parse(stored).dump().replace(Json::parse(stored).dump().find(R"({"$numberLong":"5"})"), 19, "5"));

    // Saving a document read back, unchanged, finds and replaces the stored one by its _id.
    auto read_back = document_of((*found)[0].dump().c_str());
    // key_filter builds a filter from the document's own _id value. The next line shows that a
    // dotted key "a.b" does not count as a field "a".
    auto by_id = read_back.key_filter("_id");
    ASSERT_TRUE(by_id.has_value());
    EXPECT_FALSE(document_of(R"({"a.b":1})").key_filter("a").has_value());
    // The filter matches the stored ObjectId, so exactly one document is replaced.
    auto replaced = database->replace_one(collection, *by_id, read_back);
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;
    EXPECT_EQ(*replaced, 1u);
    // The same id as a plain text is a string, which matches nothing.
    auto missed = database->replace_one(collection, document_of(R"({"_id":"5f1b2c3d4e5f60718293a4b5"})"), document_of(R"({"x":1})"));
    ASSERT_TRUE(missed.ok()) << missed.error().message;
    EXPECT_EQ(*missed, 0u);

    auto deleted = database->delete_one(collection, document_of(R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}})"));
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    EXPECT_EQ(*deleted, 1u);
    // Deleting the same _id again finds nothing and reports 0 rather than an error.
    deleted = database->delete_one(collection, document_of(R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}})"));
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(*deleted, 0u);
}

class ScriptedMongoServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string port;
        VELMORA_NEED_TEST_SERVER(port, "VELMORA_TEST_MONGODB_SCRIPTED_PORT");
        m_port = static_cast<uint16_t>(std::stoi(port));
    }
    uint16_t m_port { 0 };
};

TEST_F(ScriptedMongoServer, CollectionNamesKeepTheServersOrder)
{
    auto database = open_mongo_client(mongo_target(m_port));
    ASSERT_TRUE(database.ok()) << database.error().message;
    auto names = database->collection_names();
    ASSERT_TRUE(names.ok()) << names.error().message;
    // Names come back in the order the scripted server lists them, not re-sorted.
    EXPECT_EQ(*names, (std::vector<std::string> { "Zeta", "alpha" }));
}

TEST_F(ScriptedMongoServer, AServerErrorNamesItsCodeAndLabels)
{
    auto reply = run_mongo_command(mongo_target(m_port), R"({"labelled": 1})");
    ASSERT_FALSE(reply.ok());
    // The error text joins the server's message, its numeric code and code name in parentheses,
    // then its error labels.
    EXPECT_EQ(reply.error().message, "Command failed: Transaction aborted (code 251, NoSuchTransaction), labels: TransientTransactionError");
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Only ASCII letters and digits pass through. Every other byte, including - . _ ~, becomes %XX in
// uppercase hex, and a multibyte UTF-8 character is encoded byte by byte.
TEST(UrlEncodeComponent, KeepsOnlyAsciiLettersAndDigits)
{
    EXPECT_EQ(url_encode_component(""), "");
    EXPECT_EQ(url_encode_component("aZ09"), "aZ09");
    EXPECT_EQ(url_encode_component("a b-c.d_e~f"), "a%20b%2Dc%2Ed%5Fe%7Ef");
    EXPECT_EQ(url_encode_component("ก"), "%E0%B8%81");
}

TEST(ScrubPassword, TakesThePasswordOutOfATextInBothSpellings)
{
    struct Case {
        char const* text;
        std::optional<std::string> password;
        char const* scrubbed;
    };
    // The password is replaced by **** both in URL-encoded form inside a URI and in raw form in
    // plain text. The short password "ab" is masked only in the URI's credential slot, not as the
    // bare word later. With no password the text is unchanged.
    std::vector<Case> const cases = {
        { "mongodb://u:p%40ss%2Fword@h:1/ failed", "p@ss/word", "mongodb://u:****@h:1/ failed" },
        { "bad password p@ss/word here", "p@ss/word", "bad password **** here" },
        { "short one: mongodb://u:ab@h and ab elsewhere", "ab", "short one: mongodb://u:****@h and ab elsewhere" },
        { "nothing stored", std::nullopt, "nothing stored" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scrub_password(c.text, c.password), c.scrubbed);
    }
}

} // namespace
} // namespace velmora
