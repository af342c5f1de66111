/*
 * Checks the conversion between BSON and MongoDB extended JSON in both directions, and the filter
 * parser built on it. Documents built with libbson are turned into relaxed JSON whole through
 * bson_to_relaxed_json and in cut form through write_relaxed_json_cut, and the cut text must start
 * with the same characters as the whole one. JSON going the other way through
 * extended_json_to_bson is appended under key v, so the BSON type it took and its relaxed form on
 * the way back can be checked. Malformed wrappers and filter texts must fail with given messages.
 */
#include "base/json_text_writer.h"
#include "base/text.h"
#include "db/mongo/extended_json.h"
#include "db/mongo/mongo_filter.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

// A failed conversion is recorded and yields a null Json, so the loop goes on to the next case.
Json relaxed(bson_t const& document)
{
    auto json = bson_to_relaxed_json(document);
    EXPECT_TRUE(json.ok()) << json.error().message;
    return json.ok() ? *json : Json();
}

// The conversion for an answer cut after `cut_after_chars` characters, before the cut.
std::string relaxed_cut(bson_t const& document, size_t cut_after_chars)
{
    // Whatever the writer appended before a failure is still returned, next to the recorded
    // failure.
    std::string text;
    JsonTextWriter out(text);
    auto written = write_relaxed_json_cut(out, document, cut_after_chars);
    EXPECT_TRUE(written.ok()) << written.error().message;
    return text;
}

