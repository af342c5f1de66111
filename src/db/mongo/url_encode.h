#pragma once

#include <string>
#include <string_view>

namespace velmora {

/// Percent-encodes every byte that is not an ASCII letter or digit ("%" and two upper-case hex
/// digits): the spelling a password takes inside an address, which error texts are scrubbed of.
std::string url_encode_component(std::string_view text);

} // namespace velmora
