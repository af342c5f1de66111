/*
 * Turns raw text from the window's message handler into a page request. It refuses the text unless
 * it carries the per-start key, then drops the key and hands the rest to parse_page_request.
 */
#include "desktop/channel/window_message.h"

#include "desktop/channel/same_secret.h"

namespace velmora::desktop {

Result<PageRequest> read_window_message(std::string_view text, std::string_view key)
{
    Json message;
    try {
        message = Json::parse(text);
    } catch (Json::exception const& error) {
        return make_error(std::string("page message is not JSON: ") + error.what());
    }
    auto given = message.is_object() ? message.find("key") : message.end();
    if (given == message.end() || !given->is_string() || key.empty() || !same_secret(given->get_ref<std::string const&>(), key))
        return make_error("refused a page message without the page's key");
    // The key is erased before parsing, so it is not passed on with the request.
    message.erase("key");
    return parse_page_request(std::move(message));
}

} // namespace velmora::desktop
