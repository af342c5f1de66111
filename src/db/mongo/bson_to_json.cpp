// BSON to relaxed Extended JSON version 2. libbson has its own writer, but it differs from the
// standard in places the page relies on (NaN sign, dates, number forms), so the walk is ours.

#include "base/base64.h"
#include "base/json_text_writer.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "db/mongo/extended_json.h"

#include <bson/bson.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora {
namespace {

// Deeper than any document a server stores; it bounds the recursion below on a 2 MiB thread.
constexpr size_t max_depth = 200;

Json wrapper(char const* key, Json value)
{
    Json object = Json::object();
    object[key] = std::move(value);
    return object;
}

std::string text_of(char const* bytes, uint32_t length)
{
    return decode_utf8_lossy(std::string_view(bytes, length));
}

std::string oid_text(bson_oid_t const* oid)
{
    char hex[25];
    bson_oid_to_string(oid, hex);
    return hex;
}

Json double_json(double value)
{
    if (std::isnan(value))
        return wrapper("$numberDouble", std::signbit(value) ? "-NaN" : "NaN");
    if (std::isinf(value))
        return wrapper("$numberDouble", value > 0 ? "Infinity" : "-Infinity");
    return value;
}

Json date_json(int64_t milliseconds)
{
    if (auto text = format_rfc3339_millis(milliseconds))
        return wrapper("$date", *text);
    return wrapper("$date", wrapper("$numberLong", std::to_string(milliseconds)));
}

Result<Json> value_json(bson_iter_t const& iter, size_t depth);

Result<Json> container_json(bson_iter_t& children, bool as_array, size_t depth)
{
    if (depth > max_depth)
        return make_error("the BSON document is nested more than " + std::to_string(max_depth) + " levels deep");
    Json result = as_array ? Json::array() : Json::object();
    while (bson_iter_next(&children)) {
        auto value = TRY(value_json(children, depth + 1));
        if (as_array)
            result.push_back(std::move(value));
        else
            result[text_of(bson_iter_key(&children), bson_iter_key_len(&children))] = std::move(value);
    }
    if (children.err_off != 0)
        return make_error("corrupt BSON at byte " + std::to_string(children.err_off));
    return result;
}

Result<Json> value_json(bson_iter_t const& iter, size_t depth)
{
    switch (bson_iter_type(&iter)) {
    case BSON_TYPE_DOUBLE:
        return double_json(bson_iter_double(&iter));
    case BSON_TYPE_UTF8: {
        uint32_t length = 0;
        char const* text = bson_iter_utf8(&iter, &length);
        return Json(text_of(text, length));
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY: {
        bson_iter_t children;
        if (!bson_iter_recurse(&iter, &children))
            return make_error("corrupt BSON: unreadable embedded document");
        return container_json(children, bson_iter_type(&iter) == BSON_TYPE_ARRAY, depth);
    }
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t length = 0;
        uint8_t const* data = nullptr;
        bson_iter_binary(&iter, &subtype, &length, &data);
        char subtype_hex[3];
        std::snprintf(subtype_hex, sizeof subtype_hex, "%02x", static_cast<unsigned>(subtype) & 0xff);
        Json binary = Json::object();
        binary["base64"] = encode_base64(std::string_view(reinterpret_cast<char const*>(data), length));
        binary["subType"] = subtype_hex;
        return wrapper("$binary", std::move(binary));
    }
    case BSON_TYPE_UNDEFINED:
        return wrapper("$undefined", true);
    case BSON_TYPE_OID:
        return wrapper("$oid", oid_text(bson_iter_oid(&iter)));
    case BSON_TYPE_BOOL:
        return Json(bson_iter_bool(&iter));
    case BSON_TYPE_DATE_TIME:
        return date_json(bson_iter_date_time(&iter));
    case BSON_TYPE_NULL:
        return Json(nullptr);
    case BSON_TYPE_REGEX: {
        char const* options = nullptr;
        char const* pattern = bson_iter_regex(&iter, &options);
        Json regex = Json::object();
        regex["pattern"] = decode_utf8_lossy(pattern ? pattern : "");
        regex["options"] = decode_utf8_lossy(options ? options : "");
        return wrapper("$regularExpression", std::move(regex));
    }
    case BSON_TYPE_DBPOINTER: {
        uint32_t length = 0;
        char const* collection = nullptr;
        bson_oid_t const* oid = nullptr;
        bson_iter_dbpointer(&iter, &length, &collection, &oid);
        Json pointer = Json::object();
        pointer["$ref"] = text_of(collection, length);
        pointer["$id"] = wrapper("$oid", oid_text(oid));
        return wrapper("$dbPointer", std::move(pointer));
    }
    case BSON_TYPE_CODE: {
        uint32_t length = 0;
        char const* code = bson_iter_code(&iter, &length);
        return wrapper("$code", text_of(code, length));
    }
    case BSON_TYPE_SYMBOL: {
        uint32_t length = 0;
        char const* symbol = bson_iter_symbol(&iter, &length);
        return wrapper("$symbol", text_of(symbol, length));
    }
    case BSON_TYPE_CODEWSCOPE: {
        uint32_t length = 0;
        uint32_t scope_length = 0;
        uint8_t const* scope_data = nullptr;
        char const* code = bson_iter_codewscope(&iter, &length, &scope_length, &scope_data);
        bson_t scope;
        bson_iter_t scope_iter;
        if (!bson_init_static(&scope, scope_data, scope_length) || !bson_iter_init(&scope_iter, &scope))
            return make_error("corrupt BSON: unreadable code scope");
        Json result = Json::object();
        result["$code"] = text_of(code, length);
        result["$scope"] = TRY(container_json(scope_iter, false, depth));
        return result;
    }
    case BSON_TYPE_INT32:
        return Json(bson_iter_int32(&iter));
    case BSON_TYPE_TIMESTAMP: {
        uint32_t timestamp = 0;
        uint32_t increment = 0;
        bson_iter_timestamp(&iter, &timestamp, &increment);
        Json value = Json::object();
        value["t"] = timestamp;
        value["i"] = increment;
        return wrapper("$timestamp", std::move(value));
    }
    case BSON_TYPE_INT64:
        return Json(bson_iter_int64(&iter));
    case BSON_TYPE_DECIMAL128: {
        bson_decimal128_t decimal;
        bson_iter_decimal128(&iter, &decimal);
        char text[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&decimal, text);
        return wrapper("$numberDecimal", std::string(text));
    }
    case BSON_TYPE_MAXKEY:
        return wrapper("$maxKey", 1);
    case BSON_TYPE_MINKEY:
        return wrapper("$minKey", 1);
    default:
        return make_error("unknown BSON type " + std::to_string(static_cast<int>(bson_iter_type(&iter))));
    }
}

} // namespace

