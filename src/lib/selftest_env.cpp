#include "lib/selftest_env.h"

#include <charconv>

namespace velmora {
namespace {

uint64_t parse_wait(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also stops at the first non-digit; the whole text must be the number.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

} // namespace

std::optional<SelftestMessage> parse_selftest_message(std::string_view value)
{
    auto first = value.find('|');
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = value.find('|', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    return SelftestMessage {
        std::string(value.substr(0, first)),
        std::string(value.substr(first + 1, second - first - 1)),
        std::string(value.substr(second + 1)),
    };
}

AutoApprove parse_auto_approve(std::string_view value)
{
    auto at = value.find('@');
    if (at == std::string_view::npos)
        return { std::string(value), 0 };
    return { std::string(value.substr(0, at)), parse_wait(value.substr(at + 1)) };
}

} // namespace velmora
