#include "config/json_output.h"

namespace velmora {

// nlohmann's writer already produces exactly these forms. A text that is not valid UTF-8 (a
// folder name taken from the file system, say) gets U+FFFD instead of throwing: a save must
// never fail on it.

std::string pretty_json_text(Json const& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

void append_compact_json_text(Json const& value, std::string& out)
{
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace velmora
