// JSON to BSON by the Extended JSON version 2 rules. libbson's own reader accepts top-level
// arrays, refuses integers past 64 bits and "+07:00" offsets, and loses the sign of NaN, so the
// conversion is ours, over nlohmann's parsed value.

#include "base/base64.h"
#include "base/json_members.h"
#include "base/rfc3339.h"
#include "db/mongo/extended_json.h"

#include <bson/bson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace velmora {
namespace {

// Deeper than any document a server stores; it bounds the recursion below on a 2 MiB thread.
constexpr size_t max_depth = 200;

// The keys that make an object a type wrapper; an object holding any of them must be exactly
// one wrapper. Other "$" keys ($gt, $in, $type, $regex ...) are query operators: documents.
std::set<std::string, std::less<>> const wrapper_keys {
    "$oid", "$symbol", "$numberInt", "$numberLong", "$numberDouble", "$numberDecimal", "$binary", "$uuid", "$code", "$scope",
    "$timestamp", "$regularExpression", "$dbPointer", "$date", "$minKey", "$maxKey", "$undefined",
};

// Every wrapper failure goes through here, so its text always starts with "Extended JSON " and
// names the wrapper: ("$oid", "must be ...") gives "Extended JSON $oid: must be ...".
Error conversion_error(std::string_view wrapper, std::string_view detail)
{
    return make_error("Extended JSON " + std::string(wrapper) + ": " + std::string(detail));
}

// Texts handed to libbson as C strings (code, regex pattern and options, collection names, keys)
// would be cut at the first NUL, so such texts are refused instead.
bool has_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Reads the whole text as a decimal integer of the given width. "42" gives 42. "", " 42", "+42",
// "42x" and a value out of range (such as "2147483648" for int32_t) all give nullopt, because
// from_chars takes no plus sign or whitespace and must stop exactly at the end.
template<typename Integer>
std::optional<Integer> whole_integer(std::string_view text)
{
    Integer value {};
    auto const* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

// Turns one or two hexadecimal digits into a byte: "5" gives 5, and "0a" or "0A" give 10. Three
// digits, an empty text, a sign or any other character give nullopt, so the value always fits in 8
// bits before the cast.
std::optional<uint8_t> hex_byte(std::string_view text)
{
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    unsigned value = 0;
    auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (failure != std::errc {} || stop != text.data() + text.size())
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

// Turns the hyphenated 8-4-4-4-12 form into its 16 raw bytes. The four hyphens are checked at
// their fixed places and dropped, and the 32 hexadecimal digits left are read two at a time. Any
// other length, a misplaced hyphen or a non-hex character gives nullopt.
std::optional<std::string> uuid_bytes(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::string hex;
    for (size_t index = 0; index < text.size(); ++index) {
        if (index == 8 || index == 13 || index == 18 || index == 23)
            continue;
        hex += text[index];
    }
    std::string bytes;
    for (size_t index = 0; index < hex.size(); index += 2) {
        auto byte = hex_byte(std::string_view(hex).substr(index, 2));
        if (!byte)
            return std::nullopt;
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

// True when the object has exactly the listed keys and no others. Equal counts plus each listed
// key present is enough, because an object's keys are distinct: {"$oid": x} matches { "$oid" },
// while {"$oid": x, "a": 1} does not.
bool only_keys(Json const& object, std::initializer_list<char const*> keys)
{
    if (object.size() != keys.size())
        return false;
    return std::all_of(keys.begin(), keys.end(), [&](char const* key) { return object.contains(key); });
}

// Declared ahead because documents, arrays and $code scopes recurse back into it.
Status append_json(bson_t* parent, std::string_view key, Json const& value, size_t depth);

// Opens a child document under `key` and appends each member one level deeper. On failure the
// child is ended too, so `parent` is never left with an open child. The error then travels up to
// extended_json_to_bson, which drops the partly built holder.
Status append_document(bson_t* parent, std::string_view key, Json const& object, size_t depth)
{
    bson_t child;
    bson_append_document_begin(parent, key.data(), static_cast<int>(key.size()), &child);
    for (auto const& [child_key, child_value] : object.items()) {
        if (auto appended = append_json(&child, child_key, child_value, depth + 1); !appended.ok()) {
            bson_append_document_end(parent, &child);
            return appended;
        }
    }
    bson_append_document_end(parent, &child);
    return Ok {};
}

// The length is checked to be 24 as well as valid before bson_oid_init_from_string reads the text,
// so only exact 24-digit hexadecimal texts reach that call.
Result<bson_oid_t> parse_oid(Json const& value)
{
    if (!value.is_string() || !bson_oid_is_valid(value.get_ref<std::string const&>().c_str(), value.get_ref<std::string const&>().size())
        || value.get_ref<std::string const&>().size() != 24)
        return conversion_error("$oid", "must be a text of 24 hexadecimal digits");
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, value.get_ref<std::string const&>().c_str());
    return oid;
}

// Gives milliseconds since the Unix epoch from one of three forms: an RFC 3339 text,
// {"$numberLong": "<digits>"} (exactly that key, holding a text) or a bare JSON integer. A bad
// $numberLong text falls through to the general error at the end.
Result<int64_t> parse_date(Json const& value)
{
    if (value.is_string()) {
        if (auto millis = parse_rfc3339_millis(value.get_ref<std::string const&>()))
            return *millis;
        return conversion_error("$date", "not an RFC 3339 date and time: " + value.get_ref<std::string const&>());
    }
    if (value.is_object() && only_keys(value, { "$numberLong" }) && value["$numberLong"].is_string()) {
        if (auto millis = whole_integer<int64_t>(value["$numberLong"].get_ref<std::string const&>()))
            return *millis;
    }
    // An unsigned value must be range-checked before get<int64_t>: one above INT64_MAX is refused
    // rather than wrapped to a negative date.
    if (value.is_number_integer() && (value.is_number_unsigned() ? value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()) : true))
        return value.get<int64_t>();
    return conversion_error("$date", "must be an RFC 3339 text, {\"$numberLong\": \"<milliseconds>\"} or an integer");
}

// Only these four exact spellings give non-finite values. Any other text goes through from_chars,
// and its own readings of "inf" or "nan" are refused, as is an overflow such as "1e400". So "1.5"
// gives 1.5 and "inf" fails.
Result<double> parse_double_text(std::string const& text)
{
    if (text == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "-NaN")
        return -std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    auto const* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc {} || stop != end || std::isinf(value) || std::isnan(value))
        return conversion_error("$numberDouble", "not a number: " + text);
    return value;
}

// Where a wrapper's value goes: under `key` of `parent`, `depth` levels down.
struct AppendAt {
    bson_t* parent;
    // The key is passed to libbson together with its length, so the string_view it comes from need
    // not end in NUL.
    char const* key;
    int key_length;
    // The wrapper's own nesting level. $code scopes append their members at depth + 1, so the
    // max_depth bound still holds inside them.
    size_t depth;
};

// The member `name` of the object when it is a text; null otherwise.
Json const* text_member(Json const& object, char const* name)
{
    auto const& member = json_member(object, name);
    return member.is_string() ? &member : nullptr;
}

// TRY returns the $oid error before anything is appended, so a bad ObjectId adds no field to
// `parent`.
Status append_oid(AppendAt const& at, Json const& object)
{
    auto oid = TRY(parse_oid(object["$oid"]));
    bson_append_oid(at.parent, at.key, at.key_length, &oid);
    return Ok {};
}

Status append_symbol(AppendAt const& at, Json const& object)
{
    auto const* symbol = text_member(object, "$symbol");
    if (!symbol)
        return conversion_error("$symbol", "must be a text");
    auto const& text = symbol->get_ref<std::string const&>();
    bson_append_symbol(at.parent, at.key, at.key_length, text.c_str(), static_cast<int>(text.size()));
    return Ok {};
}

// {"$numberInt": "<digits>"} or {"$numberLong": "<digits>"}: a whole number of its width.
template<typename Integer, bool (*append)(bson_t*, char const*, int, Integer)>
Status append_whole_number(AppendAt const& at, Json const& object, char const* name, char const* expected)
{
    // The template lets $numberInt and $numberLong share this path. A missing or non-text member
    // and an unparsable text end in the same error: {"$numberInt": "2147483648"} fails, while
    // {"$numberLong": "2147483648"} succeeds.
    auto const* number = text_member(object, name);
    auto value = number ? whole_integer<Integer>(number->get_ref<std::string const&>()) : std::nullopt;
    if (!value)
        return conversion_error(name, expected);
    append(at.parent, at.key, at.key_length, *value);
    return Ok {};
}

Status append_number_int(AppendAt const& at, Json const& object)
{
    return append_whole_number<int32_t, bson_append_int32>(at, object, "$numberInt", "must be a text of a 32-bit integer");
}

Status append_number_long(AppendAt const& at, Json const& object)
{
    return append_whole_number<int64_t, bson_append_int64>(at, object, "$numberLong", "must be a text of a 64-bit integer");
}

Status append_number_double(AppendAt const& at, Json const& object)
{
    auto const* number = text_member(object, "$numberDouble");
    if (!number)
        return conversion_error("$numberDouble", "must be a text");
    // A failed parse returns through TRY before bson_append_double runs, so nothing is appended.
    bson_append_double(at.parent, at.key, at.key_length, TRY(parse_double_text(number->get_ref<std::string const&>())));
    return Ok {};
}

// The missing or non-text case is checked first, so libbson's decimal128 parser only ever sees a
// text, and that parser decides which texts count as decimals.
Status append_number_decimal(AppendAt const& at, Json const& object)
{
    auto const* number = text_member(object, "$numberDecimal");
    bson_decimal128_t decimal;
    if (!number
        || !bson_decimal128_from_string_w_len(number->get_ref<std::string const&>().c_str(), static_cast<int>(number->get_ref<std::string const&>().size()), &decimal))
        return conversion_error("$numberDecimal", "not a decimal number");
    bson_append_decimal128(at.parent, at.key, at.key_length, &decimal);
    return Ok {};
}

// {"$binary": {"base64", "subType"}}, or the older form {"$binary": "<base64>", "$type": "<hex>"}.
Status append_binary(AppendAt const& at, Json const& object)
{
    Json const& binary = object["$binary"];
    Json const* base64 = nullptr;
    Json const* subtype = nullptr;
    // The canonical form has "$binary" holding exactly "base64" and "subType". The older form has
    // the base64 text directly under "$binary" and the subtype under a sibling "$type". Any other
    // shape leaves both pointers null and fails just below.
    if (binary.is_object() && only_keys(binary, { "base64", "subType" })) {
        base64 = &binary["base64"];
        subtype = &binary["subType"];
    } else if (binary.is_string() && object.contains("$type")) {
        base64 = &binary;
        subtype = &object["$type"];
    }
    if (!base64 || !subtype || !base64->is_string() || !subtype->is_string())
        return conversion_error("$binary", "must be {\"base64\": <text>, \"subType\": <hex text>}");
    // Subtype "4" or "04" gives 4, and "80" gives 128. The byte is cast straight to
    // bson_subtype_t, so every value from 0 to 255 is accepted.
    auto type = hex_byte(subtype->get_ref<std::string const&>());
    if (!type)
        return conversion_error("$binary", "subType must be one or two hexadecimal digits");
    // When base64 decoding fails, its own message becomes the $binary detail.
    auto bytes = decode_base64(base64->get_ref<std::string const&>());
    if (!bytes.ok())
        return conversion_error("$binary", bytes.error().message);
    bson_append_binary(at.parent, at.key, at.key_length, static_cast<bson_subtype_t>(*type),
        reinterpret_cast<uint8_t const*>(bytes->data()), static_cast<uint32_t>(bytes->size()));
    return Ok {};
}

Status append_uuid(AppendAt const& at, Json const& object)
{
    auto const* uuid = text_member(object, "$uuid");
    auto bytes = uuid ? uuid_bytes(uuid->get_ref<std::string const&>()) : std::nullopt;
    if (!bytes)
        return conversion_error("$uuid", "must be a hyphenated UUID text");
    // The length of 16 is fixed because uuid_bytes yields a value only for exactly 32 hexadecimal
    // digits, that is 16 bytes.
    bson_append_binary(at.parent, at.key, at.key_length, BSON_SUBTYPE_UUID, reinterpret_cast<uint8_t const*>(bytes->data()), 16);
    return Ok {};
}

// {"$code"}, or {"$code", "$scope"} with the scope's variables as a document.
Status append_code(AppendAt const& at, Json const& object)
{
    auto const* code = text_member(object, "$code");
    if (!code || has_nul(code->get_ref<std::string const&>()))
        return conversion_error("$code", "must be a text without NUL characters");
    // Without "$scope" the value is plain code. With it, the value becomes code with a scope, and
    // the scope must be an object.
    if (!object.contains("$scope")) {
        bson_append_code(at.parent, at.key, at.key_length, code->get_ref<std::string const&>().c_str());
        return Ok {};
    }
    if (!object["$scope"].is_object())
        return conversion_error("$scope", "must be an object");
    // The scope is built as a document of its own, with its members one level deeper than the
    // wrapper, and bson_append_code_with_scope then writes it into the parent. It is destroyed on
    // the failure path and on the success path.
    bson_t scope = BSON_INITIALIZER;
    for (auto const& [scope_key, scope_value] : object["$scope"].items()) {
        if (auto appended = append_json(&scope, scope_key, scope_value, at.depth + 1); !appended.ok()) {
            bson_destroy(&scope);
            return appended;
        }
    }
    bson_append_code_with_scope(at.parent, at.key, at.key_length, code->get_ref<std::string const&>().c_str(), &scope);
    bson_destroy(&scope);
    return Ok {};
}

Status append_timestamp(AppendAt const& at, Json const& object)
{
    Json const& stamp = object["$timestamp"];
    // Each of "t" and "i" must be a non-negative JSON integer no larger than 0xffffffff. A
    // negative number, a float or 4294967296 gives nullopt. The size check below then rules out
    // extra keys.
    auto field = [&](char const* name) -> std::optional<uint32_t> {
        if (!stamp.is_object() || !stamp.contains(name) || !stamp[name].is_number_unsigned() || stamp[name].get<uint64_t>() > 0xffffffffu)
            return std::nullopt;
        return static_cast<uint32_t>(stamp[name].get<uint64_t>());
    };
    auto t = field("t");
    auto i = field("i");
    if (!t || !i || stamp.size() != 2)
        return conversion_error("$timestamp", "must be {\"t\": <32-bit unsigned>, \"i\": <32-bit unsigned>}");
    bson_append_timestamp(at.parent, at.key, at.key_length, *t, *i);
    return Ok {};
}

Status append_regular_expression(AppendAt const& at, Json const& object)
{
    Json const& regex = object["$regularExpression"];
    if (!regex.is_object() || !only_keys(regex, { "pattern", "options" }) || !regex["pattern"].is_string() || !regex["options"].is_string())
        return conversion_error("$regularExpression", "must be {\"pattern\": <text>, \"options\": <text>}");
    auto const& pattern = regex["pattern"].get_ref<std::string const&>();
    // The options are copied because they are sorted in place, so "xim" is stored as "imx". The
    // pattern stays a reference.
    auto options = regex["options"].get<std::string>();
    if (has_nul(pattern) || has_nul(options))
        return conversion_error("$regularExpression", "pattern and options must not hold NUL characters");
    // The standard keeps the options in alphabetical order.
    std::sort(options.begin(), options.end());
    bson_append_regex(at.parent, at.key, at.key_length, pattern.c_str(), options.c_str());
    return Ok {};
}

Status append_db_pointer(AppendAt const& at, Json const& object)
{
    Json const& pointer = object["$dbPointer"];
    // The outer object and its "$id" must both have exactly the listed keys. {"$ref": "c", "$id":
    // {"$oid": "..."}} passes, and any extra key at either level fails.
    if (!pointer.is_object() || !only_keys(pointer, { "$ref", "$id" }) || !pointer["$ref"].is_string() || !pointer["$id"].is_object()
        || !only_keys(pointer["$id"], { "$oid" }))
        return conversion_error("$dbPointer", "must be {\"$ref\": <text>, \"$id\": {\"$oid\": <text>}}");
    // The ObjectId is checked before the collection name, so a bad $oid is reported with the $oid
    // error text rather than the $dbPointer one.
    auto oid = TRY(parse_oid(pointer["$id"]["$oid"]));
    auto const& collection = pointer["$ref"].get_ref<std::string const&>();
    if (has_nul(collection))
        return conversion_error("$dbPointer", "$ref must not hold NUL characters");
    bson_append_dbpointer(at.parent, at.key, at.key_length, collection.c_str(), &oid);
    return Ok {};
}

Status append_date(AppendAt const& at, Json const& object)
{
    // An error from parse_date returns through TRY before bson_append_date_time runs.
    bson_append_date_time(at.parent, at.key, at.key_length, TRY(parse_date(object["$date"])));
    return Ok {};
}

// {"$minKey": 1} or {"$maxKey": 1}.
Status append_bound_key(AppendAt const& at, Json const& object, char const* name, bool (*append)(bson_t*, char const*, int))
{
    // Only the JSON integer 1 is accepted. 1.0 is a float and fails, as do 0 and 2; get<int64_t>
    // also reads a 1 stored as unsigned.
    if (!object[name].is_number_integer() || object[name].get<int64_t>() != 1)
        return conversion_error(name, "must be 1");
    append(at.parent, at.key, at.key_length);
    return Ok {};
}

Status append_min_key(AppendAt const& at, Json const& object)
{
    return append_bound_key(at, object, "$minKey", bson_append_minkey);
}

Status append_max_key(AppendAt const& at, Json const& object)
{
    return append_bound_key(at, object, "$maxKey", bson_append_maxkey);
}

Status append_undefined(AppendAt const& at, Json const& object)
{
    // The value is compared with JSON true, so false, 1 or "true" all fail.
    if (object["$undefined"] != true)
        return conversion_error("$undefined", "must be true");
    bson_append_undefined(at.parent, at.key, at.key_length);
    return Ok {};
}

// One form of a type wrapper: exactly its key, or its key and a companion, and what appends it.
struct WrapperForm {
    char const* key;
    char const* companion; // null for a one-key form
    Status (*append)(AppendAt const&, Json const&);
};

// Each form matches by its exact key set, and no two forms share one, so at most one entry matches
// any object and their order does not change the result. {"$binary": {...}} takes the one-key
// entry and {"$binary": "...", "$type": "00"} the two-key one; both go to append_binary, just as
// both $code entries go to append_code.
constexpr WrapperForm wrapper_forms[] = {
    { "$oid", nullptr, append_oid },
    { "$symbol", nullptr, append_symbol },
    { "$numberInt", nullptr, append_number_int },
    { "$numberLong", nullptr, append_number_long },
    { "$numberDouble", nullptr, append_number_double },
    { "$numberDecimal", nullptr, append_number_decimal },
    { "$binary", nullptr, append_binary },
    { "$binary", "$type", append_binary },
    { "$uuid", nullptr, append_uuid },
    { "$code", nullptr, append_code },
    { "$code", "$scope", append_code },
    { "$timestamp", nullptr, append_timestamp },
    { "$regularExpression", nullptr, append_regular_expression },
    { "$dbPointer", nullptr, append_db_pointer },
    { "$date", nullptr, append_date },
    { "$minKey", nullptr, append_min_key },
    { "$maxKey", nullptr, append_max_key },
    { "$undefined", nullptr, append_undefined },
};

// Appends a type wrapper. Only called for objects that hold at least one wrapper key.
Status append_wrapper(bson_t* parent, std::string_view key, Json const& object, size_t depth)
{
    // An object that holds a wrapper key but matches no form's key set falls through to the error,
    // which lists its keys. Examples are {"$oid": "...", "a": 1} or {"$scope": {}} on its own,
    // which gives "Extended JSON: an object with the keys $oid, a is no type wrapper".
    for (auto const& form : wrapper_forms) {
        bool matches = form.companion ? only_keys(object, { form.key, form.companion }) : only_keys(object, { form.key });
        if (matches)
            return form.append(AppendAt { parent, key.data(), static_cast<int>(key.size()), depth }, object);
    }
    std::string keys;
    for (auto const& [name, ignored] : object.items())
        keys += (keys.empty() ? "" : ", ") + name;
    return make_error("Extended JSON: an object with the keys " + keys + " is no type wrapper");
}

Status append_json(bson_t* parent, std::string_view key, Json const& value, size_t depth)
{
    // The check runs on entry, with the top value at depth 0, so a value at depth 201 is refused
    // before anything is appended for it.
    if (depth > max_depth)
        return make_error("Extended JSON: nested more than " + std::to_string(max_depth) + " levels deep");
    // BSON keys end at a NUL byte: a key holding one would silently become another key.
    if (has_nul(key))
        return make_error("Extended JSON: a key must not hold a NUL character");
    // libbson takes keys as a pointer and an int length, so the string_view need not be
    // NUL-terminated.
    char const* k = key.data();
    int const k_length = static_cast<int>(key.size());
    switch (value.type()) {
    case Json::value_t::null:
        bson_append_null(parent, k, k_length);
        return Ok {};
    case Json::value_t::boolean:
        bson_append_bool(parent, k, k_length, value.get<bool>());
        return Ok {};
    // Signed integers that fit 32 bits become int32 and others int64: -5 gives int32, and
    // -3000000000 gives int64.
    case Json::value_t::number_integer: {
        auto number = value.get<int64_t>();
        if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max())
            bson_append_int32(parent, k, k_length, static_cast<int32_t>(number));
        else
            bson_append_int64(parent, k, k_length, number);
        return Ok {};
    }
    // Unsigned values take one of three widths. 7 and 2147483647 give int32, 2147483648 gives
    // int64, and anything above INT64_MAX, such as 18446744073709551615, gives a double, which may
    // round.
    case Json::value_t::number_unsigned: {
        auto number = value.get<uint64_t>();
        if (number <= uint64_t(std::numeric_limits<int32_t>::max()))
            bson_append_int32(parent, k, k_length, static_cast<int32_t>(number));
        else if (number <= uint64_t(std::numeric_limits<int64_t>::max()))
            bson_append_int64(parent, k, k_length, static_cast<int64_t>(number));
        else
            bson_append_double(parent, k, k_length, static_cast<double>(number));
        return Ok {};
    }
    case Json::value_t::number_float:
        bson_append_double(parent, k, k_length, value.get<double>());
        return Ok {};
    // BSON strings carry their length, so a text value holding NUL bytes is kept whole. Only keys
    // and C-string fields need the NUL checks.
    case Json::value_t::string: {
        auto const& text = value.get_ref<std::string const&>();
        bson_append_utf8(parent, k, k_length, text.data(), static_cast<int>(text.size()));
        return Ok {};
    }
    // BSON arrays are documents keyed "0", "1", "2" and so on in element order, with each element
    // one level deeper. The child is ended before an error returns, as in append_document.
    case Json::value_t::array: {
        bson_t child;
        bson_append_array_begin(parent, k, k_length, &child);
        size_t index = 0;
        for (auto const& element : value) {
            auto const element_key = std::to_string(index++);
            if (auto appended = append_json(&child, element_key, element, depth + 1); !appended.ok()) {
                bson_append_array_end(parent, &child);
                return appended;
            }
        }
        bson_append_array_end(parent, &child);
        return Ok {};
    }
    case Json::value_t::object: {
        // A single wrapper key anywhere in the object sends it to append_wrapper, so {"$date":
        // ..., "x": 1} fails rather than becoming a document. Query operators such as {"$gt": 5}
        // hold no wrapper key and stay documents.
        bool const wrapper = std::any_of(value.items().begin(), value.items().end(), [](auto const& item) { return wrapper_keys.contains(item.key()); });
        if (wrapper)
            return append_wrapper(parent, key, value, depth);
        return append_document(parent, key, value, depth);
    }
    // The kinds of nlohmann value left over, binary and discarded, end here.
    default:
        return make_error("Extended JSON: a value of this kind has no BSON form");
    }
}

} // namespace

