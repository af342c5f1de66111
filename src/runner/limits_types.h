#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

/// A provider account currently at its usage limit, keyed by "<provider>:<account id>".
struct UsageLimit {
    std::string provider;
    std::string account; // "" = the machine's own login
    std::string message;
    std::optional<int64_t> resets_at;
    int64_t since { 0 };
};

} // namespace velmora
