#include "db/find_db_connection.h"
#include "db/table_columns.h"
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

TEST_P(SqlTable, CatalogueLookUpsTakeTheTableNameAsAValue)
{
    // Names that would end a pasted literal, with and without a backslash before the quote.
    std::string real = "x\\' OR 1=1 -- y";
    exec("CREATE TABLE " + ident(real) + " (only_column INT)");
    exec("CREATE TABLE other (a INT, b INT)");

    auto target = find_db_connection(*m_app->core().state(), "p1", "db");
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

} // namespace
} // namespace velmora
