/*
 * Turns one text message from the page into a PageCommand, or into an error naming the first
 * problem found: not JSON, not an object, no unsigned "id", or no string "cmd".
 */
#include "desktop/page_message.h"

namespace velmora::desktop {

Result<PageCommand> parse_page_command(std::string_view text)
{
    Json message;
    try {
        message = Json::parse(text);
    } catch (Json::exception const& error) {
        return make_error(std::string("page message is not JSON: ") + error.what());
    }
    if (!message.is_object())
        return make_error("page message is not a JSON object");
    auto id = message.find("id");
    // Negative or fractional ids are rejected, for example -1 or 1.5.
    if (id == message.end() || !id->is_number_unsigned())
        return make_error("page message has no unsigned integer \"id\"");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return make_error("page message has no text \"cmd\"");
    PageCommand command;
    command.id = id->get<uint64_t>();
    command.cmd = cmd->get<std::string>();
    // Args of any JSON type are moved in as they are. When "args" is absent they stay null.
    if (auto args = message.find("args"); args != message.end())
        command.args = std::move(*args);
    return command;
}

} // namespace velmora::desktop
