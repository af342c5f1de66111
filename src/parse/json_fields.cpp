/*
 * Lenient path lookups on parsed JSON. json_at walks object keys one step at a time, and each
 * reader builds on it, so a missing key or a non-object step gives that reader's absent value.
 */
#include "parse/json_fields.h"

namespace velmora {

// An empty path returns value itself.
Json const* json_at(Json const& value, std::initializer_list<std::string_view> path)
{
    Json const* current = &value;
    for (auto key : path) {
        if (!current->is_object())
            return nullptr;
        auto found = current->find(key);
        if (found == current->end())
            return nullptr;
        current = &*found;
    }
    return current;
}

std::optional<std::string> json_text(Json const& value, std::initializer_list<std::string_view> path)
{
    auto const* found = json_at(value, path);
    if (!found || !found->is_string())
        return std::nullopt;
    // The string is copied out, so the result does not depend on value's lifetime.
    return found->get_ref<std::string const&>();
}

std::string json_text_or(Json const& value, std::initializer_list<std::string_view> path, std::string_view fallback)
{
    auto text = json_text(value, path);
    return text ? std::move(*text) : std::string(fallback);
}

std::optional<uint64_t> json_unsigned(Json const& value, std::initializer_list<std::string_view> path)
{
    auto const* found = json_at(value, path);
    if (!found)
        return std::nullopt;
    if (found->is_number_unsigned())
        return found->get<uint64_t>();
    // A negative integer such as -3 reads as none, not as a wrapped huge number.
    if (found->is_number_integer() && found->get<int64_t>() >= 0)
        return static_cast<uint64_t>(found->get<int64_t>());
    return std::nullopt;
}

bool json_flag(Json const& value, std::initializer_list<std::string_view> path)
{
    auto const* found = json_at(value, path);
    return found && found->is_boolean() && found->get<bool>();
}

// Absent reads as JSON null, the same as a stored null.
Json json_copy(Json const& value, std::initializer_list<std::string_view> path)
{
    auto const* found = json_at(value, path);
    return found ? *found : Json(nullptr);
}

} // namespace velmora
