#include "bridge/app_state_db_host.h"
#include "db/find_db_connection.h"
#include "db/sql/table_columns.h"
#include "own_client.h"
#include "owner_app.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace velmora {
namespace {

using testing::OwnerApp;
using testing::table_args;

// The connection "db", named "app", to the SQLite file app.db in the project folder.
DbConn app_db()
{
    DbConn conn;
    conn.id = "db";
    conn.name = "app";
    conn.kind = "sqlite";
    conn.path = "app.db";
    return conn;
}

bool create_empty_sqlite(std::filesystem::path const& file)
{
    sqlite3* raw = nullptr;
    bool opened = sqlite3_open(file.c_str(), &raw) == SQLITE_OK;
    sqlite3_close(raw);
    return opened;
}

// The three SQL engines behind the same page commands. Each test gets a database of its own:
// a SQLite file, a MariaDB database or a PostgreSQL database made for it and dropped after.
class SqlTable : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        m_kind = GetParam();
        if (m_kind == "sqlite") {
            m_app = std::make_unique<OwnerApp>(std::vector<DbConn> { app_db() });
            ASSERT_TRUE(create_empty_sqlite(m_app->folder() / "app.db"));
        } else {
            std::string port, user, password;
            bool mysql = m_kind == "mysql";
            char const* port_variable = mysql ? "VELMORA_TEST_MARIADB_PORT" : "VELMORA_TEST_PG_PORT";
            char const* user_variable = mysql ? "VELMORA_TEST_MARIADB_USER" : "VELMORA_TEST_PG_USER";
            char const* password_variable = mysql ? "VELMORA_TEST_MARIADB_PASSWORD" : "VELMORA_TEST_PG_PASSWORD";
            VELMORA_NEED_TEST_SERVER(port, port_variable);
            VELMORA_NEED_TEST_SERVER(user, user_variable);
            VELMORA_NEED_TEST_SERVER(password, password_variable);
            m_database = testing::unique_name("owner");
            DbConn admin = testing::server_conn("admin", m_kind, static_cast<uint16_t>(std::stoi(port)), mysql ? "" : "postgres", user);
            DbConn conn = admin;
            conn.id = "db";
            conn.name = "app";
            conn.database = m_database;
            m_app = std::make_unique<OwnerApp>(std::vector<DbConn> { admin, conn },
                std::vector<std::pair<std::string, std::string>> { { "admin", password }, { "db", password } });
            m_app->exec("admin", "CREATE DATABASE " + m_database);
            m_port = static_cast<uint16_t>(std::stoi(port));
            m_user = user;
            m_password = password;
        }
    }

    void TearDown() override
    {
        if (m_app && !m_database.empty())
            (void)m_app->call("db_exec", "admin", { { "text", "DROP DATABASE IF EXISTS " + m_database } });
    }

    // An identifier as the engine's own SQL writes it, for setting tables up.
    std::string ident(std::string const& name) const
    {
        char quote = m_kind == "mysql" ? '`' : '"';
        std::string out(1, quote);
        for (char c : name) {
            out += c;
            if (c == quote)
                out += quote;
        }
        return out + quote;
    }

    Json exec(std::string const& text) { return m_app->exec("db", text); }

    // A query through the engine's own client library, never through our code.
    testing::TextRows own(std::string const& sql)
    {
        if (m_kind == "sqlite")
            return testing::sqlite_rows(m_app->folder() / "app.db", sql);
        if (m_kind == "postgres")
            return testing::postgres_rows(m_port, m_user, m_password, m_database, sql);
        return testing::mariadb_rows(m_port, m_user, m_password, m_database, sql);
    }
    Json page(Json args) { return m_app->ok("db_table", "db", std::move(args)); }
    Json rows(std::string const& sql) { return exec(sql)["rows"]; }

    // The five rows every test starts from.
    void make_items()
    {
        exec("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(20), qty INT)");
        exec("INSERT INTO items VALUES (1, 'apple', 3), (2, 'pear', 5), (3, 'plum', 1), (4, 'fig', NULL), (5, 'kiwi', 2)");
    }

    // Rows as JSON arrays (a braced list of pairs would read as an object).
    static Json grid(std::vector<std::vector<Json>> rows)
    {
        Json out = Json::array();
        for (auto& row : rows)
            out.push_back(Json(std::move(row)));
        return out;
    }

    // Cells read back as text, whatever the engine's own type for them.
    static Json texts(Json rows)
    {
        for (auto& row : rows)
            for (auto& cell : row)
                if (!cell.is_null() && !cell.is_string())
                    cell = cell.dump();
        return rows;
    }

    std::string m_kind;
    std::string m_database;
    uint16_t m_port { 0 };
    std::string m_user;
    std::string m_password;
    std::unique_ptr<OwnerApp> m_app;
};

