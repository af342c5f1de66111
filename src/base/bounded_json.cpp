#include "base/bounded_json.h"

namespace velmora {
namespace {

struct TooDeep {};

} // namespace

std::optional<Json> parse_peer_json(std::string_view text, size_t max_depth)
{
    // The parser itself keeps its own stack, but it still builds the value; refuse before a
    // level beyond the limit is opened.
    Json::parser_callback_t guard = [max_depth](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && static_cast<size_t>(depth) >= max_depth)
            throw TooDeep {};
        return true;
    };
    try {
        auto value = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (TooDeep const&) {
        return std::nullopt;
    }
}

} // namespace velmora
