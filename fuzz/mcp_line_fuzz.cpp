// Feeds arbitrary bytes to the crew server's line handler the way the server reads its standard
// input: split at line feeds, reading stops at the first line that is not valid UTF-8, and one
// carriage return before the line feed goes. Besides memory and undefined-behaviour faults it
// checks that every answer is one JSON-RPC 2.0 object on one line.
#include "base/text.h"
#include "mcp_stdio/mcp_messages.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check_answer(std::string_view line, velmora::BridgeCaller const& bridge)
{
    using namespace velmora;
    auto answer = handle_mcp_line(line, bridge);
    if (!answer)
        return;
    if (answer->find('\n') != std::string::npos)
        std::abort();
    auto parsed = Json::parse(*answer, nullptr, false);
    if (!parsed.is_object() || parsed.value("jsonrpc", "") != "2.0" || !parsed.contains("id"))
        std::abort();
    if (parsed.contains("result") == parsed.contains("error"))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace velmora;
    std::string_view input(reinterpret_cast<char const*>(data), size);
    // The bridge echoes part of the whole input back, so its text reaches the answer as a
    // member's reply would, line feeds and invalid UTF-8 included.
    BridgeCaller bridge = [input](std::string_view path, Json) {
        return BridgeAnswer { path.size() % 2 == 0, std::string(input.substr(0, 64)) };
    };
    while (!input.empty()) {
        auto end = input.find('\n');
        auto line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (!is_valid_utf8(line))
            return 0;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        check_answer(line, bridge);
    }
    return 0;
}
