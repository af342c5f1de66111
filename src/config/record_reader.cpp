/*
 * Turns either a parsed JSON text or a Json value into a Config through one set of templated read
 * rules, so both inputs get the same checks and messages. TextView wraps the position-keeping tree
 * and JsonView wraps Json; they expose the same kind, scalar, size and iteration calls, but only
 * TextView supplies a position. Records are read field by field through
 * schema::Schema<Record>::fields, from an object by key or from an array by declaration order, on
 * top of default_config(). The first failure stops the walk, and its message names what was found
 * and what was expected.
 */
#include "config/record_reader.h"

#include "config/json_text.h"
#include "config/record_schema.h"

#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

namespace velmora {
namespace {

// Where a failure happened: a position in the text form, nothing in the value form.
using Where = std::optional<TextPosition>;

// The record rules are written once, against this small view; the text form and the value form
// each supply one.
class TextView {
public:
    // Holds only a pointer, so the tree must outlive the view, as it does while read_config runs
    // inside parse_config_text.
    explicit TextView(TextValue const& value) : m_value(&value) {}

    JsonKind kind() const { return m_value->kind; }
    bool boolean() const { return m_value->boolean; }
    int64_t integer() const { return m_value->integer; }
    uint64_t unsigned_integer() const { return m_value->unsigned_integer; }
    double floating() const { return m_value->floating; }
    std::string const& string() const { return m_value->string; }
    // Counts elements for an array and members for anything else, which gives zero for a scalar.
    size_t size() const { return kind() == JsonKind::Array ? m_value->elements.size() : m_value->members.size(); }
    Where where() const { return m_value->position; }

    template<typename Visit>
    Status each_element(Visit&& visit) const
    {
        for (auto const& element : m_value->elements) {
            // A failing visit stops the loop and its status is returned unchanged.
            if (auto status = visit(TextView(element)); !status.ok())
                return status;
        }
        return Ok {};
    }

    template<typename Visit>
    Status each_member(Visit&& visit) const
    {
        for (auto const& member : m_value->members) {
            // The key's own position goes with each member, so duplicate-key and provider failures
            // point at the key, not at its value.
            if (auto status = visit(std::string_view(member.key), Where(member.key_position), TextView(member.value));
                !status.ok())
                return status;
        }
        return Ok {};
    }

private:
    TextValue const* m_value;
};

class JsonView {
public:
    explicit JsonView(Json const& value) : m_value(&value) {}

    JsonKind kind() const
    {
        // Signed integers are sorted by sign, so a 5 stored as signed reads as Unsigned, just as
        // in the text form. Null also falls to the default branch.
        switch (m_value->type()) {
        case Json::value_t::boolean:
            return JsonKind::Boolean;
        case Json::value_t::number_integer:
            return m_value->get<int64_t>() < 0 ? JsonKind::Integer : JsonKind::Unsigned;
        case Json::value_t::number_unsigned:
            return JsonKind::Unsigned;
        case Json::value_t::number_float:
            return JsonKind::Float;
        case Json::value_t::string:
            return JsonKind::String;
        case Json::value_t::array:
            return JsonKind::Array;
        case Json::value_t::object:
            return JsonKind::Object;
        default:
            // Binary and discarded values never come out of parsed JSON; treat them as nothing.
            return JsonKind::Null;
        }
    }
    bool boolean() const { return m_value->get<bool>(); }
    int64_t integer() const { return m_value->get<int64_t>(); }
    uint64_t unsigned_integer() const { return m_value->get<uint64_t>(); }
    double floating() const { return m_value->get<double>(); }
    // Returns a reference into the Json, without a copy; callers use it only after kind() is
    // String.
    std::string const& string() const { return m_value->get_ref<std::string const&>(); }
    size_t size() const { return m_value->size(); }
    // With no position, failure() appends no suffix, so messages from Json input carry no line and
    // column.
    Where where() const { return std::nullopt; }

    template<typename Visit>
    Status each_element(Visit&& visit) const
    {
        for (auto const& element : *m_value) {
            if (auto status = visit(JsonView(element)); !status.ok())
                return status;
        }
        return Ok {};
    }

