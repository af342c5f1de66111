// Feeds arbitrary bytes to the crew server's line handler as one input line. Besides memory and
// undefined-behaviour faults it checks that every answer is one JSON-RPC 2.0 object on one line.
#include "mcp_stdio/mcp_messages.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace velmora;
    std::string_view line(reinterpret_cast<char const*>(data), size);
    // The bridge echoes part of the input back, so its text reaches the answer as a member's
    // reply would, invalid UTF-8 included.
    BridgeCaller bridge = [line](std::string_view path, Json) {
        return BridgeAnswer { path.size() % 2 == 0, std::string(line.substr(0, 64)) };
    };
    auto answer = handle_mcp_line(line, bridge);
    if (!answer)
        return 0;
    if (answer->find('\n') != std::string::npos)
        std::abort();
    auto parsed = Json::parse(*answer, nullptr, false);
    if (!parsed.is_object() || parsed.value("jsonrpc", "") != "2.0" || !parsed.contains("id"))
        std::abort();
    if (parsed.contains("result") == parsed.contains("error"))
        std::abort();
    return 0;
}