// Each case appends one element named v; the whole conversion and a cut at 1000 characters, longer
// than any expected text here, must both give exactly the expected string.
TEST(ExtendedJson, EveryBsonTypeHasItsRelaxedForm)
{
    struct Case {
        char const* name;
        std::function<void(bson_t*)> append;
        char const* json;
    };
    // The ObjectId and the decimal are built before the cases because the lambdas that use them
    // capture them by reference.
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "5f1b2c3d4e5f60718293a4b5");
    bson_decimal128_t decimal;
    // Its expected text is -1.250E+4: the value is coefficient 1250 with exponent +1, written in
    // scientific form that keeps the trailing zero.
    bson_decimal128_from_string("-12.50E+3", &decimal);
    // Dates from the epoch to the last millisecond of 9999 come out as ISO text, while one
    // millisecond later or one before the epoch falls back to a $numberLong count. A whole double
    // keeps its .0, non-finite doubles, NaN's sign included, need the $numberDouble wrapper, and
    // the document case shows keys keep their insertion order.
    std::vector<Case> const cases = {
        { "double", [](bson_t* d) { bson_append_double(d, "v", -1, 1.5); }, R"({"v":1.5})" },
        { "whole double stays a double", [](bson_t* d) { bson_append_double(d, "v", -1, 1.0); }, R"({"v":1.0})" },
        { "infinity", [](bson_t* d) { bson_append_double(d, "v", -1, INFINITY); }, R"({"v":{"$numberDouble":"Infinity"}})" },
        { "negative infinity", [](bson_t* d) { bson_append_double(d, "v", -1, -INFINITY); }, R"({"v":{"$numberDouble":"-Infinity"}})" },
        { "NaN", [](bson_t* d) { bson_append_double(d, "v", -1, std::numeric_limits<double>::quiet_NaN()); }, R"({"v":{"$numberDouble":"NaN"}})" },
        { "NaN with its sign bit", [](bson_t* d) { bson_append_double(d, "v", -1, -std::numeric_limits<double>::quiet_NaN()); }, R"({"v":{"$numberDouble":"-NaN"}})" },
        { "string", [](bson_t* d) { bson_append_utf8(d, "v", -1, "สวัสดี", -1); }, R"({"v":"สวัสดี"})" },
        { "document", [](bson_t* d) { BCON_APPEND(d, "v", "{", "b", BCON_INT32(1), "a", BCON_INT32(2), "}"); }, R"({"v":{"b":1,"a":2}})" },
        { "array", [](bson_t* d) { BCON_APPEND(d, "v", "[", BCON_INT32(1), BCON_UTF8("x"), "]"); }, R"({"v":[1,"x"]})" },
        { "binary, generic", [](bson_t* d) { bson_append_binary(d, "v", -1, BSON_SUBTYPE_BINARY, (uint8_t const*)"\x01\x02", 2); }, R"({"v":{"$binary":{"base64":"AQI=","subType":"00"}}})" },
        { "binary, UUID", [](bson_t* d) { bson_append_binary(d, "v", -1, BSON_SUBTYPE_UUID, (uint8_t const*)"0123456789abcdef", 16); }, R"({"v":{"$binary":{"base64":"MDEyMzQ1Njc4OWFiY2RlZg==","subType":"04"}}})" },
        { "binary, user-defined", [](bson_t* d) { bson_append_binary(d, "v", -1, BSON_SUBTYPE_USER, (uint8_t const*)"\xff", 1); }, R"({"v":{"$binary":{"base64":"/w==","subType":"80"}}})" },
        { "undefined", [](bson_t* d) { bson_append_undefined(d, "v", -1); }, R"({"v":{"$undefined":true}})" },
        { "ObjectId", [&](bson_t* d) { bson_append_oid(d, "v", -1, &oid); }, R"({"v":{"$oid":"5f1b2c3d4e5f60718293a4b5"}})" },
        { "boolean", [](bson_t* d) { bson_append_bool(d, "v", -1, true); }, R"({"v":true})" },
        { "date at the epoch", [](bson_t* d) { bson_append_date_time(d, "v", -1, 0); }, R"({"v":{"$date":"1970-01-01T00:00:00Z"}})" },
        { "date with milliseconds", [](bson_t* d) { bson_append_date_time(d, "v", -1, 1709296200123); }, R"({"v":{"$date":"2024-03-01T12:30:00.123Z"}})" },
        { "last millisecond of 9999", [](bson_t* d) { bson_append_date_time(d, "v", -1, 253402300799999); }, R"({"v":{"$date":"9999-12-31T23:59:59.999Z"}})" },
        { "date after 9999", [](bson_t* d) { bson_append_date_time(d, "v", -1, 253402300800000); }, R"({"v":{"$date":{"$numberLong":"253402300800000"}}})" },
        { "date before 1970", [](bson_t* d) { bson_append_date_time(d, "v", -1, -1); }, R"({"v":{"$date":{"$numberLong":"-1"}}})" },
        { "null", [](bson_t* d) { bson_append_null(d, "v", -1); }, R"({"v":null})" },
        { "regular expression", [](bson_t* d) { bson_append_regex(d, "v", -1, "^a.c$", "im"); }, R"({"v":{"$regularExpression":{"pattern":"^a.c$","options":"im"}}})" },
        { "DB pointer", [&](bson_t* d) { bson_append_dbpointer(d, "v", -1, "db.users", &oid); }, R"({"v":{"$dbPointer":{"$ref":"db.users","$id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}}}})" },
        { "code", [](bson_t* d) { bson_append_code(d, "v", -1, "return 1"); }, R"({"v":{"$code":"return 1"}})" },
        { "symbol", [](bson_t* d) { bson_append_symbol(d, "v", -1, "sym", -1); }, R"({"v":{"$symbol":"sym"}})" },
        { "code with scope", [](bson_t* d) { bson_t* scope = BCON_NEW("x", BCON_INT32(1)); bson_append_code_with_scope(d, "v", -1, "x", scope); bson_destroy(scope); }, R"({"v":{"$code":"x","$scope":{"x":1}}})" },
        { "32-bit integer", [](bson_t* d) { bson_append_int32(d, "v", -1, -7); }, R"({"v":-7})" },
        { "timestamp", [](bson_t* d) { bson_append_timestamp(d, "v", -1, 4294967295u, 1); }, R"({"v":{"$timestamp":{"t":4294967295,"i":1}}})" },
        { "64-bit integer", [](bson_t* d) { bson_append_int64(d, "v", -1, INT64_MIN); }, R"({"v":-9223372036854775808})" },
        { "decimal", [&](bson_t* d) { bson_append_decimal128(d, "v", -1, &decimal); }, R"({"v":{"$numberDecimal":"-1.250E+4"}})" },
        { "min key", [](bson_t* d) { bson_append_minkey(d, "v", -1); }, R"({"v":{"$minKey":1}})" },
        { "max key", [](bson_t* d) { bson_append_maxkey(d, "v", -1); }, R"({"v":{"$maxKey":1}})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        bson_t document = BSON_INITIALIZER;
        c.append(&document);
        EXPECT_EQ(relaxed(document).dump(), c.json);
        EXPECT_EQ(relaxed_cut(document, 1000), c.json);
        // bson_destroy frees whatever the appends allocated beyond the inline buffer of
        // BSON_INITIALIZER.
        bson_destroy(&document);
    }
}

