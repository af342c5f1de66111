#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

namespace velmora {

// Lenient reading of one member of a JSON object: a value that is no object, a missing key and
// a value of another type all read as absent.

/// The member `key` of `object`; null when `object` is no object or has no such member.
template<typename JsonType>
JsonType const& json_member(JsonType const& object, char const* key)
{
    static JsonType const absent;
    if (!object.is_object())
        return absent;
    auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

/// The text member `key` of `object`; `fallback` when it is missing or not a string.
template<typename JsonType>
std::string json_text_member(JsonType const& object, char const* key, std::string_view fallback = {})
{
    auto const& value = json_member(object, key);
    return value.is_string() ? value.template get<std::string>() : std::string(fallback);
}

} // namespace velmora