TEST_P(SqlTable, PagesAreFilteredSortedAndCountedAsAsked)
{
    make_items();
    struct Case {
        char const* name;
        Json args;
        std::vector<int> ids;
        Json total;
        uint64_t limit;
    };
    Case const cases[] = {
        { "everything, by key", table_args("items", 0, 100, "id"), { 1, 2, 3, 4, 5 }, 5, 100 },
        { "second page of two", table_args("items", 2, 2, "id"), { 3, 4 }, 5, 2 },
        { "limit 0 reads as 1", table_args("items", 0, 0, "id"), { 1 }, 5, 1 },
        { "limit past the cap", table_args("items", 0, 10000, "id"), { 1, 2, 3, 4, 5 }, 5, 500 },
        { "offset past the end", table_args("items", 9, 10, "id"), {}, 5, 10 },
        { "descending by name", table_args("items", 0, 10, "name", true), { 3, 2, 5, 4, 1 }, 5, 10 },
        { "filter in page and count", table_args("items", 0, 10, "id", false, "  qty > 1 "), { 1, 2, 5 }, 3, 10 },
        { "blank filter", table_args("items", 0, 10, "id", false, "   "), { 1, 2, 3, 4, 5 }, 5, 10 },
        // A comment at the end of the filter leaves the order and the limit standing.
        { "filter ending in a comment", table_args("items", 0, 2, "id", true, "qty > 1 -- the big ones"), { 5, 2 }, 3, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Json answer = page(c.args);
        std::vector<int> ids;
        for (auto const& row : texts(answer["rows"]))
            ids.push_back(std::stoi(row[0].get<std::string>()));
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(answer["total"], c.total);
        EXPECT_EQ(answer["limit"], c.limit);
        EXPECT_EQ(answer["offset"], c.args["offset"]);
        EXPECT_EQ(answer["editable"], true);
    }
    // The page object's keys, in their order.
    std::vector<std::string> keys;
    Json whole = page(table_args("items"));
    for (auto const& [key, value] : whole.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "columns", "rows", "total", "editable", "offset", "limit" }));
}

TEST_P(SqlTable, APageWithTheTotalItHoldsIsNotCountedAgain)
{
    make_items();
    auto with_total = [](Json args, Json total) {
        args["total"] = std::move(total);
        return args;
    };
    // A held total that no count would give proves that no count ran; the rows are still read.
    Json paged = page(with_total(table_args("items", 2, 2, "id", false, "qty > 1"), 7));
    EXPECT_EQ(paged["total"], 7);
    EXPECT_EQ(texts(paged["rows"]), grid({ { "5", "kiwi", "2" } }));
    // Null is no total held: the rows are counted.
    EXPECT_EQ(page(with_total(table_args("items", 0, 2, "id", false, "qty > 1"), nullptr))["total"], 3);

    // After a write through the view the page asks without a total and sees the change.
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "items" }, { "key", { { "id", 2 } } } }), 1);
    EXPECT_EQ(page(table_args("items", 0, 2, "id", false, "qty > 1"))["total"], 2);
    EXPECT_EQ(m_app->fails("db_table", "db", with_total(table_args("items"), -1)).empty(), false);
}

