/*
 * Parses the two self-test environment values: an owner message split at "|" and an approval
 * decision with an optional wait after "@".
 */
#include "lib/selftest_env.h"

#include "base/text.h"

namespace velmora {

std::optional<SelftestMessage> parse_selftest_message(std::string_view value)
{
    auto first = value.find('|');
    if (first == std::string_view::npos)
        return std::nullopt;
    auto second = value.find('|', first + 1);
    // A third "|" rejects the value: "p|a|b|c" gives none, while "p|a|" gives an empty text.
    if (second == std::string_view::npos || value.find('|', second + 1) != std::string_view::npos)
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
    // Only the first "@" splits the value, so in "yes@1@2" the decision is "yes" and the wait is
    // read from "1@2".
    return { std::string(value.substr(0, at)), parse_unsigned(value.substr(at + 1)).value_or(0) };
}

} // namespace velmora
