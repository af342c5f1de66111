/*
 * Reads page messages into either an application command or a framework operation, checks
 * operations against the window's capability list, and writes the JSON texts of replies, failures
 * and events. A message with "cmd" is a command even if it also has "op". Only an operation's
 * arguments are forced to be an object here; a command's arguments pass on as they came.
 * Capability entries are either a bare operation name or "name:pattern".
 */
#include "desktop/channel/framework_op.h"

#include "desktop/app.h"

namespace velmora::desktop {

namespace {

std::string dump(Json const& message)
{
    // Indent -1 gives compact one-line JSON, and invalid UTF-8 in strings is replaced instead of
    // throwing.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool pattern_matches(std::string_view pattern, std::string_view argument)
{
    // Only a trailing "*" is a wildcard: "abc*" matches both "abc" and "abcdef". A pattern without
    // it must equal the argument.
    if (pattern.ends_with('*')) {
        pattern.remove_suffix(1);
        return argument.starts_with(pattern);
    }
    return argument == pattern;
}

} // namespace

Result<PageRequest> parse_page_request(Json message)
{
    if (!message.is_object())
        return make_error("page message is not a JSON object");
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned())
        return make_error("page message has no unsigned integer \"id\"");
    Json args;
    if (auto found = message.find("args"); found != message.end())
        args = std::move(*found);

    if (auto cmd = message.find("cmd"); cmd != message.end()) {
        if (!cmd->is_string())
            return make_error("page message has no text \"cmd\"");
        // The core answers arguments that are not an object itself, naming the command.
        return PageRequest(PageCommand { id->get<uint64_t>(), cmd->get<std::string>(), std::move(args) });
    }
    auto op = message.find("op");
    if (op == message.end() || !op->is_string())
        return make_error("page message has neither a text \"cmd\" nor a text \"op\"");
    // Missing args (null) become an empty object, so an operation may leave them out.
    if (args.is_null())
        args = Json::object();
    if (!args.is_object())
        return make_error("the arguments of \"" + op->get<std::string>() + "\" are not a JSON object");
    return PageRequest(FrameworkCall { id->get<uint64_t>(), op->get<std::string>(), std::move(args) });
}

bool operation_allowed(AppContext const& context, std::string_view op)
{
    for (std::string_view entry : context.capabilities) {
        // A scoped entry grants the operation here whatever its pattern. The ':' check keeps an
        // entry that merely begins with the name, such as "app.names", from granting "app.name".
        if (entry == op || (entry.starts_with(op) && entry.substr(op.size()).starts_with(':')))
            return true;
    }
    return false;
}

bool operation_allowed_for(AppContext const& context, std::string_view op, std::string_view argument)
{
    for (std::string_view entry : context.capabilities) {
        if (entry == op)
            return true;
        if (entry.starts_with(op) && entry.substr(op.size()).starts_with(':')
            && pattern_matches(entry.substr(op.size() + 1), argument))
            return true;
    }
    return false;
}

std::string operation_reply(uint64_t id, Json value)
{
    Json message = Json::object();
    message["id"] = id;
    message["ok"] = true;
    message["value"] = std::move(value);
    return dump(message);
}

std::string operation_failure(uint64_t id, std::string_view text)
{
    Json message = Json::object();
    message["id"] = id;
    message["ok"] = false;
    message["error"] = text;
    return dump(message);
}

std::string framework_event_message(std::string_view event, Json payload)
{
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = std::move(payload);
    return dump(message);
}

} // namespace velmora::desktop
