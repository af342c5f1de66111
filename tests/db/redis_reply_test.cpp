/*
 * Tests the Redis reply parser and the JSON text made from its replies. A RedisReplyParser is
 * built with a byte limit, and for cut mode a character count; bytes are then given through feed()
 * and taken back through next(). next() returns an empty optional until a whole reply is buffered,
 * and an error for malformed bytes, nesting that is too deep, or a reply past the limit. A
 * finished RedisReply is written with write_redis_value and compared with Json::dump() output. Cut
 * mode keeps only a reply's start and must match the whole reply's text up to the cut while
 * holding little memory.
 */
#include "base/text.h"
#include "db/redis/redis_connection.h"
#include "db/redis/redis_reply_parser.h"
#include "db/redis/redis_value_to_json.h"
#include "db/work_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Feeds the bytes one at a time, so every reply is also read across cuts at every position.
Result<RedisReply> parse_bytewise(std::string const& bytes)
{
    // Each step feeds one byte and then asks for a reply, so the first complete reply ends the
    // loop and any bytes after it are never fed. The error text of a failing next() comes back
    // unchanged, which the broken-bytes test checks by its prefix.
    RedisReplyParser parser(owner_answer_byte_limit);
    for (char byte : bytes) {
        parser.feed(std::string_view(&byte, 1));
        auto reply = TRY(parser.next());
        if (reply)
            return std::move(*reply);
    }
    // Reached only when every byte was fed and no reply completed. This text lacks the
    // protocol-error prefix, so a truncated entry in the broken list would fail that test rather
    // than pass.
    return make_error("incomplete");
}

// The reply as the answer's text; the same bytes the JSON value of the same reply dumps to.
std::string json_text(RedisReply const& reply)
{
    std::string text;
    JsonTextWriter out(text);
    // The result is compared with Json::dump(), so the writer must produce the same compact form,
    // e.g. "OK" for a simple string and 7 for an integer.
    write_redis_value(out, reply.root());
    return text;
}