// A member's answer shows the first characters of a reply whatever its size: what the cut
// conversion writes must begin with exactly those characters, while never converting a large
// value whole.
TEST(ExtendedJson, ACutConversionBeginsWithTheWholeConversionsCharacters)
{
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "5f1b2c3d4e5f60718293a4b5");
    // The text mixes multibyte Thai characters, a character outside the basic plane, quotes and a
    // newline, so cuts can fall inside multibyte sequences and escapes.
    std::string const thai = "ข้อมูลภาษาไทย 𝄞 \"quoted\" \n";
    // The length is given because the bytes begin with a NUL, where a C-string constructor would
    // stop.
    std::string const bytes("\x00\x01\xfe\xff binary", 11);
    bson_t document = BSON_INITIALIZER;
    bson_append_utf8(&document, "ชื่อ", -1, thai.c_str(), -1);
    // The value ends in an incomplete multibyte sequence, and the whole conversion must still
    // succeed on it.
    bson_append_utf8(&document, "broken", -1, "a\xe0\xb8", -1);
    bson_append_binary(&document, "bin", -1, BSON_SUBTYPE_BINARY, reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size());
    BCON_APPEND(&document, "nested", "{", "list", "[", BCON_INT32(1), BCON_UTF8(thai.c_str()), BCON_DOUBLE(1.5), "]", "}");
    bson_append_regex(&document, "re", -1, "^ก.+$", "i");
    bson_append_dbpointer(&document, "ptr", -1, "db.users", &oid);
    bson_append_code(&document, "code", -1, "return 'ไทย'");
    bson_append_symbol(&document, "sym", -1, "สัญลักษณ์", -1);
    bson_t* scope = BCON_NEW("x", BCON_UTF8(thai.c_str()));
    bson_append_code_with_scope(&document, "scoped", -1, "x", scope);
    bson_destroy(scope);
    bson_append_oid(&document, "_id", -1, &oid);

    std::string whole;
    JsonTextWriter(whole).value(relaxed(document));
    // whole.size() counts bytes, at least as many as characters, so the cuts run from 0 to past
    // the last character. Both sides are cut to the same number of characters, so the cut writer
    // may write past the cut but must agree on that prefix.
    for (size_t cut = 0; cut <= whole.size() + 1; ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(truncate_chars(relaxed_cut(document, cut), cut), truncate_chars(whole, cut));
    }
    bson_destroy(&document);

    // Large values: only their start is converted.
    std::string const long_text(1 << 20, 'x');
    auto const* long_bytes = reinterpret_cast<uint8_t const*>(long_text.data());
    std::vector<std::function<void(bson_t*)>> const large_values = {
        [&](bson_t* d) { bson_append_utf8(d, "text", -1, long_text.c_str(), static_cast<int>(long_text.size())); },
        [&](bson_t* d) { bson_append_binary(d, "bin", -1, BSON_SUBTYPE_BINARY, long_bytes, long_text.size()); },
        [&](bson_t* d) { bson_append_code(d, "code", -1, long_text.c_str()); },
        [](bson_t* d) {
            bson_t list;
            bson_append_array_begin(d, "list", -1, &list);
            // 50000 elements make the array large in element count rather than in the length of
            // one value.
            for (int index = 0; index < 50000; ++index)
                bson_append_int32(&list, std::to_string(index).c_str(), -1, index);
            bson_append_array_end(d, &list);
        },
    };
    for (auto const& append : large_values) {
        bson_t large = BSON_INITIALIZER;
        append(&large);
        std::string whole_large;
        JsonTextWriter(whole_large).value(relaxed(large));
        for (size_t cut : { 0, 1, 100, 30000 }) {
            // The trace names the value by the first 12 characters of its whole conversion.
            SCOPED_TRACE(whole_large.substr(0, 12) + " cut at " + std::to_string(cut));
            auto text = relaxed_cut(large, cut);
            // The bound keeps the output proportional to the cut, not to the value: a cut of 100
            // must stay under 4 × 100 + 64 = 464 bytes, four being the most bytes a UTF-8
            // character takes, against over a million for the whole text.
            EXPECT_LT(text.size(), 4 * cut + 64);
            EXPECT_EQ(truncate_chars(text, cut), truncate_chars(whole_large, cut));
        }
        bson_destroy(&large);
    }
}

