/*
 * Copies a JSON value by recursion, cutting each string: arrays and objects are rebuilt element by
 * element, and numbers, booleans and null come back as they are.
 */
#include "parse/truncate_json.h"

#include "base/text.h"

namespace velmora {

Json truncate_json(Json const& value, size_t max_chars)
{
    if (value.is_string())
        return truncate_chars(value.get_ref<std::string const&>(), max_chars);
    if (value.is_array()) {
        Json out = Json::array();
        for (auto const& element : value)
            out.push_back(truncate_json(element, max_chars));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto const& [key, element] : value.items())
            out[key] = truncate_json(element, max_chars);
        return out;
    }
    // Numbers, booleans and null have no string to cut.
    return value;
}

} // namespace velmora