    template<typename Visit>
    Status each_member(Visit&& visit) const
    {
        for (auto it = m_value->begin(); it != m_value->end(); ++it) {
            if (auto status = visit(std::string_view(it.key()), Where(), JsonView(it.value())); !status.ok())
                return status;
        }
        return Ok {};
    }

private:
    Json const* m_value;
};

Error failure(std::string text, Where where)
{
    // Only the text form has a position, so only its messages get " at line L column C".
    if (where)
        text += position_suffix(*where);
    return make_error(std::move(text));
}

std::string quoted(std::string const& text)
{
    // The text as a JSON string literal, quotes and escapes included: a"b becomes "a\"b". Invalid
    // UTF-8 becomes U+FFFD rather than throwing.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template<typename View>
std::string found(View value)
{
    // Describes a value for a message: `"x"` becomes string "x", `-3` becomes integer `-3`.
    // Containers are named by kind alone.
    switch (value.kind()) {
    case JsonKind::Null:
        return "null";
    case JsonKind::Boolean:
        return value.boolean() ? "boolean `true`" : "boolean `false`";
    case JsonKind::Integer:
        return "integer `" + std::to_string(value.integer()) + "`";
    case JsonKind::Unsigned:
        return "integer `" + std::to_string(value.unsigned_integer()) + "`";
    case JsonKind::LargeInteger:
        return "integer `" + value.string() + "`";
    case JsonKind::Float:
        // The shortest text that reads back as the same number, with ".0" on integral values.
        return "floating point `" + Json(value.floating()).dump() + "`";
    case JsonKind::String:
        return "string " + quoted(value.string());
    case JsonKind::Array:
        return "sequence";
    case JsonKind::Object:
        return "map";
    }
    return "null";
}

template<typename View>
Error invalid_type(View value, std::string_view wanted)
{
    return failure("invalid type: " + found(value) + ", expected " + std::string(wanted), value.where());
}

template<typename View>
Status read(View value, std::string& out)
{
    if (value.kind() != JsonKind::String)
        return invalid_type(value, "a string");
    out = value.string();
    return Ok {};
}

template<typename View>
Status read(View value, DbKind& out)
{
    std::string text;
    TRY(read(value, text));
    // Any string is taken as a DbKind; nothing here checks its value.
    out = DbKind(std::move(text));
    return Ok {};
}

template<typename View>
Status read(View value, bool& out)
{
    if (value.kind() != JsonKind::Boolean)
        return invalid_type(value, "a boolean");
    out = value.boolean();
    return Ok {};
}

template<typename View, typename Number>
Status read_unsigned(View value, Number& out, char const* type_name)
{
    switch (value.kind()) {
    case JsonKind::Unsigned:
        // A non-negative integer that is too large is the right type with a wrong value: 70000 for
        // a u16 gives "invalid value: integer `70000`, expected u16".
        if (value.unsigned_integer() > std::numeric_limits<Number>::max()) {
            return failure("invalid value: integer `" + std::to_string(value.unsigned_integer()) + "`, expected "
                    + type_name,
                value.where());
        }
        out = static_cast<Number>(value.unsigned_integer());
        return Ok {};
    // A negative integer, or one beyond 64 bits, is also reported as a wrong value, such as `-1`
    // for a u32. Floats such as 3.0, strings and the rest get "invalid type".
    case JsonKind::Integer:
    case JsonKind::LargeInteger:
        return failure("invalid value: " + found(value) + ", expected " + type_name, value.where());
    default:
        return invalid_type(value, type_name);
    }
}

template<typename View>
Status read(View value, uint16_t& out)
{
    return read_unsigned(value, out, "u16");
}

template<typename View>
Status read(View value, uint32_t& out)
{
    return read_unsigned(value, out, "u32");
}

template<typename View>
Status read(View value, uint64_t& out)
{
    return read_unsigned(value, out, "u64");
}

Status provider_from_text(std::string_view text, Where where, Provider& out)
{
    // The match is exact and case-sensitive: "Claude" is an unknown variant.
    if (text == "claude") {
        out = Provider::Claude;
        return Ok {};
    }
    if (text == "codex") {
        out = Provider::Codex;
        return Ok {};
    }
    return failure("unknown variant `" + std::string(text) + "`, expected `claude` or `codex`", where);
}

// The provider is a text, or an object whose only key is the text and whose value is null (the
// tagged form some writers produce for a variant without data).
template<typename View>
Status read(View value, Provider& out)
{
    if (value.kind() == JsonKind::String)
        return provider_from_text(value.string(), value.where(), out);
    if (value.kind() != JsonKind::Object)
        return invalid_type(value, "string or map");
    // `{}` and `{"claude": null, "codex": null}` are both refused here by their length, 0 and 2.
    if (value.size() != 1) {
        return failure(
            "invalid length " + std::to_string(value.size()) + ", expected map with a single key", value.where());
    }
    // The single key names the provider, and its value must be null, so `{"codex": null}` reads as
    // Codex.
    return value.each_member([&](std::string_view key, Where where, View payload) -> Status {
        if (auto status = provider_from_text(key, where, out); !status.ok())
            return status;
        if (payload.kind() != JsonKind::Null)
            return invalid_type(payload, "null");
        return Ok {};
    });
}

// A repeated environment name is not an error: the later value wins, as for any map.
template<typename View>
Status read(View value, std::map<std::string, std::string>& out)
{
    if (value.kind() != JsonKind::Object)
        return invalid_type(value, "a map");
    // The map is cleared first, so a stored map is replaced, not merged.
    out.clear();
    return value.each_member([&](std::string_view key, Where, View text) -> Status {
        std::string entry;
        if (auto status = read(text, entry); !status.ok())
            return status;
        out.insert_or_assign(std::string(key), std::move(entry));
        return Ok {};
    });
}

template<typename View, schema::IsRecord Record>
Status read(View value, Record& out);

template<typename View, typename Element>
Status read(View value, std::vector<Element>& out)
{
    if (value.kind() != JsonKind::Array)
        return invalid_type(value, "a sequence");
    // Cleared first, so the list read replaces any default list rather than extending it.
    out.clear();
    out.reserve(value.size());
    return value.each_element([&](View element) -> Status {
        // Each element starts value-initialised and is pushed only once read; the first failing
        // element fails the whole list.
        Element item {};
        if (auto status = read(element, item); !status.ok())
            return status;
        out.push_back(std::move(item));
        return Ok {};
    });
}

// Reads `value` into `field` of `record`, then applies the field's own rule, if it has one.
template<typename View, typename Record, typename Field>
Status read_field(View value, Field const& field, Record& record)
{
    TRY(read(value, record.*(field.member)));
    // The rule runs on the value as stored, and the failure describes the value as it was found in
    // the input.
    if (field.accepts && !field.accepts(record.*(field.member)))
        return failure("invalid value: " + found(value) + ", expected " + std::string(field.expected), value.where());
    return Ok {};
}

// Reads `value` into the field named `key`; a key that names no field is skipped.
template<typename View, typename Record>
Status read_named_field(View value, std::string_view key, Record& record)
{
    Status status = Ok {};
    // Returns true once the key matches, which ends the fold.
    auto read_if_named = [&](auto const& field) {
        if (field.key != key)
            return false;
        status = read_field(value, field, record);
        return true;
    };
    // The `||` fold tries fields in declaration order and stops at the first whose key matches. If
    // none matches, status stays Ok, which is how unknown keys are skipped.
    std::apply([&](auto const&... field) { (void)(read_if_named(field) || ...); }, schema::Schema<Record>::fields);
    return status;
}

template<typename View, typename Record>
Status read_field_at(View value, size_t index, Record& record)
{
    Status status = Ok {};
    size_t position = 0;
    auto read_if_at = [&](auto const& field) {
        // position counts every field tried, so the fold stops at the field whose place equals
        // index.
        if (position++ != index)
            return false;
        status = read_field(value, field, record);
        return true;
    };
    std::apply([&](auto const&... field) { (void)(read_if_at(field) || ...); }, schema::Schema<Record>::fields);
    return status;
}

// Fields are read over the record's defaults, so an absent key keeps its default; `Settings`
// starts from default_settings() for the same reason.
template<typename View, schema::IsRecord Record>
Status read(View value, Record& out)
{
    // The number of entries in the record's schema tuple, the most elements an array form may
    // have.
    constexpr size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(schema::Schema<Record>::fields)>>;
    if (value.kind() == JsonKind::Object) {
        // Holds views into the keys, which stay valid because the tree or Json outlives the walk.
        // A repeated key fails at its second occurrence, before that value is read.
        std::unordered_set<std::string_view> seen;
        return value.each_member([&](std::string_view key, Where where, View member) -> Status {
            if (!seen.insert(key).second)
                return failure("duplicate field `" + std::string(key) + "`", where);
            return read_named_field(member, key, out);
        });
    }
    if (value.kind() == JsonKind::Array) {
        // A record may come as its fields in declaration order; missing trailing ones keep defaults.
        if (value.size() > field_count) {
            return failure("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array",
                value.where());
        }
        size_t index = 0;
        // Element i goes to the i-th field of the schema.
        return value.each_element([&](View element) { return read_field_at(element, index++, out); });
    }
    // Null, booleans, numbers and strings cannot be records: "expected struct Name".
    return invalid_type(value, "struct " + std::string(schema::Schema<Record>::name));
}

template<typename View>
Result<Config> read_config(View root)
{
    // Reading goes over default_config(), so top-level keys that are absent keep their defaults.
    Config config = default_config();
    if (auto status = read(root, config); !status.ok())
        return status.release_error();
    return config;
}

} // namespace

Result<Config> parse_config_text(std::string_view text)
{
    // A syntax failure returns here with its position, before any record rule runs.
    auto root = TRY(parse_json_text(text));
    return read_config(TextView(root));
}

Result<Config> config_from_json(Json const& value)
{
    // Same rules as the text form, but the messages carry no position.
    return read_config(JsonView(value));
}

std::vector<DbConn> deserialize_db_conn(std::vector<Json> const& values)
{
    std::vector<DbConn> connections;
    for (auto const& value : values) {
        DbConn connection;
        // Each entry is read on its own: one that fails is dropped without a message, and the rest
        // keep their order.
        if (read(JsonView(value), connection).ok())
            connections.push_back(std::move(connection));
    }
    return connections;
}

} // namespace velmora