// BSON holds values only under keys inside a document, so a value of any kind, scalars and arrays
// included, is stored under the key "v" of the holder, starting at depth 0. On failure TRY returns
// early and `result` is dropped with whatever was partly appended.
Result<BsonValue> extended_json_to_bson(Json const& value)
{
    BsonValue result;
    TRY(append_json(result.m_holder.get(), "v", value, 0));
    return result;
}

// True only for an embedded document; an array under "v" does not count.
bool BsonValue::is_document() const
{
    bson_iter_t iter;
    return bson_iter_init_find(&iter, m_holder.get(), "v") && BSON_ITER_HOLDS_DOCUMENT(&iter);
}

// Copies the embedded document's bytes into a new bson_t that the returned BsonDocument adopts.
// When "v" holds no document, a default-constructed BsonDocument is returned instead.
BsonDocument BsonValue::document() const
{
    bson_iter_t iter;
    uint32_t length = 0;
    uint8_t const* data = nullptr;
    if (!bson_iter_init_find(&iter, m_holder.get(), "v") || !BSON_ITER_HOLDS_DOCUMENT(&iter))
        return BsonDocument();
    bson_iter_document(&iter, &length, &data);
    return BsonDocument::adopt(bson_new_from_data(data, length));
}

// Copies the stored value under `key`, whatever its type. When "v" is not found, nothing is
// appended.
void BsonValue::append_to(bson_t* parent, std::string_view key) const
{
    bson_iter_t iter;
    if (bson_iter_init_find(&iter, m_holder.get(), "v"))
        bson_append_value(parent, key.data(), static_cast<int>(key.size()), bson_iter_value(&iter));
}

} // namespace velmora
