#include "mcp_stdio/mcp_messages.h"

#include "base/bounded_json.h"
#include "base/json_members.h"
#include "base/text.h"
#include "mcp_stdio/raw_member.h"

namespace velmora {
namespace {

Json initialize_result(Json const& params)
{
    // Whatever version the client asks for is echoed: the crew tools need nothing that any
    // protocol revision changed.
    auto requested = json_member(params, "protocolVersion");
    Json version = requested.is_string() ? requested : Json("2025-06-18");
    return Json { { "protocolVersion", std::move(version) },
        { "capabilities", Json { { "tools", Json::object() } } },
        { "serverInfo", Json { { "name", "crew" }, { "version", "0.6.0" } } } };
}

uint32_t tool_set_version_from_environment()
{
    auto text = env_text("VELMORA_V");
    return text ? parse_tool_set_version(*text).value_or(0) : 0;
}

} // namespace

std::optional<std::string> handle_mcp_line(std::string_view line, BridgeCaller const& bridge)
{
    auto message = parse_peer_json(line);
    if (!message || !message->is_object())
        return std::nullopt;
    auto id = message->find("id");
    if (id == message->end())
        return std::nullopt;

    auto method = json_text_member(*message, "method");
    auto params = json_member(*message, "params");
    Json answer = Json::object();
    if (method == "ping") {
        answer["result"] = Json::object();
    } else if (method == "initialize") {
        answer["result"] = initialize_result(params);
    } else if (method == "tools/list") {
        answer["result"] = Json { { "tools", mcp_tool_list(tool_set_version_from_environment()) } };
    } else if (method == "tools/call") {
        answer["result"] = call_crew_tool(json_text_member(params, "name"), json_member(params, "arguments"), bridge);
    } else {
        answer["error"] = Json { { "code", -32601 }, { "message", "method not found: " + method } };
    }
    // The id goes back exactly as the client wrote it: read and written again, a number such as
    // 1.50 or one beyond 64 bits would come back as another text, which a client may not match.
    auto raw_id = raw_member_text(line, "id");
    auto id_text = raw_id ? std::string(*raw_id) : id->dump(-1, ' ', false, Json::error_handler_t::replace);
    auto body = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    return R"({"jsonrpc":"2.0","id":)" + id_text + "," + body.substr(1);
}

} // namespace velmora