TEST_P(SqlTable, ColumnsCarryTheirTypesAndKeys)
{
    exec("CREATE TABLE pairs (a INT, b INT, note VARCHAR(10), PRIMARY KEY (a, b))");
    Json columns = page(table_args("pairs"))["columns"];
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0]["name"], "a");
    EXPECT_EQ(columns[0]["pk"], true);
    EXPECT_EQ(columns[1]["pk"], true);
    EXPECT_EQ(columns[2]["pk"], false);
    EXPECT_FALSE(columns[2].contains("hidden"));
    std::string note_type = columns[2]["type"].get<std::string>();
    EXPECT_NE(note_type.find(m_kind == "postgres" ? "character varying(10)" : m_kind == "mysql" ? "varchar(10)" : "VARCHAR(10)"),
        std::string::npos) << note_type;

    // A key of two columns names its row by both, in the key's order.
    exec("INSERT INTO pairs VALUES (1, 1, 'x'), (1, 2, 'y')");
    EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", "pairs" }, { "key", { { "b", 2 }, { "a", 1 } } }, { "column", "note" }, { "value", "z" } }), 1);
    EXPECT_EQ(rows("SELECT note FROM pairs ORDER BY b"), grid({ { "x" }, { "z" } }));
}

TEST_P(SqlTable, ACellEditMustMeetExactlyOneRowAndKeepsWhatItChanged)
{
    make_items();
    exec("INSERT INTO items VALUES (6, 'pear', 7)");
    auto update = [&](Json key, Json value) {
        return m_app->call("db_update_cell", "db", { { "table", "items" }, { "key", std::move(key) }, { "column", "qty" }, { "value", std::move(value) } });
    };

    auto one = update({ { "id", 2 } }, 42);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.value, 1);
    // Writing the value a cell already holds still meets its one row.
    auto same = update({ { "id", 2 } }, "42");
    EXPECT_TRUE(same.ok) << same.error;
    EXPECT_EQ(update({ { "id", 3 } }, nullptr).value, 1);

    auto none = update({ { "id", 99 } }, 1);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "แก้ได้ 0 แถว (คาดว่า 1) — ข้อมูลอาจเปลี่ยนไปแล้ว ลองโหลดใหม่");
    auto two = update({ { "name", "pear" } }, 9);
    EXPECT_EQ(two.error, "แก้ได้ 2 แถว (คาดว่า 1) — ข้อมูลอาจเปลี่ยนไปแล้ว ลองโหลดใหม่");

    EXPECT_EQ(texts(rows("SELECT id, qty FROM items ORDER BY id")),
        grid({ { "1", "3" }, { "2", "9" }, { "3", nullptr }, { "4", nullptr }, { "5", "2" }, { "6", "9" } }));
}

TEST_P(SqlTable, ARowDeleteAnswersHowManyRowsWent)
{
    make_items();
    exec("INSERT INTO items VALUES (6, 'pear', 7)");
    auto remove = [&](Json key) { return m_app->ok("db_delete_row", "db", { { "table", "items" }, { "key", std::move(key) } }); };
    EXPECT_EQ(remove({ { "id", 1 } }), 1);
    EXPECT_EQ(remove({ { "id", 1 } }), 0);
    EXPECT_EQ(remove({ { "name", "pear" } }), 2);
    EXPECT_EQ(remove({ { "qty", nullptr } }), 1); // IS NULL, not "= NULL"
    EXPECT_EQ(texts(rows("SELECT id FROM items ORDER BY id")), grid({ { "3" }, { "5" } }));
}

TEST_P(SqlTable, ARowKeyOfTheWrongShapeChangesNothing)
{
    make_items();
    struct Case {
        char const* name;
        Json key;
        std::string failure; // empty: the engine's own error
    };
    Case const cases[] = {
        { "key as a list", Json::array({ 1 }), "key ไม่ถูกต้อง" },
        { "key as text", "1", "key ไม่ถูกต้อง" },
        { "empty key", Json::object(), "ตารางนี้ไม่มี primary key จึงแก้ทีละแถวไม่ได้ ใช้หน้าคำสั่ง SQL แทน" },
        // A key column that no longer exists is an error, never a comparison that meets every row.
        { "missing key column", { { "gone", "gone" } }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::string command : { "db_update_cell", "db_delete_row" }) {
            auto error = m_app->fails(command, "db", { { "table", "items" }, { "key", c.key }, { "column", "name" }, { "value", "x" } });
            if (c.failure.empty())
                EXPECT_NE(error.find("gone"), std::string::npos) << error;
            else
                EXPECT_EQ(error, c.failure);
        }
    }
    EXPECT_EQ(rows("SELECT name FROM items ORDER BY id"), grid({ { "apple" }, { "pear" }, { "plum" }, { "fig" }, { "kiwi" } }));
}

