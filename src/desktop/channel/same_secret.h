#pragma once

#include <string_view>

namespace velmora::desktop {

/// Whether two secrets (a key, a token) are equal, compared in full whatever the first
/// difference, so the time taken tells nothing about the secret.
inline bool same_secret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace velmora::desktop
