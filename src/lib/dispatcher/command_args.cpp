/*
 * Reads one page command's arguments by kind out of a JSON object, and gives every failure one
 * shape naming the key and the command. Each typed reader starts from find or required, checks the
 * JSON kind, then the range. The helpers in the anonymous namespace write the reason in the
 * configuration reader's style, e.g. "invalid type: string \"x\", expected u64" for the wrong
 * kind, or "invalid value: integer `-1`, expected u64" for a number out of range.
 */
#include "lib/dispatcher/command_args.h"

#include "config/record_reader.h"

#include <limits>
#include <optional>

namespace velmora {
namespace {

// Written as the configuration reader writes them, so every "invalid type" text reads alike:
// strings JSON-quoted, numbers in their shortest form with ".0" on integral floating points.
std::string quoted(std::string const& text)
{
    // No indentation, non-ASCII kept as UTF-8 rather than escaped, and invalid UTF-8 replaced
    // instead of throwing, so a malformed string still yields a message.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string found_text(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    // dump keeps the decimal point on integral values, so 3.0 reads `3.0` and 1.5 reads `1.5`.
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + quoted(value.get_ref<std::string const&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Any remaining value_t kind, such as binary or discarded.
    default: return "value";
    }
}

// A non-negative integer's value, whichever way the JSON value stores it.
std::optional<uint64_t> non_negative(Json const& value)
{
    // The JSON library's integer test is true for unsigned storage too, so unsigned is checked
    // first; -3 stored as int64 gives nullopt.
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

std::string out_of_range_text(Json const& value, std::string_view wanted)
{
    // Unsigned storage must print through uint64_t, or 18446744073709551615 would read as -1.
    std::string number = value.is_number_unsigned() ? std::to_string(value.get<uint64_t>())
                                                    : std::to_string(value.get<int64_t>());
    return "invalid value: integer `" + number + "`, expected " + std::string(wanted);
}

// The reader's description of a value of the wrong kind.
std::string invalid_type_text(Json const& found, std::string_view wanted)
{
    return "invalid type: " + found_text(found) + ", expected " + std::string(wanted);
}

} // namespace

CommandArgs::CommandArgs(std::string command, Json arguments)
    : m_command(std::move(command))
    , m_arguments(std::move(arguments))
{
}

Json const* CommandArgs::find(std::string_view key) const
{
    // Arguments that are not an object, such as null or an array, have no keys, so every key reads
    // as missing.
    if (!m_arguments.is_object())
        return nullptr;
    auto found = m_arguments.find(key);
    return found == m_arguments.end() ? nullptr : &*found;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const
{
    // E.g. key `limit` of command `db_table` gives "invalid args `limit` for command `db_table`: "
    // followed by the reason.
    return make_error("invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(reason));
}

Result<Json const*> CommandArgs::required(std::string_view key) const
{
    if (auto const* value = find(key))
        return value;
    // The missing-key reason repeats both names, e.g. "command db_table missing required key
    // limit".
    return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

Result<std::string> CommandArgs::text(std::string_view key) const
{
    Json const* value = TRY(required(key));
    // A present null fails here too, as "invalid type: null, expected a string".
    if (!value->is_string())
        return invalid(key, invalid_type_text(*value, "a string"));
    return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const
{
    Json const* value = find(key);
    // Missing and null both read as none; any other non-string kind still fails.
    if (!value || value->is_null())
        return std::optional<std::string> {};
    if (!value->is_string())
        return invalid(key, invalid_type_text(*value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> CommandArgs::boolean(std::string_view key) const
{
    Json const* value = TRY(required(key));
    if (!value->is_boolean())
        return invalid(key, invalid_type_text(*value, "a boolean"));
    return value->get<bool>();
}

Result<uint64_t> CommandArgs::unsigned_integer(std::string_view key) const
{
    Json const* value = TRY(required(key));
    // Floating points fail as the wrong kind even when integral, so 5.0 is rejected as "floating
    // point `5.0`".
    if (!value->is_number_integer())
        return invalid(key, invalid_type_text(*value, "u64"));
    auto number = non_negative(*value);
    // A negative integer passes the kind check and fails here: -3 gives "invalid value: integer
    // `-3`, expected u64".
    if (!number)
        return invalid(key, out_of_range_text(*value, "u64"));
    return *number;
}

Result<int64_t> CommandArgs::signed_integer(std::string_view key) const
{
    Json const* value = TRY(required(key));
    if (!value->is_number_integer())
        return invalid(key, invalid_type_text(*value, "i64"));
    // Only unsigned storage can exceed the signed range: 9223372036854775808 fails, while every
    // value stored as int64 passes.
    if (value->is_number_unsigned() && value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return invalid(key, out_of_range_text(*value, "i64"));
    return value->get<int64_t>();
}

Result<std::optional<uint64_t>> CommandArgs::optional_unsigned_integer(std::string_view key) const
{
    Json const* value = find(key);
    if (!value || value->is_null())
        return std::optional<uint64_t> {};
    // A present value goes through unsigned_integer, so it gets the same checks and texts as the
    // required form.
    return std::optional<uint64_t>(TRY(unsigned_integer(key)));
}

Result<uint16_t> CommandArgs::unsigned_16(std::string_view key) const
{
    Json const* value = TRY(required(key));
    if (!value->is_number_integer())
        return invalid(key, invalid_type_text(*value, "u16"));
    auto number = non_negative(*value);
    // 70000 passes the kind check and non_negative but fails this bound; -1 fails at non_negative.
    if (!number || *number > std::numeric_limits<uint16_t>::max())
        return invalid(key, out_of_range_text(*value, "u16"));
    return static_cast<uint16_t>(*number);
}

Result<Json> CommandArgs::value(std::string_view key) const
{
    // Returns a copy of the stored value, so the result does not depend on the arguments object.
    return *TRY(required(key));
}

Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const
{
    Json const* value = find(key);
    if (!value || value->is_null())
        return std::vector<std::string> {};
    if (!value->is_array())
        return invalid(key, invalid_type_text(*value, "a sequence"));
    std::vector<std::string> texts;
    // The first non-string element fails the whole list, and the reason names that element's kind
    // rather than the array's.
    texts.reserve(value->size());
    for (auto const& element : *value) {
        if (!element.is_string())
            return invalid(key, invalid_type_text(element, "a string"));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

Result<Config> CommandArgs::configuration(std::string_view key) const
{
    Json const* value = TRY(required(key));
    auto config = config_from_json(*value);
    // The record reader's message becomes the reason as it stands.
    if (!config.ok())
        return invalid(key, config.error().message);
    return std::move(config).value();
}

} // namespace velmora