TEST_P(SqlTable, NamesWithQuotesAndQuestionMarksStayNames)
{
    // A quote of each kind and a "?" (never a placeholder) in the table and column names.
    std::string table = "we\"ir`d?";
    std::string column = "co\"l`?";
    exec("CREATE TABLE " + ident(table) + " (id INT PRIMARY KEY, " + ident(column) + " VARCHAR(20))");
    exec("INSERT INTO " + ident(table) + " VALUES (1, 'a'), (2, 'b')");

    Json answer = page(table_args(table, 0, 10, column, true));
    EXPECT_EQ(answer["columns"][1]["name"], column);
    EXPECT_EQ(texts(answer["rows"]), grid({ { "2", "b" }, { "1", "a" } }));
    EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", table }, { "key", { { "id", 1 } } }, { "column", column }, { "value", "it's \\ ?" } }), 1);
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", table }, { "key", { { column, "b" } } } }), 1);
    EXPECT_EQ(texts(rows("SELECT * FROM " + ident(table))), grid({ { "1", "it's \\ ?" } }));
}

TEST_P(SqlTable, ADottedNameIsASchemaOnlyOnPostgres)
{
    if (m_kind == "postgres") {
        exec("CREATE SCHEMA sales; CREATE TABLE sales.orders (id INT PRIMARY KEY, item TEXT); INSERT INTO sales.orders VALUES (7, 'tea')");
        exec("CREATE TABLE \"sales.orders\" (other INT)");
    } else {
        exec("CREATE TABLE " + ident("sales.orders") + " (id INT PRIMARY KEY, item VARCHAR(10))");
        exec("INSERT INTO " + ident("sales.orders") + " VALUES (7, 'tea')");
    }
    Json answer = page(table_args("sales.orders"));
    EXPECT_EQ(answer["columns"][0]["name"], "id");
    EXPECT_EQ(texts(answer["rows"]), grid({ { "7", "tea" } }));
    EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", "sales.orders" }, { "key", { { "id", "7" } } }, { "column", "item" }, { "value", "coffee" } }), 1);
}

TEST_P(SqlTable, ATableWithoutKeyIsEditableOnlyThroughSqlitesRowId)
{
    exec("CREATE TABLE loose (name VARCHAR(10), qty INT)");
    exec("INSERT INTO loose VALUES ('a', 1), ('b', 2), ('c', 3)");
    exec("CREATE VIEW loose_view AS SELECT name FROM loose");

    Json view = page(table_args("loose_view"));
    EXPECT_EQ(view["editable"], false);
    EXPECT_EQ(view["columns"].size(), 1u);
    EXPECT_EQ(view["rows"].size(), 3u);

    if (m_kind != "sqlite") {
        Json answer = page(table_args("loose", 0, 10, "name", true));
        EXPECT_EQ(answer["editable"], false);
        EXPECT_EQ(answer["columns"].size(), 2u);
        return;
    }
    Json answer = page(table_args("loose", 0, 10, "__rowid__", true));
    EXPECT_EQ(answer["editable"], true);
    EXPECT_EQ(answer["columns"][0], Json({ { "name", "__rowid__" }, { "type", "rowid" }, { "pk", true }, { "hidden", true } }));
    EXPECT_EQ(answer["rows"], grid({ { 3, "c", 3 }, { 2, "b", 2 }, { 1, "a", 1 } }));
    EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", "loose" }, { "key", { { "__rowid__", 2 } } }, { "column", "qty" }, { "value", 20 } }), 1);
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "loose" }, { "key", { { "__rowid__", 1 } } } }), 1);
    EXPECT_EQ(rows("SELECT rowid, qty FROM loose"), grid({ { 2, 20 }, { 3, 3 } }));
}

