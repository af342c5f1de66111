// The catalogue questions a member reader sends the desktop, read as the untrusted text they
// are, and the answers the desktop sends back, read by the reader.
#include "base/json.h"
#include "db/members/postgres_catalogue_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Eight parameters, the count the first listed statement takes: the too-few and too-many cases
// below move off it by one, by erasing index 7 or pushing a ninth.
std::vector<std::string> const parameters { "{\"public\".\"t\"}", "{}", "{x}", "[]", "u", "[]", "[]", "{}" };

TEST(PostgresCatalogueWire, AQuestionIsReadOnlyInItsShapeAndWithinItsBound)
{
    auto const& closure = postgres_catalogue_statements().front();
    auto line = postgres_catalogue_question_line(closure, parameters);
    ASSERT_TRUE(line.ends_with("\n"));
    // The newline is dropped before parsing, and the altered lines come back from dump without
    // one, so the reader must accept a question line with no trailing newline.
    line.pop_back();
    // Each case parses the unaltered line afresh and changes only its catalogue object, so no two
    // cases share a change.
    auto with = [&](auto change) {
        auto message = Json::parse(line);
        change(message["catalogue"]);
        return message.dump();
    };
    struct Case {
        std::string what;
        std::string line;
        bool read;
    };
    // The bound case puts a parameter of exactly the byte limit into the line, so the whole line,
    // with its other fields, runs past the limit.
    std::vector<Case> cases {
        { "as written", line, true },
        { "a statement not on the list", with([](Json& q) { q["statement"] = "closure2"; }), false },
        { "a parameter too few", with([](Json& q) { q["parameters"].erase(7); }), false },
        { "a parameter too many", with([](Json& q) { q["parameters"].push_back(""); }), false },
        { "a parameter that is no text", with([](Json& q) { q["parameters"][0] = 1; }), false },
        { "a parameter nested", with([](Json& q) { q["parameters"][0] = Json::array({ "x" }); }), false },
        { "a field beside them", with([](Json& q) { q["connection"] = "other"; }), false },
        { "the parameters missing", with([](Json& q) { q.erase("parameters"); }), false },
        { "a second message beside it", R"({"catalogue":{"statement":"closure","parameters":[]},"x":1})", false },
        { "not JSON", R"({"catalogue":{"statement":"closure",)", false },
        { "past its bound", with([](Json& q) { q["parameters"][0] = std::string(postgres_catalogue_question_byte_limit, 'x'); }),
            false },
    };
    for (auto const& [what, text, read] : cases) {
        SCOPED_TRACE(what);
        // Every case, even truncated JSON, still counts as a question line; only the full parse
        // decides whether it is read.
        EXPECT_TRUE(is_postgres_catalogue_question_line(text));
        auto asked = parse_postgres_catalogue_question_line(text);
        ASSERT_EQ(asked.ok(), read) << (asked.ok() ? "" : asked.error().message);
        if (read) {
            // The statement is matched by address, so the parse must point into the statement list
            // rather than copy an entry.
            EXPECT_EQ(asked->statement, &closure);
            EXPECT_EQ(asked->parameters, parameters);
        }
    }
}

// Rows come back as the server wrote them, NULL apart from an empty text, with the answering
// session's facts; past the bound the answer takes no more rows.
TEST(PostgresCatalogueWire, AnAnswerCarriesItsRowsExactlyWithinItsBound)
{
    // An empty text beside a null checks that the two stay distinct, and quotes, a backslash, a
    // newline and Thai letters check that the cells come back byte for byte.
    std::vector<std::optional<std::string_view>> row { "t", "", std::nullopt, "\"q\" \\ \n ไทย", "upper(character varying)" };
    PostgresCatalogueRowsLine rows;
    ASSERT_TRUE(rows.add(row));
    // A row with no cells is accepted and comes back empty.
    ASSERT_TRUE(rows.add(std::vector<std::optional<std::string_view>> {}));
    auto line = std::move(rows).finish({ .user = "reader", .search_path = "\"$user\", public" });
    ASSERT_TRUE(line.ends_with("\n"));
    ASSERT_TRUE(is_postgres_catalogue_reply_line(line));
    auto reply = parse_postgres_catalogue_reply_line(line);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->failure);
    ASSERT_EQ(reply->rows.size(), 2u);
    ASSERT_EQ(reply->rows[0].size(), row.size());
    for (size_t at = 0; at < row.size(); ++at)
        EXPECT_EQ(reply->rows[0][at], row[at] ? std::optional<std::string>(*row[at]) : std::nullopt);
    EXPECT_TRUE(reply->rows[1].empty());
    EXPECT_EQ(reply->session, (PostgresSessionFacts { .user = "reader", .search_path = "\"$user\", public" }));

    // A failed answer carries only its message, yet the reply parser reads it.
    auto failed = parse_postgres_catalogue_reply_line(postgres_catalogue_failed_line("no session"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure, "no session");

    PostgresCatalogueRowsLine full;
    std::string cell(postgres_catalogue_row_byte_limit, 'x');
    size_t taken = 0;
    while (full.add(std::vector<std::optional<std::string_view>> { cell }))
        ++taken;
    // Each row holds one cell of exactly the row bound. If the reply bound were ten times that,
    // the loop would stop after nine rows.
    EXPECT_EQ(taken, postgres_catalogue_reply_byte_limit / postgres_catalogue_row_byte_limit - 1);
    // Once the bound is reached, even a four-byte row is refused.
    EXPECT_FALSE(full.add(std::vector<std::optional<std::string_view>> { "more" }));
}

} // namespace
} // namespace velmora
