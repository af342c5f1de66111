#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The owner message a self-test run sends at start.
struct SelftestMessage {
    std::string team;
    std::string agent;
    std::string text;
};

/// Splits the value of VELMORA_SELFTEST at every "|" into project id, member id and text; none
/// unless there are exactly three parts (so a text cannot hold a "|").
std::optional<SelftestMessage> parse_selftest_message(std::string_view value);

/// How a self-test run answers approval requests.
struct AutoApprove {
    std::string decision;
    uint64_t wait_ms { 0 };
};

/// Reads VELMORA_AUTOAPPROVE: the decision before the first "@" and the wait in milliseconds
/// after it (one leading "+" allowed; empty, invalid or overflowing text gives 0); without "@"
/// the whole value is the decision and the wait is 0.
AutoApprove parse_auto_approve(std::string_view value);

} // namespace velmora