// A keyed table does not show its row id, yet the row id's name still means the row id there,
// when sorting and in a row key. The key order is the reverse of the insertion order, so a
// sort or an edit that fell back to the key would show.
TEST_P(SqlTable, TheRowIdNamesTheRowIdOnAKeyedSqliteTableToo)
{
    if (m_kind != "sqlite")
        GTEST_SKIP() << "only SQLite has a row id";
    exec("CREATE TABLE keyed (code TEXT PRIMARY KEY, qty INT)");
    exec("INSERT INTO keyed VALUES ('c', 1), ('b', 2), ('a', 3)");

    Json ascending = page(table_args("keyed", 0, 10, "__rowid__"));
    EXPECT_EQ(ascending["columns"].size(), 2u);
    EXPECT_EQ(ascending["rows"], grid({ { "c", 1 }, { "b", 2 }, { "a", 3 } }));
    Json descending = page(table_args("keyed", 0, 10, "__rowid__", true));
    EXPECT_EQ(descending["rows"], grid({ { "a", 3 }, { "b", 2 }, { "c", 1 } }));

    EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", "keyed" }, { "key", { { "__rowid__", 1 } } }, { "column", "qty" }, { "value", 10 } }), 1);
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "keyed" }, { "key", { { "__rowid__", 3 } } } }), 1);
    EXPECT_EQ(own("SELECT rowid, code, qty FROM keyed ORDER BY rowid"), (testing::TextRows { { "1", "c", "10" }, { "2", "b", "2" } }));
}

// Keys and values past what a double holds, as the data view sends them back: a cell's number
// as its digits in a text (the page's exact reader keeps them; the statement gets the same text
// a JSON number would give).
TEST_P(SqlTable, ValuesAtTheEdgesGoThroughAnEditUnchanged)
{
    struct Edge {
        char const* column;
        char const* value; // as the page sends it
        char const* stored; // as the engine's own client reads it back
    };
    std::vector<Edge> edges;
    if (m_kind == "sqlite") {
        exec("CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER, r REAL)");
        edges = { { "n", "9007199254740993", "9007199254740993" }, { "n", "-9223372036854775808", "-9223372036854775808" },
            { "n", "9223372036854775807", "9223372036854775807" }, { "r", "1.0", "1.0" }, { "r", "0.1", "0.1" } };
    } else if (m_kind == "postgres") {
        exec("CREATE TABLE big (id BIGINT PRIMARY KEY, n NUMERIC, r DOUBLE PRECISION)");
        edges = { { "n", "18446744073709551615", "18446744073709551615" },
            { "n", "123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789" },
            { "n", "-9223372036854775808", "-9223372036854775808" }, { "r", "1.0", "1" }, { "r", "NaN", "NaN" },
            { "r", "Infinity", "Infinity" }, { "r", "-Infinity", "-Infinity" } };
    } else {
        exec("CREATE TABLE big (id BIGINT PRIMARY KEY, n DECIMAL(65,0), r DOUBLE, u BIGINT UNSIGNED)");
        edges = { { "n", "123456789012345678901234567890", "123456789012345678901234567890" },
            { "n", "-9223372036854775808", "-9223372036854775808" }, { "u", "18446744073709551615", "18446744073709551615" },
            { "r", "1.0", "1" } };
    }
    exec("INSERT INTO big (id, n, r) VALUES (9007199254740992, 1, 0.5), (9007199254740993, 2, 0.5), (-9223372036854775808, 3, 0.5)");

    // The page reads every key exactly: SQLite answers integers, the servers texts.
    Json answer = page(table_args("big", 0, 100, "id"));
    std::vector<std::string> ids;
    for (auto const& row : answer["rows"])
        ids.push_back(row[0].is_string() ? row[0].get<std::string>() : row[0].dump());
    EXPECT_EQ(ids, (std::vector<std::string> { "-9223372036854775808", "9007199254740992", "9007199254740993" }));

    for (auto const& edge : edges) {
        SCOPED_TRACE(std::string(edge.column) + " = " + edge.value);
        EXPECT_EQ(m_app->ok("db_update_cell", "db",
                      { { "table", "big" }, { "key", { { "id", "9007199254740993" } } }, { "column", edge.column }, { "value", edge.value } }),
            1);
        auto stored = own(std::string("SELECT ") + edge.column + " FROM big WHERE id = 9007199254740993");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0][0], std::optional<std::string>(edge.stored));
    }
    if (m_kind == "sqlite")
        EXPECT_EQ(own("SELECT typeof(r) FROM big WHERE id = 9007199254740993"), (testing::TextRows { { "real" } }));
    // Its neighbour one past 2^53 kept its values.
    EXPECT_EQ(own("SELECT n, r FROM big WHERE id = 9007199254740992"), (testing::TextRows { { "1", "0.5" } }));

    // Each key deletes its own row, as a text or as a JSON integer.
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "big" }, { "key", { { "id", "9007199254740993" } } } }), 1);
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "big" }, { "key", { { "id", int64_t(-9223372036854775807 - 1) } } } }), 1);
    EXPECT_EQ(own("SELECT id FROM big"), (testing::TextRows { { "9007199254740992" } }));
}