Result<Json> bson_to_relaxed_json(bson_t const& document)
{
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &document))
        return make_error("corrupt BSON document");
    return container_json(iter, false, 0);
}

} // namespace velmora

namespace velmora {
namespace {

// The relaxed Extended JSON text of a document written straight into an answer that is cut
// after a number of characters, stopping where the cut no longer needs more. Strings, binary
// data and the texts of the other large types are converted only in their first part; the
// small scalar types take the same conversion as the tree above.
class CutJsonWalk {
public:
    CutJsonWalk(JsonTextWriter& out, size_t cut_after_chars)
        : m_out(out)
        // A character takes four bytes at most, so this many bytes hold more characters than
        // the cut keeps, also when the text ends in a string cut inside a character.
        , m_stop(4 * (cut_after_chars + 4))
    {
    }

    Status container(bson_iter_t& children, bool as_array, size_t depth)
    {
        if (depth > max_depth)
            return make_error("the BSON document is nested more than " + std::to_string(max_depth) + " levels deep");
        as_array ? m_out.begin_array() : m_out.begin_object();
        while (!full() && bson_iter_next(&children)) {
            if (!as_array)
                m_out.key(head(std::string_view(bson_iter_key(&children), bson_iter_key_len(&children))));
            TRY(value(children, depth + 1));
        }
        if (full())
            return Ok {};
        if (children.err_off != 0)
            return make_error("corrupt BSON at byte " + std::to_string(children.err_off));
        as_array ? m_out.end_array() : m_out.end_object();
        return Ok {};
    }

private:
    bool full() const { return m_out.size() >= m_stop; }
    size_t room() const { return full() ? 0 : m_stop - m_out.size(); }

    // The first bytes of a text, as many as can still show before the cut (each writes one
    // byte at least: escapes and replacements only add).
    std::string_view head(std::string_view text) const { return text.substr(0, room()); }

