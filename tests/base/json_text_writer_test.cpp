/*
 * Checks that JsonTextWriter and append_json_string_if_utf8 write exactly the text that the Json
 * tree's own dump produces. Both sides are compared through dumped, for strings of good and broken
 * UTF-8, for doubles and integers at their extremes, and for nested objects and arrays. A seeded
 * random run then compares many byte strings and bit patterns the same way.
 */
#include "base/json_text_writer.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace velmora {
namespace {

std::string dumped(Json const& value)
{
    // -1 asks for compact output with no line breaks, false keeps non-ASCII bytes as they are
    // rather than escaping them, and replace makes broken UTF-8 come out replaced instead of
    // failing. The writer must match these choices.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string written_string(std::string_view text)
{
    std::string out;
    // The writer appends into out, which it refers to, so out holds the text once the temporary
    // writer is gone.
    JsonTextWriter(out).string(text);
    return out;
}

std::string written_number(double value)
{
    std::string out;
    JsonTextWriter(out).number(value);
    return out;
}

// Strings of every shape, good and broken UTF-8 among them.
std::string_view const string_cases[] = {
    "",
    "plain",
    "ทีมใหม่ 🙂",
    "quote \" backslash \\ slash /",
    "\b\t\n\f\r",
    std::string_view("\0\x01\x1F\x7F", 4),
    "a\xFF" "b",
    "\xC0\xAF",                 // overlong slash
    "\xED\xA0\x80",             // surrogate
    "\xE0\xB8",                 // truncated Thai letter at the end
    "\xE0\xB8" "A",             // truncated letter, then a good byte read again
    "\xE0\xB8\xE0\xB8\x81",     // truncated letter, then a whole one
    "\xF4\x90\x80\x80",         // above U+10FFFF
    "\x80\x80",                 // lone continuation bytes
    "\xF0\x9F\x99",             // truncated emoji
    "\xEF\xBF\xBD",             // the replacement character itself
};

TEST(JsonTextWriter, WritesStringsAsTheTreeDumpDoes)
{
    for (auto text : string_cases) {
        // The trace escapes to ASCII so that broken bytes stay readable in a failure message.
        SCOPED_TRACE(Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace));
        EXPECT_EQ(written_string(text), dumped(Json(std::string(text))));
    }
}

// Writing only valid UTF-8 must say exactly what the separate check says, write valid text as
// the tree dump does and leave nothing of refused text behind.
void expect_written_only_when_utf8(std::string_view text)
{
    // Starting from "before" shows two things: a refused string appends nothing, and an accepted
    // one is appended after existing text rather than replacing it.
    std::string out = "before";
    bool written = append_json_string_if_utf8(out, text);
    ASSERT_EQ(written, is_valid_utf8(text));
    ASSERT_EQ(out, written ? "before" + dumped(Json(std::string(text))) : "before");
}

TEST(JsonTextWriter, WritesStringsOnlyWhenTheyAreUtf8)
{
    for (auto text : string_cases) {
        SCOPED_TRACE(Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace));
        expect_written_only_when_utf8(text);
    }
}