// A column named as the row id's stand-in is a column: the row id takes other names.
TEST_P(SqlTable, TheRowIdNeverTakesAColumnsPlace)
{
    if (m_kind != "sqlite")
        GTEST_SKIP() << "only SQLite shows its row id";
    // The issue's table: its key column bears the stand-in's name; rowids 1 and 2 hold keys 2 and 1.
    exec("CREATE TABLE w (\"__rowid__\" INT PRIMARY KEY, v TEXT)");
    exec("INSERT INTO w VALUES (2, 'two'), (1, 'one')");
    Json keyed = page(table_args("w", 0, 10, "__rowid__"));
    EXPECT_EQ(keyed["columns"][0], Json({ { "name", "__rowid__" }, { "type", "INT" }, { "pk", true } }));
    EXPECT_EQ(keyed["rows"], grid({ { 1, "one" }, { 2, "two" } }));
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "w" }, { "key", { { "__rowid__", 1 } } } }), 1);
    EXPECT_EQ(own("SELECT \"__rowid__\", v FROM w"), (testing::TextRows { { "2", "two" } }));

    // Without a key, and with a column called rowid too: the row id is _rowid_ under the name
    // __rowid_2__, and the columns stay columns.
    exec("CREATE TABLE loose (\"__rowid__\" INT, rowid TEXT, v TEXT)");
    exec("INSERT INTO loose VALUES (2, 'x', 'two'), (1, 'y', 'one')");
    Json answer = page(table_args("loose", 0, 10, "__rowid_2__", true));
    EXPECT_EQ(answer["editable"], true);
    EXPECT_EQ(answer["columns"][0], Json({ { "name", "__rowid_2__" }, { "type", "rowid" }, { "pk", true }, { "hidden", true } }));
    EXPECT_EQ(answer["rows"], grid({ { 2, 1, "y", "one" }, { 1, 2, "x", "two" } }));
    EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", "loose" }, { "key", { { "__rowid_2__", 1 } } }, { "column", "v" }, { "value", "TWO" } }), 1);
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "loose" }, { "key", { { "__rowid__", 1 } } } }), 1);
    EXPECT_EQ(own("SELECT _rowid_, \"__rowid__\", rowid, v FROM loose"), (testing::TextRows { { "1", "2", "x", "TWO" } }));

    // Columns that take every name of the row id leave the table to its own key, which it lacks.
    exec("CREATE TABLE taken (rowid INT, _ROWID_ INT, oid INT)");
    exec("INSERT INTO taken VALUES (5, 6, 7)");
    Json taken = page(table_args("taken"));
    EXPECT_EQ(taken["editable"], false);
    EXPECT_EQ(taken["rows"], grid({ { 5, 6, 7 } }));
}