// JSON in, through BSON, relaxed JSON out; and the BSON type the value took on the way.
TEST(ExtendedJson, JsonBecomesTheBsonTypeItStandsFor)
{
    struct Case {
        char const* name;
        char const* input;
        bson_type_t type;
        char const* output;
    };
    // Plain numbers take the narrowest type that holds them: 2147483648, one past the 32-bit
    // maximum, becomes INT64, and 9223372036854775808, one past the 64-bit maximum, becomes a
    // double. A fraction or exponent makes a double, so 1e3 comes back as 1000.0. Dates with an
    // offset move to UTC (19:30 at +07:00 is 12:30Z), digits past the milliseconds are dropped,
    // subtypes are padded to two digits and regular expression options come back sorted.
    std::vector<Case> const cases = {
        { "small integer", "1", BSON_TYPE_INT32, "1" },
        { "negative 32-bit limit", "-2147483648", BSON_TYPE_INT32, "-2147483648" },
        { "past 32 bits", "2147483648", BSON_TYPE_INT64, "2147483648" },
        { "below 32 bits", "-2147483649", BSON_TYPE_INT64, "-2147483649" },
        { "past 64 bits", "9223372036854775808", BSON_TYPE_DOUBLE, "9.223372036854776e+18" },
        { "fraction", "1.5", BSON_TYPE_DOUBLE, "1.5" },
        { "exponent", "1e3", BSON_TYPE_DOUBLE, "1000.0" },
        { "$numberInt", R"({"$numberInt":"5"})", BSON_TYPE_INT32, "5" },
        { "$numberLong", R"({"$numberLong":"5"})", BSON_TYPE_INT64, "5" },
        { "$numberDouble text", R"({"$numberDouble":"2.5"})", BSON_TYPE_DOUBLE, "2.5" },
        { "$numberDouble -NaN", R"({"$numberDouble":"-NaN"})", BSON_TYPE_DOUBLE, R"({"$numberDouble":"-NaN"})" },
        { "$numberDouble -Infinity", R"({"$numberDouble":"-Infinity"})", BSON_TYPE_DOUBLE, R"({"$numberDouble":"-Infinity"})" },
        { "$numberDecimal", R"({"$numberDecimal":"0.1"})", BSON_TYPE_DECIMAL128, R"({"$numberDecimal":"0.1"})" },
        { "$oid in capitals", R"({"$oid":"5F1B2C3D4E5F60718293A4B5"})", BSON_TYPE_OID, R"({"$oid":"5f1b2c3d4e5f60718293a4b5"})" },
        { "$date relaxed", R"({"$date":"2024-03-01T12:30:00.123Z"})", BSON_TYPE_DATE_TIME, R"({"$date":"2024-03-01T12:30:00.123Z"})" },
        { "$date with an offset", R"({"$date":"2024-03-01T19:30:00+07:00"})", BSON_TYPE_DATE_TIME, R"({"$date":"2024-03-01T12:30:00Z"})" },
        { "$date with a west offset", R"({"$date":"2024-03-01T06:00:00-06:30"})", BSON_TYPE_DATE_TIME, R"({"$date":"2024-03-01T12:30:00Z"})" },
        { "$date past the milliseconds", R"({"$date":"2024-03-01T12:30:00.1239Z"})", BSON_TYPE_DATE_TIME, R"({"$date":"2024-03-01T12:30:00.123Z"})" },
        { "$date canonical, before 1970", R"({"$date":{"$numberLong":"-86400000"}})", BSON_TYPE_DATE_TIME, R"({"$date":{"$numberLong":"-86400000"}})" },
        { "$date as a number", R"({"$date":0})", BSON_TYPE_DATE_TIME, R"({"$date":"1970-01-01T00:00:00Z"})" },
        { "$binary old subtype", R"({"$binary":{"base64":"//8=","subType":"02"}})", BSON_TYPE_BINARY, R"({"$binary":{"base64":"//8=","subType":"02"}})" },
        { "$binary one-digit subtype", R"({"$binary":{"base64":"AQI=","subType":"5"}})", BSON_TYPE_BINARY, R"({"$binary":{"base64":"AQI=","subType":"05"}})" },
        { "$binary older form", R"({"$binary":"AQI=","$type":"80"})", BSON_TYPE_BINARY, R"({"$binary":{"base64":"AQI=","subType":"80"}})" },
        { "$uuid", R"({"$uuid":"30313233-3435-3637-3839-616263646566"})", BSON_TYPE_BINARY, R"({"$binary":{"base64":"MDEyMzQ1Njc4OWFiY2RlZg==","subType":"04"}})" },
        { "$regularExpression sorts its options", R"({"$regularExpression":{"pattern":"a","options":"xmi"}})", BSON_TYPE_REGEX, R"({"$regularExpression":{"pattern":"a","options":"imx"}})" },
        { "$timestamp", R"({"$timestamp":{"t":1,"i":2}})", BSON_TYPE_TIMESTAMP, R"({"$timestamp":{"t":1,"i":2}})" },
        { "$code with $scope", R"({"$code":"f","$scope":{"a":1}})", BSON_TYPE_CODEWSCOPE, R"({"$code":"f","$scope":{"a":1}})" },
        { "$symbol", R"({"$symbol":"s"})", BSON_TYPE_SYMBOL, R"({"$symbol":"s"})" },
        { "$dbPointer", R"({"$dbPointer":{"$ref":"c","$id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}}})", BSON_TYPE_DBPOINTER, R"({"$dbPointer":{"$ref":"c","$id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}}})" },
        { "$minKey", R"({"$minKey":1})", BSON_TYPE_MINKEY, R"({"$minKey":1})" },
        { "$undefined", R"({"$undefined":true})", BSON_TYPE_UNDEFINED, R"({"$undefined":true})" },
        { "keys keep their text order", R"({"b":1,"a":{"z":1,"y":2}})", BSON_TYPE_DOCUMENT, R"({"b":1,"a":{"z":1,"y":2}})" },
        { "query operators stay documents", R"({"$gt":30,"$type":"string"})", BSON_TYPE_DOCUMENT, R"({"$gt":30,"$type":"string"})" },
        { "a text of hex digits stays a text", R"("5f1b2c3d4e5f60718293a4b5")", BSON_TYPE_UTF8, R"("5f1b2c3d4e5f60718293a4b5")" },
        { "array", R"([1,{"$numberLong":"2"}])", BSON_TYPE_ARRAY, "[1,2]" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each input becomes the value of key v, so top-level numbers, texts and arrays are
        // checked the same way as documents.
        auto value = extended_json_to_bson(Json::parse(c.input));
        ASSERT_TRUE(value.ok()) << value.error().message;
        bson_t document = BSON_INITIALIZER;
        value->append_to(&document, "v");
        bson_iter_t iter;
        // The iterator finds v again to read the BSON type the value was stored as.
        ASSERT_TRUE(bson_iter_init_find(&iter, &document, "v"));
        EXPECT_EQ(bson_iter_type(&iter), c.type);
        EXPECT_EQ(relaxed(document)["v"].dump(), c.output);
        bson_destroy(&document);
    }
}

TEST(ExtendedJson, MalformedWrappersFailWithATextNamingThem)
{
    struct Case {
        char const* input;
        char const* error;
    };
    // Wrappers are checked strictly: extra keys, texts of the wrong form, out-of-range numbers
    // such as 2147483648 for $numberInt, an impossible date such as 30 February and a space in
    // place of T all fail; a NUL in a key is refused because BSON keys end at a NUL.
    std::vector<Case> const cases = {
        { R"({"$oid":"xyz"})", "Extended JSON $oid: must be a text of 24 hexadecimal digits" },
        { R"({"$oid":"5f1b2c3d4e5f60718293a4b5","x":1})", "Extended JSON: an object with the keys $oid, x is no type wrapper" },
        { R"({"$numberLong":"1.5"})", "Extended JSON $numberLong: must be a text of a 64-bit integer" },
        { R"({"$numberInt":"2147483648"})", "Extended JSON $numberInt: must be a text of a 32-bit integer" },
        { R"({"$numberDouble":"many"})", "Extended JSON $numberDouble: not a number: many" },
        { R"({"$numberDecimal":"abc"})", "Extended JSON $numberDecimal: not a decimal number" },
        { R"({"$date":"2024-02-30T00:00:00Z"})", "Extended JSON $date: not an RFC 3339 date and time: 2024-02-30T00:00:00Z" },
        { R"({"$date":"2024-03-01 12:00:00Z"})", "Extended JSON $date: not an RFC 3339 date and time: 2024-03-01 12:00:00Z" },
        { R"({"$binary":{"base64":"!!","subType":"00"}})", "Extended JSON $binary: Invalid symbol 33, offset 0." },
        { R"({"$binary":{"base64":"AA==","subType":"100"}})", "Extended JSON $binary: subType must be one or two hexadecimal digits" },
        { R"({"$timestamp":{"t":-1,"i":0}})", "Extended JSON $timestamp: must be {\"t\": <32-bit unsigned>, \"i\": <32-bit unsigned>}" },
        { R"({"$minKey":2})", "Extended JSON $minKey: must be 1" },
        { R"({"a\u0000b":1})", "Extended JSON: a key must not hold a NUL character" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = extended_json_to_bson(Json::parse(c.input));
        ASSERT_FALSE(value.ok());
        EXPECT_EQ(value.error().message, c.error);
    }

    // 300 nested arrays pass the 200-level limit, so the conversion fails while the JSON parser
    // still accepts the text.
    std::string deep(300, '[');
    deep += std::string(300, ']');
    auto value = extended_json_to_bson(Json::parse(deep));
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message, "Extended JSON: nested more than 200 levels deep");
}

TEST(ParseMongoFilter, GivesADocumentOrTheTextsOfItsFailures)
{
    struct Case {
        char const* text;
        char const* document; // relaxed JSON of the result, or null
        char const* error;    // the failure's beginning
    };
    // Empty or blank text means the empty filter. An array, and an object that is itself a type
    // wrapper such as a lone $oid, are refused because a filter must be a document; parse and
    // overflow errors carry the JSON library's text after a prefix.
    std::vector<Case> const cases = {
        { "", "{}", nullptr },
        { " \n\t", "{}", nullptr },
        { R"( {"age": {"$gt": 30}} )", R"({"age":{"$gt":30}})", nullptr },
        { R"({"_id": {"$oid": "5f1b2c3d4e5f60718293a4b5"}})", R"({"_id":{"$oid":"5f1b2c3d4e5f60718293a4b5"}})", nullptr },
        { "[1]", nullptr, "ต้องเป็น JSON object" },
        { R"({"$oid": "5f1b2c3d4e5f60718293a4b5"})", nullptr, "ต้องเป็น JSON object" },
        { "nope", nullptr, "JSON ไม่ถูกต้อง: [json.exception.parse_error.101] parse error at line 1, column 2" },
        { R"({"n": 1e400})", nullptr, "JSON ไม่ถูกต้อง: [json.exception.out_of_range.406] number overflow parsing '1e400'" },
        { R"({"_id": {"$oid": "x"}})", nullptr, "Extended JSON $oid: must be a text of 24 hexadecimal digits" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto document = parse_mongo_filter(c.text);
        if (c.document) {
            ASSERT_TRUE(document.ok()) << document.error().message;
            EXPECT_EQ(relaxed(*document->get()).dump(), c.document);
        } else {
            ASSERT_FALSE(document.ok());
            // Only the start of each error is compared, so the rest of a library's message may
            // vary.
            EXPECT_TRUE(document.error().message.starts_with(c.error)) << document.error().message;
        }
    }
}

} // namespace
} // namespace velmora