TEST(RedisReplies, EveryKindBecomesItsJson)
{
    struct Case {
        char const* name;
        std::string bytes;
        Json json;
    };
    // Nil bulk, nil array and null all give JSON null, and so do infinite and NaN doubles, which
    // JSON cannot hold. A bulk length is read by count, so "$4" takes "a\r\nb" whole. The byte
    // 0xff becomes U+FFFD. A map becomes an array of [key, value] pairs, and a set becomes a plain
    // array. Kinds with no JSON form (verbatim, big number, push, attribute, errors) become
    // strings with a parenthesised tag; "=9" counts the "txt:" prefix, which turns into the tag.
    std::vector<Case> const cases = {
        { "nil bulk", "$-1\r\n", nullptr },
        { "nil array", "*-1\r\n", nullptr },
        { "null", "_\r\n", nullptr },
        { "integer", ":-42\r\n", -42 },
        { "bulk string", "$5\r\nhello\r\n", "hello" },
        { "bulk string holding CRLF", "$4\r\na\r\nb\r\n", "a\r\nb" },
        { "empty bulk string", "$0\r\n\r\n", "" },
        { "invalid UTF-8 is replaced", "$2\r\na\xff\r\n", "a\xef\xbf\xbd" },
        { "simple string", "+PONG\r\n", "PONG" },
        { "OK status", "+OK\r\n", "OK" },
        { "array", "*3\r\n:1\r\n$1\r\nx\r\n$-1\r\n", Json::array({ 1, "x", nullptr }) },
        { "empty array", "*0\r\n", Json::array() },
        { "nested array", "*2\r\n*1\r\n:1\r\n*0\r\n", Json::array({ Json::array({ 1 }), Json::array() }) },
        { "map", "%2\r\n+a\r\n:1\r\n+b\r\n*1\r\n:2\r\n", Json::array({ Json::array({ "a", 1 }), Json::array({ "b", Json::array({ 2 }) }) }) },
        { "set", "~2\r\n+x\r\n+y\r\n", Json::array({ "x", "y" }) },
        { "double", ",1.5\r\n", 1.5 },
        { "double with exponent", ",-2e3\r\n", -2000.0 },
        { "infinite double", ",inf\r\n", nullptr },
        { "negative infinity", ",-inf\r\n", nullptr },
        { "not a number", ",nan\r\n", nullptr },
        { "true", "#t\r\n", true },
        { "false", "#f\r\n", false },
        { "verbatim string", "=9\r\ntxt:hello\r\n", "(verbatim txt) hello" },
        { "big number", "(3492890328409238509324850943850943825024385\r\n", "(big number) 3492890328409238509324850943850943825024385" },
        { "push", ">3\r\n+message\r\n+news\r\n$2\r\nhi\r\n", "(push) [\"message\", \"news\", \"hi\"]" },
        { "attribute before its reply", "|1\r\n+ttl\r\n:3600\r\n$1\r\nv\r\n", "(attribute {\"ttl\": 3600}) \"v\"" },
        { "an error inside an array", "*2\r\n:1\r\n-ERR inner\r\n", Json::array({ 1, "(error) ERR inner" }) },
        { "a blob error inside an array", "*1\r\n!5\r\nERR x\r\n", Json::array({ "(error) ERR x" }) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Feeding bytewise means every case is also read with a cut after every byte position.
        auto reply = parse_bytewise(c.bytes);
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(json_text(*reply), c.json.dump());
    }
}

TEST(RedisReplies, BrokenBytesAreAProtocolError)
{
    // Examples of each fault: "?" is no type byte, ":12x" has a non-digit, "$-2" is a negative
    // length other than -1, "$3" is followed by four bytes so no CRLF comes after "abc",
    // "=3\r\nabc" has no colon-separated prefix like the valid "txt:hello", and "\r\n" has no type
    // at all.
    std::vector<std::string> const broken = {
        "?what\r\n", ":12x\r\n", "$-2\r\n", "$3\r\nabcd\r\n", "*x\r\n", "#maybe\r\n", ",1.5.5\r\n", "=3\r\nabc\r\n", "\r\n", "(12a\r\n",
    };
    for (auto const& bytes : broken) {
        SCOPED_TRACE(bytes);
        auto reply = parse_bytewise(bytes);
        ASSERT_FALSE(reply.ok());
        EXPECT_TRUE(reply.error().message.starts_with("invalid reply from the Redis server: ")) << reply.error().message;
    }
}

TEST(RedisReplies, NestingPastTheLimitIsRefusedNotRecursedInto)
{
    std::string deep;
    // The bound is inclusive, so there are max_depth + 1 headers, one level past the limit. No
    // leaf ever comes, so the refusal must happen while headers are read, before any reply could
    // complete.
    for (size_t level = 0; level <= RedisReplyParser::max_depth; ++level)
        deep += "*1\r\n";
    RedisReplyParser parser(owner_answer_byte_limit);
    parser.feed(deep);
    // Everything is in one feed, so a single next() call must reach the failing level.
    auto reply = parser.next();
    ASSERT_FALSE(reply.ok());
    EXPECT_NE(reply.error().message.find("nested too deeply"), std::string::npos);
}

TEST(RedisReplies, SeveralRepliesInOneReadComeOutInOrder)
{
    RedisReplyParser parser(owner_answer_byte_limit);
    // One read holds two whole replies and two of the three bytes of a third bulk string.
    parser.feed("+OK\r\n:7\r\n$3\r\nab");
    auto first = parser.next();
    ASSERT_TRUE(first.ok() && *first);
    EXPECT_EQ(json_text(**first), R"("OK")");
    auto second = parser.next();
    ASSERT_TRUE(second.ok() && *second);
    EXPECT_EQ(json_text(**second), "7");
    // The incomplete bulk string gives ok with an empty optional, and its bytes stay buffered.
    auto third = parser.next();
    ASSERT_TRUE(third.ok());
    EXPECT_FALSE(*third);
    // The rest of the bulk string completes the buffered "ab" into "abc".
    parser.feed("c\r\n");
    third = parser.next();
    ASSERT_TRUE(third.ok() && *third);
    EXPECT_EQ(json_text(**third), R"("abc")");
}

TEST(RedisReplies, AReplyHoldsSixteenBytesAValueBesidesItsTexts)
{
    // The form that cost 480 MB for 3 million nulls: now one flat list of values.
    size_t const count = 1'000'000;
    // Even indexes add the bulk string "ab" and odd ones add a RESP3 null, so the set alternates,
    // starting with "ab".
    std::string bytes = "~" + std::to_string(count) + "\r\n";
    for (size_t index = 0; index < count; ++index)
        bytes += index % 2 ? "_\r\n" : "$2\r\nab\r\n";
    RedisReplyParser parser(owner_answer_byte_limit);
    parser.feed(bytes);
    auto reply = parser.next();
    ASSERT_TRUE(reply.ok() && *reply);
    auto const& set = **reply;
    EXPECT_EQ(set.root().size(), count);
    // The root plus one million elements makes 1,000,001 values at 16 bytes each. Texts add 2
    // bytes for each of the 500,000 "ab" elements, which is 1,000,000, equal to count.
    EXPECT_EQ(set.footprint(), (count + 1) * 16 + count);
    // count - 2 = 999,998 is even, so it is "ab"; count - 1 is odd, so it is Nil.
    EXPECT_EQ(set.elements()[count - 2].text(), "ab");
    EXPECT_EQ(set.elements()[count - 1].kind(), RedisKind::Nil);
}

TEST(RedisReplies, ALimitIsCountedAsTheReplyGrowsAndAnnouncedSizesCountAtOnce)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool fits;
    };
    // Limit 100: each value costs 16 bytes, texts their length.
    std::vector<Case> const cases = {
        { "a string that fits", "$80\r\n" + std::string(80, 'x') + "\r\n", true },
        { "an announced string past it", "$85\r\n", false },
        { "a line past it", "+" + std::string(101, 'x'), false },
        { "five values fit", "*4\r\n:1\r\n:2\r\n:3\r\n:4\r\n", true },
        { "an announced array past it", "*6\r\n", false },
        { "nested arrays past it", "*2\r\n*2\r\n:1\r\n:2\r\n*2\r\n", false },
    };
    // With limit 100: "$80" costs 16 + 80 = 96 and fits, while "$85" costs 16 + 85 = 101 and fails
    // at its header before any text. The 101-byte line fails while it is still unterminated. "*4"
    // announces 5 values, 80 bytes, and fits; "*6" announces 7, 112 bytes. In the nested case, the
    // outer "*2" and the first inner "*2" reach 5 values, and the second inner "*2" brings 7,
    // again 112.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RedisReplyParser parser(100);
        // It starts as ok with nothing parsed, so a fitting case whose bytes never complete a
        // reply fails EXPECT_TRUE rather than passing.
        Result<std::optional<RedisReply>> reply = std::optional<RedisReply> {};
        for (char byte : c.bytes) {
            parser.feed(std::string_view(&byte, 1));
            reply = parser.next();
            if (!reply.ok() || *reply)
                break;
        }
        if (c.fits) {
            ASSERT_TRUE(reply.ok()) << reply.error().message;
            EXPECT_TRUE(*reply);
        } else {
            ASSERT_FALSE(reply.ok());
            // The exact refusal text, with the limit of 100 written into it.
            EXPECT_EQ(reply.error().message,
                "คำตอบของ Redis ใหญ่เกิน 100 ไบต์ จึงหยุดอ่าน: อ่านทีละส่วนแทน เช่น GETRANGE, LRANGE, HSCAN, SSCAN หรือ ZRANGE");
        }
    }
}