// PostgreSQL names with dots: each table is listed, opened and edited as itself.
TEST_P(SqlTable, PostgresSchemaAndTableStayApart)
{
    if (m_kind != "postgres")
        GTEST_SKIP() << "only PostgreSQL has schemas here";
    exec("CREATE SCHEMA s; CREATE TABLE s.t (id INT PRIMARY KEY, v TEXT); INSERT INTO s.t VALUES (1, 'in s')");
    exec("CREATE TABLE public.\"s.t\" (id INT PRIMARY KEY, v TEXT); INSERT INTO public.\"s.t\" VALUES (1, 'public s.t')");
    exec("CREATE SCHEMA \"a.b\"; CREATE TABLE \"a.b\".c (id INT PRIMARY KEY, v TEXT); INSERT INTO \"a.b\".c VALUES (1, 'in a.b')");
    exec("CREATE SCHEMA \"q\"\"s\"; CREATE TABLE \"q\"\"s\".\"x.y\" (id INT PRIMARY KEY, v TEXT); INSERT INTO \"q\"\"s\".\"x.y\" VALUES (1, 'in q\"s')");

    Json listed = m_app->ok("db_objects", "db");
    std::vector<std::string> names;
    for (auto const& object : listed)
        names.push_back(object["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string> { "\"s.t\"", "\"a.b\".c", "\"q\"\"s\".\"x.y\"", "s.t" }));

    struct Table {
        std::string listed;
        std::string sql;
        std::string value;
    };
    Table const tables[] = {
        { "\"s.t\"", "public.\"s.t\"", "public s.t" },
        { "s.t", "s.t", "in s" },
        { "\"a.b\".c", "\"a.b\".c", "in a.b" },
        { "\"q\"\"s\".\"x.y\"", "\"q\"\"s\".\"x.y\"", "in q\"s" },
    };
    for (auto const& table : tables) {
        SCOPED_TRACE(table.listed);
        Json answer = page(table_args(table.listed));
        EXPECT_EQ(answer["rows"], grid({ { "1", table.value } }));
        EXPECT_EQ(m_app->ok("db_update_cell", "db", { { "table", table.listed }, { "key", { { "id", "1" } } }, { "column", "v" }, { "value", "edited " + table.value } }), 1);
    }
    for (auto const& table : tables)
        EXPECT_EQ(own("SELECT v FROM " + table.sql), (testing::TextRows { { "edited " + table.value } })) << table.sql;
    EXPECT_EQ(m_app->ok("db_delete_row", "db", { { "table", "\"a.b\".c" }, { "key", { { "id", "1" } } } }), 1);
    EXPECT_EQ(own("SELECT count(*) FROM \"a.b\".c"), (testing::TextRows { { "0" } }));
    EXPECT_EQ(own("SELECT count(*) FROM s.t"), (testing::TextRows { { "1" } }));
}

TEST_P(SqlTable, CatalogueLookUpsTakeTheTableNameAsAValue)
{
    // Names that would end a pasted literal, with and without a backslash before the quote.
    std::string real = "x\\' OR 1=1 -- y";
    exec("CREATE TABLE " + ident(real) + " (only_column INT)");
    exec("CREATE TABLE other (a INT, b INT)");

    AppStateDbHost databases(*m_app->core().state());
    auto target = find_db_connection(databases, "p1", "db");
    ASSERT_TRUE(target.ok()) << target.error().message;
    auto connection = open_sql_connection(*target, DbAccess::ReadOnly);
    ASSERT_TRUE(connection.ok()) << connection.error().message;
    for (auto const& [name, expected] : std::vector<std::pair<std::string, size_t>> {
             { real, 1 }, { "x' OR 1=1 -- y", 0 }, { "x\\' OR 1=1 -- z", 0 } }) {
        SCOPED_TRACE(name);
        auto columns = table_columns(*connection, name);
        ASSERT_TRUE(columns.ok()) << columns.error().message;
        ASSERT_EQ(columns->size(), expected);
        if (expected)
            EXPECT_EQ(columns->front().name, "only_column");
    }
}