TEST(JsonTextWriter, WritesNumbersAsTheTreeDumpDoes)
{
    double const doubles[] = {
        0.0, -0.0, 1.0, -1.0, 0.1, 1.5, 1e21, 1e-7, 123456789012345680.0, 1e300, -2.5e-300,
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (double value : doubles) {
        SCOPED_TRACE(value);
        EXPECT_EQ(written_number(value), dumped(Json(value)));
    }
    // The minimum of int64_t has no positive counterpart and the maximum of uint64_t does not fit
    // a signed type, so these are the values where sign handling could go wrong.
    int64_t const integers[] = { 0, 1, -1, 9, 10, 99, 100, -100, std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::max() };
    for (int64_t value : integers) {
        std::string out;
        JsonTextWriter(out).integer(value);
        EXPECT_EQ(out, dumped(Json(value)));
    }
    uint64_t const unsigned_integers[] = { 0, 1, 10, std::numeric_limits<uint64_t>::max() };
    for (uint64_t value : unsigned_integers) {
        std::string out;
        JsonTextWriter(out).unsigned_integer(value);
        EXPECT_EQ(out, dumped(Json(value)));
    }
}

TEST(JsonTextWriter, NestsObjectsAndArraysWithTheirSeparators)
{
    std::string out;
    JsonTextWriter writer(out);
    writer.begin_object();
    writer.key("columns");
    writer.begin_array();
    writer.string("a");
    writer.string("ข");
    writer.end_array();
    writer.key("rows");
    writer.begin_array();
    writer.begin_array();
    writer.null();
    writer.boolean(true);
    writer.boolean(false);
    writer.end_array();
    writer.begin_array();
    writer.end_array();
    writer.end_array();
    writer.key("empty");
    writer.begin_object();
    writer.end_object();
    writer.key("raw");
    writer.raw(R"({"$oid":"x"})");
    writer.key("tree");
    // The tree holds an invalid byte, so value() must use the same replacement that the expected
    // dump gets.
    writer.value(Json { { "k", { 1, 2.0, "s\xFF" } } });
    writer.key("affected");
    writer.integer(-3);
    // A second writer goes on after what the first one wrote.
    auto after = JsonTextWriter::after_value(out);
    after.key("more");
    after.unsigned_integer(7);
    after.end_object();

    Json expected = {
        { "columns", { "a", "ข" } },
        { "rows", Json::array({ Json::array({ nullptr, true, false }), Json::array() }) },
        { "empty", Json::object() },
        { "raw", { { "$oid", "x" } } },
        { "tree", { { "k", { 1, 2.0, "s\xFF" } } } },
        { "affected", -3 },
        { "more", 7 },
    };
    EXPECT_EQ(out, dumped(expected));
}

TEST(JsonTextWriter, MatchesTheTreeDumpOnRandomBytesAndNumbers)
{
    // A fixed seed makes every failing round repeatable, and the round number is reported with it.
    std::mt19937_64 random(20261214);
    // Bytes weighted towards the ones that matter: control characters, escapes, lead and
    // continuation bytes, so broken sequences of every shape come up often.
    constexpr char interesting[] = "\x00\x01\x1F\x20\"\\\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xEC"
                                   "\xED\xEE\xEF\xF0\xF1\xF3\xF4\xF5\xFF";
    // Subtracting 1 drops only the literal's terminating NUL. Building the string by length keeps
    // the leading \x00 as a byte to pick.
    std::string const interesting_bytes(interesting, sizeof interesting - 1);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 12, '\0');
        for (auto& byte : text) {
            auto pick = random();
            // A third of the bytes come from the interesting list, a third are continuation bytes
            // 0x80..0xBF, and a third are any byte at all.
            if (pick % 3 == 0)
                byte = interesting_bytes[(pick >> 8) % interesting_bytes.size()];
            else if (pick % 3 == 1)
                byte = static_cast<char>(0x80 + (pick >> 8) % 0x40);
            else
                byte = static_cast<char>(pick >> 8);
        }
        ASSERT_EQ(written_string(text), dumped(Json(text))) << "round " << round;
        {
            SCOPED_TRACE(round);
            expect_written_only_when_utf8(text);
        }

        double value;
        // Reinterpreting random 64-bit patterns as doubles reaches NaNs, infinities, subnormals
        // and huge exponents, whatever the dump writes for them.
        uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        ASSERT_EQ(written_number(value), dumped(Json(value))) << "bits " << bits;
        // random() % 2000001 gives 0..2000000, so after subtracting 1000000 and dividing by 100
        // the values run from -10000.00 to 10000.00 in steps of 0.01. Decimals such as 0.1 have no
        // exact binary form, which tests the shortest text that reads back the same value.
        double const small = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 100.0;
        ASSERT_EQ(written_number(small), dumped(Json(small)));
    }
}

} // namespace
} // namespace velmora