// Parses with only the part before a cut kept, fed in pieces so that values are also cut
// across reads.
RedisReply parse_cut(std::string const& bytes, size_t cut_after_chars)
{
    // A parser keeping only the first cut_after_chars characters, under cut_redis_reply_limit.
    RedisReplyParser parser(cut_redis_reply_limit, cut_after_chars);
    // The bytes go in pieces of 997 bytes, the last one shorter, and next() is asked after each
    // piece.
    for (size_t at = 0; at < bytes.size(); at += 997) {
        parser.feed(std::string_view(bytes).substr(at, 997));
        auto reply = parser.next();
        EXPECT_TRUE(reply.ok()) << reply.error().message;
        // A parse error has already been recorded as a failure; a default reply lets the caller go
        // on comparing.
        if (!reply.ok())
            return {};
        if (*reply)
            return std::move(**reply);
    }
    // All pieces were fed without a complete reply.
    ADD_FAILURE() << "incomplete";
    return {};
}

std::string bulk(std::string const& text)
{
    // The length counts bytes, not characters, e.g. bulk("ab") is "$2\r\nab\r\n".
    return "$" + std::to_string(text.size()) + "\r\n" + text + "\r\n";
}

// A member's answer shows the first characters of a reply whatever its size: a reply kept up
// to the cut must show exactly those, while holding little of a large reply.
TEST(RedisReplies, ACutReplyBeginsWithTheWholeRepliesCharactersAndHoldsLittle)
{
    // Thai letters with a combining mark, a character that takes four UTF-8 bytes, a quote and a
    // line feed. The last two are escaped in JSON, so cuts can fall inside multibyte characters
    // and escapes.
    std::string const thai = "ข้อมูล𝄞\"\n";
    std::string many_thai = "*3000\r\n";
    std::string many_numbers = "*100000\r\n";
    // An outer array whose first element is an array of 2000 small arrays (a string and a nil
    // each) and whose second element is a 100,000-byte string. Any cut here lands deep inside
    // nesting, before the long string.
    std::string nested = "*2\r\n*2000\r\n";
    for (int index = 0; index < 3000; ++index)
        many_thai += bulk(thai);
    for (int index = 0; index < 100000; ++index)
        many_numbers += ":" + std::to_string(index) + "\r\n";
    for (int index = 0; index < 2000; ++index)
        nested += "*2\r\n+a\r\n$-1\r\n";
    nested += bulk(std::string(100000, 'z'));
    // Two pairs whose first key and second value are 300,000 bytes each, so a cut can fall inside
    // a key.
    std::string map_with_long_keys = "%2\r\n" + bulk(std::string(300000, 'k')) + ":1\r\n" + bulk("k2") + bulk(std::string(300000, 'v'));
    struct Case {
        char const* name;
        std::string bytes;
    };
    std::vector<Case> const cases = {
        { "one long string", bulk(std::string(1'000'000, 'x')) },
        { "one long string of multibyte characters and escapes", bulk([&] {
              std::string text;
              while (text.size() < 300'000)
                  text += thai;
              return text;
          }()) },
        { "one long string of invalid UTF-8", bulk(std::string(500'000, '\xff')) },
        { "many strings", many_thai },
        { "many numbers", many_numbers },
        { "nested arrays", nested },
        { "a map with long keys and values", map_with_long_keys },
        { "a short reply", "*2\r\n:1\r\n" + bulk(thai) },
    };
    for (auto const& c : cases) {
        // The whole reply, parsed with the full limit, is the reference that every cut is checked
        // against.
        RedisReplyParser whole_parser(owner_answer_byte_limit);
        whole_parser.feed(c.bytes);
        auto whole_reply = whole_parser.next();
        ASSERT_TRUE(whole_reply.ok() && *whole_reply) << c.name;
        std::string const whole_text = json_text(**whole_reply);
        for (size_t cut : { 0, 1, 5, 100, 30000 }) {
            SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut));
            auto kept = parse_cut(c.bytes, cut);
            // Both texts pass through truncate_chars with the same count, so the kept reply must
            // agree with the whole one up to the cut even where the kept text stops early.
            EXPECT_EQ(truncate_chars(json_text(kept), cut), truncate_chars(whole_text, cut));
            // The bound grows with the cut, not with the reply: for cut 100 it is 132 * 16 + 132 *
            // 4 = 2640 bytes, against more than a million for the one-long-string case.
            EXPECT_LE(kept.footprint(), 16 * (cut + 32) + 4 * (cut + 32));
        }
    }
}

// The one thing a cut reply cannot shorten is a line, read whole before it is understood: even
// once the cut is reached and every later value is dropped, a simple string or an error whose
// line runs past the limit fails the reply as it comes in, piece by piece, while a long line
// within the limit is read and dropped like any value.
TEST(RedisReplies, ACutReplyStillRefusesALinePastItsLimit)
{
    // The first element's 40,000 characters run past the 30,000-character cut, so the second
    // element begins after the cut.
    std::string const past_cut = "*2\r\n" + bulk(std::string(40000, 'x'));
    std::string const refusal
        = "คำตอบของ Redis ใหญ่เกิน 2 MiB จึงหยุดอ่าน: อ่านทีละส่วนแทน เช่น GETRANGE, LRANGE, HSCAN, SSCAN หรือ ZRANGE";
    for (char type : { '+', '-' }) {
        SCOPED_TRACE(std::string(1, type));
        RedisReplyParser refusing(cut_redis_reply_limit, 30000);
        refusing.feed(past_cut + type);
        std::string const piece(4096, '7');
        std::optional<std::string> failure;
        // Pieces of 4096 digits with no CRLF keep the second element's line open. Each ok answer
        // must be empty, and the loop stops at the first failure or once a limit's worth has been
        // fed.
        for (size_t fed = 0; fed <= cut_redis_reply_limit && !failure; fed += piece.size()) {
            refusing.feed(piece);
            auto reply = refusing.next();
            if (!reply.ok())
                failure = reply.error().message;
            else
                ASSERT_FALSE(*reply) << "a reply came before its last line ended";
        }
        // The refusal text spells the limit as 2 MiB.
        EXPECT_EQ(failure, refusal);

        RedisReplyParser reading(cut_redis_reply_limit, 30000);
        // The same line at half the limit, this time ended with CRLF, is read and dropped, and the
        // reply completes.
        reading.feed(past_cut + type + std::string(cut_redis_reply_limit / 2, '7') + "\r\n");
        auto reply = reading.next();
        ASSERT_TRUE(reply.ok() && *reply) << (reply.ok() ? "no reply" : reply.error().message);
        // The first 12 characters are the opening bracket, a quote and ten x's of the first
        // element, which come before the cut.
        EXPECT_EQ(json_text(**reply).substr(0, 12), "[\"xxxxxxxxxx");
    }
}

} // namespace
} // namespace velmora