TEST_P(SqlTable, TwoPagesAskedAtOnceAreBothAnswered)
{
    make_items();
    auto& app = m_app->core().app();
    Json args = table_args("items");
    args["team"] = "p1";
    args["conn"] = "db";
    auto first = app.send("db_table", args);
    auto second = app.send("db_table", args);
    EXPECT_EQ(app.wait_answer(first).value["total"], 5);
    EXPECT_EQ(app.wait_answer(second).value["total"], 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlTable, ::testing::Values("sqlite", "mysql", "postgres"),
    [](auto const& info) { return info.param; });

TEST(SqlTableConnection, AnEmptySqliteFileHasNoTablesAndNoSqlKindHasKeys)
{
    DbConn redis;
    redis.id = "cache";
    redis.kind = "redis";
    OwnerApp app({ app_db(), redis });
    ASSERT_TRUE(create_empty_sqlite(app.folder() / "app.db"));
    EXPECT_EQ(app.ok("db_test", "app"), "เชื่อมต่อได้ · 0 ตาราง");
    app.exec("db", "CREATE TABLE b (x INT)");
    app.exec("db", "CREATE VIEW a AS SELECT x FROM b");
    EXPECT_EQ(app.ok("db_test", "db"), "เชื่อมต่อได้ · 2 ตาราง");
    EXPECT_EQ(app.ok("db_objects", "db"), Json({ { { "name", "a" }, { "kind", "view" } }, { { "name", "b" }, { "kind", "table" } } }));
    EXPECT_EQ(app.fails("db_objects", "cache"), "ชนิดฐานข้อมูล redis ไม่รองรับในมุมมองตาราง");
    EXPECT_EQ(app.fails("db_table", "cache", table_args("t")), "ชนิดฐานข้อมูล redis ไม่รองรับในมุมมองตาราง");
    EXPECT_EQ(app.fails("db_table", "nope", table_args("t")), "ไม่พบการเชื่อมต่อฐานข้อมูล");
}

// A SQLite schema written with strings in double quotes, as older SQLite code writes them (a
// view's filter, a trigger's value): the owner's queries, table pages and edits read it as SQLite
// itself and its shell do, while a double-quoted name of their own still names a column, so an
// edit's key column that no longer exists fails instead of meeting every row.
TEST(SqliteSchemaStrings, ReadAsSqliteReadsThemWhileTheStatementsOwnNamesStayNames)
{
    OwnerApp app({ app_db() });
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((app.folder() / "app.db").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> owner(raw);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(raw, R"(
            CREATE TABLE orders(id INTEGER PRIMARY KEY, total REAL, status TEXT);
            INSERT INTO orders VALUES (1, 10.5, 'paid'), (2, 3, 'open'), (3, 7.25, 'paid');
            CREATE TABLE audit(order_id INTEGER, what TEXT);
            CREATE VIEW paid_orders AS SELECT id, total FROM orders WHERE status = "paid";
            CREATE TRIGGER orders_audit AFTER UPDATE ON orders BEGIN INSERT INTO audit VALUES (new.id, "changed"); END;
        )", nullptr, nullptr, &error),
        SQLITE_OK)
        << error;
    auto rows_of = [&](std::string const& text) { return app.exec("db", text)["rows"]; };

    Json answer = app.exec("db", "SELECT * FROM paid_orders");
    EXPECT_EQ(answer["columns"], Json({ "id", "total" }));
    EXPECT_EQ(answer["rows"], Json::parse("[[1, 10.5], [3, 7.25]]"));
    EXPECT_EQ(app.fails("db_exec", "db", { { "text", "SELECT \"paid\" FROM paid_orders" } }), "no such column: paid");
    EXPECT_EQ(app.fails("db_exec", "db", { { "text", "SELECT id FROM paid_orders WHERE \"gone\" = 'gone'" } }),
        "no such column: gone");

    Json page = app.ok("db_table", "db", table_args("paid_orders", 0, 100, "total", true));
    EXPECT_EQ(page["columns"][0]["name"], "id");
    EXPECT_EQ(page["columns"][1]["name"], "total");
    EXPECT_EQ(page["rows"], Json::parse("[[1, 10.5], [3, 7.25]]"));
    EXPECT_EQ(page["total"], 2);
    EXPECT_EQ(page["editable"], false);
    page = app.ok("db_table", "db", table_args("paid_orders", 0, 100, "id", false, "total < 10"));
    EXPECT_EQ(page["rows"], Json::parse("[[3, 7.25]]"));
    EXPECT_EQ(page["total"], 1);
    EXPECT_NE(app.fails("db_table", "db", table_args("paid_orders", 0, 100, "gone")).find("no such column: gone"),
        std::string::npos);

    // The edit fires the trigger, whose value SQLite reads as a string.
    EXPECT_EQ(app.ok("db_update_cell", "db",
                  { { "table", "orders" }, { "key", { { "id", 2 } } }, { "column", "status" }, { "value", "paid" } }),
        1);
    EXPECT_EQ(rows_of("SELECT * FROM audit"), Json::parse(R"([[2, "changed"]])"));
    EXPECT_EQ(rows_of("SELECT count(*) FROM paid_orders"), Json::parse("[[3]]"));

    for (std::string command : { "db_update_cell", "db_delete_row" }) {
        SCOPED_TRACE(command);
        auto failure = app.fails(command, "db",
            { { "table", "orders" }, { "key", { { "gone", "gone" } } }, { "column", "status" }, { "value", "void" } });
        EXPECT_NE(failure.find("no such column: gone"), std::string::npos) << failure;
    }
    EXPECT_EQ(rows_of("SELECT id, status FROM orders ORDER BY id"),
        Json::parse(R"([[1, "paid"], [2, "paid"], [3, "paid"]])"));
    EXPECT_EQ(rows_of("SELECT count(*) FROM audit"), Json::parse("[[1]]"));
}

} // namespace
} // namespace velmora
