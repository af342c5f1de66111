/*
 * Tests member queries on a SQLite file shared as "read". The fixture creates the project and
 * opens the same file through the raw SQLite API as the owner, who builds tables, views and
 * full-text tables without the member checks. Member texts go through member_query_answer and are
 * compared with the owner's own run of the same text. Other tests compare them with fixed answers
 * for the file checks and for double-quoted strings, and with refusals for functions and tables
 * off the lists. A last test checks those lists against the linked SQLite library.
 */
#include "db/members/member_db_list.h"
#include "db/member_query_answer.h"
#include "db/members/member_db_query.h"
#include "db/members/sqlite_member_functions.h"
#include "db_project.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

namespace velmora {
namespace {

using testing::DbProject;
using testing::db_conn;

// A SQLite file shared with the members as "read", with a little of everything an owner keeps:
// related tables, a view, full-text tables of both kinds.
class SqliteMemberReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto conn = db_conn("app", "sqlite");
        conn.path = "app.db";
        // Shares the connection with members in "read" mode, which is what member_query_answer
        // checks texts against.
        conn.ai = "read";
        m_project = std::make_unique<DbProject>(std::vector<DbConn> { conn });
        sqlite3* raw = nullptr;
        // The owner's handle opens the same file in the project folder directly, so owner
        // statements skip every member check.
        ASSERT_EQ(sqlite3_open((m_project->folder() / "app.db").c_str(), &raw), SQLITE_OK);
        m_owner.reset(raw);
        // The views logged and loader call functions members may not call, and the refusal test
        // reaches them through these views. The fts5 and fts4 tables serve both the full-text
        // reads and the refusals.
        owner(R"(
            CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, joined TEXT);
            CREATE TABLE orders(id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id), amount REAL, note TEXT);
            INSERT INTO customers VALUES (1, 'Ann', '2024-01-31'), (2, 'บุญ', '2023-12-01'), (3, 'Cy', NULL);
            INSERT INTO orders VALUES (1, 1, 10.5, 'first'), (2, 1, 4, NULL), (3, 2, 99.25, '{"tags":["a","b"]}'), (4, 2, 1, 'x');
            CREATE VIEW big_orders AS SELECT id, amount FROM orders WHERE amount > 5;
            CREATE VIEW logged AS SELECT sqlite_log(1, 'from a view');
            CREATE VIEW loader AS SELECT load_extension('libm.so.6', 'cos');
            CREATE VIRTUAL TABLE docs USING fts5(title, body);
            INSERT INTO docs VALUES ('Fox', 'the quick brown fox'), ('Dog', 'a lazy dog sleeps'), ('Both', 'quick dog, quick fox');
            CREATE VIRTUAL TABLE notes USING fts4(body);
            INSERT INTO notes(docid, body) VALUES (7, 'red fox jumps'), (8, 'blue bird');
        )");
    }

    void owner(char const* text)
    {
        char* error = nullptr;
        // sqlite3_exec runs every statement in the text in turn, and its error message is shown
        // when one fails.
        ASSERT_EQ(sqlite3_exec(m_owner.get(), text, nullptr, nullptr, &error), SQLITE_OK) << error;
    }

    Result<std::string> member(std::string const& text)
    {
        // Every member query uses the same project id "p1", member id "m1" and connection "app".
        return testing::member_query_answer(m_project->databases(), "p1", "m1", "app", text);
    }

    std::unique_ptr<DbProject> m_project;
    std::unique_ptr<sqlite3, SqliteCloser> m_owner;
};

