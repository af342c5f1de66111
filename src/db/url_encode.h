#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// Percent-encodes every byte that is not an ASCII letter or digit ("%" and two upper-case hex
/// digits), for user names and passwords inside MongoDB and Redis addresses.
std::string url_encode_component(std::string_view text);

} // namespace velmora