    void wrapped_text(char const* key, std::string_view text)
    {
        m_out.begin_object();
        m_out.key(key);
        m_out.string(head(text));
        m_out.end_object();
    }

    Status value(bson_iter_t const& iter, size_t depth)
    {
        if (full())
            return Ok {};
        uint32_t length = 0;
        switch (bson_iter_type(&iter)) {
        case BSON_TYPE_UTF8: {
            char const* text = bson_iter_utf8(&iter, &length);
            m_out.string(head(std::string_view(text, length)));
            return Ok {};
        }
        case BSON_TYPE_DOCUMENT:
        case BSON_TYPE_ARRAY: {
            bson_iter_t children;
            if (!bson_iter_recurse(&iter, &children))
                return make_error("corrupt BSON: unreadable embedded document");
            return container(children, bson_iter_type(&iter) == BSON_TYPE_ARRAY, depth);
        }
        case BSON_TYPE_BINARY: {
            bson_subtype_t subtype;
            uint8_t const* data = nullptr;
            bson_iter_binary(&iter, &subtype, &length, &data);
            // Whole groups of three bytes encode to the start of the whole value's base64.
            size_t const shown = std::min<size_t>(length, (room() / 4 + 1) * 3);
            char subtype_hex[3];
            std::snprintf(subtype_hex, sizeof subtype_hex, "%02x", static_cast<unsigned>(subtype) & 0xff);
            m_out.begin_object();
            m_out.key("$binary");
            m_out.begin_object();
            m_out.key("base64");
            m_out.string(encode_base64(std::string_view(reinterpret_cast<char const*>(data), shown)));
            m_out.key("subType");
            m_out.string(subtype_hex);
            m_out.end_object();
            m_out.end_object();
            return Ok {};
        }
        case BSON_TYPE_REGEX: {
            char const* options = nullptr;
            char const* pattern = bson_iter_regex(&iter, &options);
            m_out.begin_object();
            m_out.key("$regularExpression");
            m_out.begin_object();
            m_out.key("pattern");
            m_out.string(head(pattern ? pattern : ""));
            m_out.key("options");
            m_out.string(head(options ? options : ""));
            m_out.end_object();
            m_out.end_object();
            return Ok {};
        }
        case BSON_TYPE_DBPOINTER: {
            char const* collection = nullptr;
            bson_oid_t const* oid = nullptr;
            bson_iter_dbpointer(&iter, &length, &collection, &oid);
            m_out.begin_object();
            m_out.key("$dbPointer");
            m_out.begin_object();
            m_out.key("$ref");
            m_out.string(head(std::string_view(collection, length)));
            m_out.key("$id");
            m_out.value(wrapper("$oid", oid_text(oid)));
            m_out.end_object();
            m_out.end_object();
            return Ok {};
        }
        case BSON_TYPE_CODE: {
            char const* code = bson_iter_code(&iter, &length);
            wrapped_text("$code", std::string_view(code, length));
            return Ok {};
        }
        case BSON_TYPE_SYMBOL: {
            char const* symbol = bson_iter_symbol(&iter, &length);
            wrapped_text("$symbol", std::string_view(symbol, length));
            return Ok {};
        }
        case BSON_TYPE_CODEWSCOPE: {
            uint32_t scope_length = 0;
            uint8_t const* scope_data = nullptr;
            char const* code = bson_iter_codewscope(&iter, &length, &scope_length, &scope_data);
            bson_t scope;
            bson_iter_t scope_iter;
            if (!bson_init_static(&scope, scope_data, scope_length) || !bson_iter_init(&scope_iter, &scope))
                return make_error("corrupt BSON: unreadable code scope");
            m_out.begin_object();
            m_out.key("$code");
            m_out.string(head(std::string_view(code, length)));
            m_out.key("$scope");
            TRY(container(scope_iter, false, depth));
            if (!full())
                m_out.end_object();
            return Ok {};
        }
        default:
            m_out.value(TRY(value_json(iter, depth)));
            return Ok {};
        }
    }

    JsonTextWriter& m_out;
    size_t m_stop;
};

} // namespace

Status write_relaxed_json_cut(JsonTextWriter& out, bson_t const& document, size_t cut_after_chars)
{
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &document))
        return make_error("corrupt BSON document");
    return CutJsonWalk(out, cut_after_chars).container(iter, false, 0);
}

} // namespace velmora