// Reads a member makes every day answer exactly as the owner's own read of the file: the same
// columns by the same names, the same rows.
TEST_F(SqliteMemberReads, OrdinaryReadsAnswerAsTheOwnersDo)
{
    std::vector<std::string> const texts {
        "SELECT c.name, o.amount, o.note FROM customers c JOIN orders o ON o.customer_id = c.id ORDER BY o.id",
        "SELECT c.name, count(o.id) FROM customers c LEFT JOIN orders o ON o.customer_id = c.id GROUP BY c.id ORDER BY c.id",
        "SELECT customer_id, COUNT(*), sum(amount), avg(amount), min(amount), max(amount), total(amount), "
        "group_concat(id, ';') FROM orders GROUP BY customer_id HAVING count(*) > 1 ORDER BY 1",
        "SELECT id, row_number() OVER w, rank() OVER w, dense_rank() OVER w, sum(amount) OVER w, lag(amount) OVER w, "
        "lead(amount, 1, 0) OVER w, first_value(amount) OVER w, ntile(2) OVER w, percent_rank() OVER w, cume_dist() OVER w "
        "FROM orders WINDOW w AS (PARTITION BY customer_id ORDER BY id) ORDER BY id",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT group_concat(i), count(*) FROM n",
        "WITH spent AS (SELECT customer_id, sum(amount) AS total FROM orders GROUP BY customer_id) "
        "SELECT name, total FROM customers JOIN spent ON spent.customer_id = customers.id ORDER BY total DESC",
        "SELECT json_object('name', name, 'ids', json_array(orders.id, orders.id * 2)), json_extract(note, '$.tags[1]'), note -> '$.tags', "
        "note ->> '$.tags[0]', json_valid(note), json_type(note) FROM orders JOIN customers ON customers.id = 2 WHERE orders.id = 3",
        "SELECT json_group_array(name), json_group_object(name, id) FROM customers",
        "SELECT key, value, type FROM json_each('{\"x\": 1, \"y\": [2, 3]}') ORDER BY key",
        "SELECT fullkey, atom FROM json_tree('{\"a\": {\"b\": [true, null]}}') ORDER BY id",
        "SELECT date(joined, '+1 month'), datetime(0, 'unixepoch'), time('12:00:00', '+90 minutes'), julianday('2000-01-01'), "
        "strftime('%Y-%W', joined), unixepoch('2024-01-01 00:00:00') FROM customers ORDER BY id",
        "SELECT upper(name), lower('ÀB'), length(name), substr(name, 2), replace(name, 'n', 'N'), instr(name, 'n'), "
        "printf('%05.1f|%s', amount, name), format('%d%%', 5), trim('  x  '), hex(name), quote(note), unicode(name), char(3585), "
        "coalesce(note, 'none'), iif(amount > 5, 'big', 'small'), nullif(amount, 4), typeof(amount), CAST(amount AS INTEGER), "
        "round(amount, 1), abs(-amount), sqrt(amount), pow(2, 3), amount % 3, name LIKE 'A%', name GLOB '?nn' "
        "FROM orders JOIN customers ON customers.id = orders.customer_id ORDER BY orders.id",
        "SELECT id FROM big_orders WHERE id IN (SELECT id FROM orders WHERE note IS NOT NULL) "
        "UNION SELECT 100 ORDER BY 1 LIMIT 3 OFFSET 1",
        "SELECT name, CASE WHEN EXISTS (SELECT 1 FROM orders WHERE customer_id = customers.id) THEN 'buys' ELSE 'idle' END "
        "FROM customers ORDER BY name COLLATE NOCASE",
        "SELECT type, name, tbl_name FROM sqlite_schema WHERE name NOT LIKE 'docs_%' AND name NOT LIKE 'notes_%' ORDER BY name",
        "SELECT name, type, pk FROM pragma_table_info('orders')",
        "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('orders')",
        "SELECT title, highlight(docs, 1, '[', ']'), snippet(docs, 1, '<', '>', '…', 3), bm25(docs) < 0 "
        "FROM docs WHERE docs MATCH 'quick' ORDER BY rank",
        "SELECT docid, snippet(notes), offsets(notes), length(matchinfo(notes)) FROM notes WHERE notes MATCH 'fox'",
        "SELECT name, count(*) > 0 FROM dbstat WHERE name = 'orders' GROUP BY name",
        "SELECT sqlite_version() = sqlite_version(), typeof(random()), length(randomblob(4)), length(zeroblob(3))",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        // The owner's answer is the reference. Only columns and rows are compared, so other fields
        // of the two answers may differ.
        auto owners = testing::expect_ok(m_project->run("app", text));
        auto members = member(text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        auto answer = Json::parse(*members);
        EXPECT_EQ(answer["columns"], owners["columns"]) << *members;
        EXPECT_EQ(answer["rows"], owners["rows"]) << *members;
    }
}

// The checks of the file report as SQLite's shell reports them, under the column names SQLite
// gives: the faults found (an index that no longer matches its table, a reference to a missing
// row), as many as asked for, of the whole file or of one table.
TEST_F(SqliteMemberReads, ChecksOfTheFileReportAsSqlitesShellDoes)
{
    // Order 5 points at customer 9, who does not exist. The index is built on note, and then its
    // schema text is rewritten to say amount, so each of the five order rows is reported missing
    // from it.
    owner(R"(
        INSERT INTO orders VALUES (5, 9, 2, NULL);
        CREATE INDEX orders_note ON orders(note);
        PRAGMA writable_schema = ON;
        UPDATE sqlite_schema SET sql = 'CREATE INDEX orders_note ON orders(amount)' WHERE name = 'orders_note';
    )");
    // Builds the expected fault rows, numbered from 1; faults(2) gives rows 1 and 2.
    auto faults = [](int count) {
        Json rows = Json::array();
        for (int row = 1; row <= count; ++row)
            rows.push_back(Json::array({ "row " + std::to_string(row) + " missing from index orders_note" }));
        return rows;
    };
    std::string const key_columns = R"(["table","rowid","parent","fkid"])";
    std::string const missing_customer = R"([["orders",5,"customers",0]])";
    struct Case {
        std::string text;
        std::string columns;
        Json rows;
    };
    std::vector<Case> const cases {
        { "PRAGMA integrity_check", R"(["integrity_check"])", faults(5) },
        { "PRAGMA integrity_check(2)", R"(["integrity_check"])", faults(2) },
        { "PRAGMA main.integrity_check(orders)", R"(["integrity_check"])", faults(5) },
        { "PRAGMA integrity_check(customers)", R"(["integrity_check"])", Json::parse(R"([["ok"]])") },
        { "PRAGMA Quick_Check", R"(["quick_check"])", Json::parse(R"([["ok"]])") },
        { "PRAGMA quick_check(orders)", R"(["quick_check"])", Json::parse(R"([["ok"]])") },
        { "PRAGMA foreign_key_check", key_columns, Json::parse(missing_customer) },
        { "PRAGMA foreign_key_check(orders)", key_columns, Json::parse(missing_customer) },
        { "PRAGMA foreign_key_check(customers)", key_columns, Json::array() },
        { "SELECT * FROM pragma_foreign_key_check('orders')", key_columns, Json::parse(missing_customer) },
        { "SELECT count(*) FROM pragma_integrity_check(3)", R"json(["count(*)"])json", Json::parse("[[3]]") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto members = member(c.text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        auto answer = Json::parse(*members);
        EXPECT_EQ(answer["columns"], Json::parse(c.columns)) << *members;
        EXPECT_EQ(answer["rows"], c.rows) << *members;
    }
}

// A view the owner wrote with a string in double quotes, as older SQLite code writes it, reads
// as SQLite's shell reads it, in the member's listing too; so does the member's own text, where
// a string is harmless.
TEST_F(SqliteMemberReads, StringsInDoubleQuotesReadAsSqlitesShellReadsThem)
{
    // SQLite reads "first" here as a string, since no column has that name, so the view selects
    // order 1.
    owner(R"(CREATE VIEW firsts AS SELECT id, amount FROM orders WHERE note = "first")");
    struct Case {
        std::string text;
        std::string answer;
    };
    // An unmatched double-quoted name becomes a string value, while the column keeps the quoted
    // text as its name, e.g. "nocol" with the quotes.
    std::vector<Case> const cases {
        { "SELECT * FROM firsts", R"({"columns":["id","amount"],"rows":[[1,10.5]]})" },
        { "SELECT \"first\" AS word, count(*) FROM firsts", R"json({"columns":["word","count(*)"],"rows":[["first",1]]})json" },
        { "SELECT \"nocol\" FROM firsts", R"({"columns":["\"nocol\""],"rows":[["nocol"]]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto members = member(c.text);
        ASSERT_TRUE(members.ok()) << members.error().message;
        auto answer = Json::parse(*members);
        auto expected = Json::parse(c.answer);
        EXPECT_EQ(answer["columns"], expected["columns"]) << *members;
        EXPECT_EQ(answer["rows"], expected["rows"]) << *members;
    }
    auto listing = member_db_list(m_project->databases(), "p1");
    // The listing must show the view with column types taken from orders, so reading the view for
    // the listing must not fail on its double-quoted string.
    EXPECT_NE(listing.find("\nfirsts(id INTEGER, amount REAL)\n"), std::string::npos) << listing;
}

// A function off the list, however it is reached (spelled in capitals, inside an aggregate,
// through the owner's view), and a built-in table that reads no file data are refused by
// name; the file is as it was.
TEST_F(SqliteMemberReads, FunctionsAndTablesOffTheListsAreRefusedByName)
{
    struct Case {
        std::string text;
        std::string refusal_start;
    };
    std::string const function = "ฟังก์ชัน ";
    std::string const not_listed = " ไม่อยู่ในรายการฟังก์ชันในตัวของ SQLite ที่สมาชิกเรียกได้";
    // Capital letters and calls wrapped in hex or sum still give the lower-case name. Through the
    // view loader, the refusal comes from SQLite itself. Both spellings of sqlite_stmt get the
    // same message.
    std::vector<Case> const cases {
        { "SELECT fts3_tokenizer('simple')", function + "fts3_tokenizer" + not_listed },
        { "SELECT hex(FTS3_Tokenizer('porter'))", function + "fts3_tokenizer" + not_listed },
        // The words' check knows this name in a text, and SQLite keeps it out of views.
        { "SELECT \"load_extension\"('libm.so.6', 'cos')", "ฐานข้อมูลนี้เปิดให้อ่านอย่างเดียว" },
        { "SELECT * FROM loader", "unsafe use of load_extension()" },
        { "SELECT sum(length(sqlite_log(1, name))) FROM customers", function + "sqlite_log" + not_listed },
        { "SELECT * FROM logged", function + "sqlite_log" + not_listed },
        { "SELECT optimize(notes) FROM notes LIMIT 1", function + "optimize" + not_listed },
        { "SELECT fts5(NULL)", function + "fts5" + not_listed },
        { "SELECT count(*) FROM sqlite_stmt", "ตาราง sqlite_stmt เป็นตารางในตัวของ SQLite ที่ไม่ได้อ่านจากข้อมูลในไฟล์" },
        { "SELECT sql FROM SQLITE_STMT", "ตาราง sqlite_stmt เป็นตารางในตัวของ SQLite ที่ไม่ได้อ่านจากข้อมูลในไฟล์" },
        { "SELECT token FROM fts3tokenize WHERE input = 'a b'", "ตาราง fts3tokenize เป็นตารางในตัวของ SQLite" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = member(c.text);
        ASSERT_FALSE(result.ok()) << *result;
        EXPECT_TRUE(result.error().message.starts_with(c.refusal_start)) << result.error().message;
    }
    // After all the refusals, the owner still counts the two rows notes was given.
    auto count = testing::expect_ok(m_project->run("app", "SELECT count(*) FROM notes"));
    EXPECT_EQ(count["rows"], Json::parse("[[2]]"));
}

// The lists name only what the library this program runs on has, and never what SQLite itself
// keeps out of schemas (direct-only: extension loading, the full-text tokenizer's addresses).
TEST(SqliteMemberLists, NameOnlyWhatTheLibraryHasAndNothingDirectOnly)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> database(raw);
    auto column_set = [&](char const* text, int flags_below) {
        std::set<std::string, std::less<>> names;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, text, -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (flags_below < 0 || (sqlite3_column_int(statement, 5) & flags_below) == 0)
                names.emplace(reinterpret_cast<char const*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return names;
    };
    auto functions = column_set("PRAGMA function_list", -1);
    // Only functions without the SQLITE_DIRECTONLY flag.
    auto not_direct_only = column_set("PRAGMA function_list", SQLITE_DIRECTONLY);
    auto modules = column_set("PRAGMA module_list", -1);
    // The library does have both functions, so their absence from the member list is a choice of
    // the list, not of the build.
    EXPECT_TRUE(functions.contains("fts3_tokenizer") && functions.contains("load_extension"));
    EXPECT_FALSE(is_member_sqlite_function("fts3_tokenizer") || is_member_sqlite_function("load_extension"));
    // Every listed function must exist in this library and be usable from a schema.
    for (auto name : member_sqlite_functions()) {
        EXPECT_TRUE(not_direct_only.contains(name)) << name;
        EXPECT_TRUE(is_member_sqlite_function(name)) << name;
    }
    // Every listed table must be a module the library knows.
    for (auto name : member_sqlite_tables())
        EXPECT_TRUE(modules.contains(name)) << name;
}

} // namespace
} // namespace velmora
