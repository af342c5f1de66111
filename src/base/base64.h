#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace velmora {

/// Encodes bytes as standard-alphabet base64 (RFC 4648) with "=" padding.
std::string encode_base64(std::string_view bytes);

/// Decodes standard-alphabet base64 (RFC 4648) with canonical "=" padding and no stray bits in
/// the last symbol; a refusal names the first fault as "Invalid symbol <byte>, offset <n>.",
/// "Invalid input length: <n>", "Invalid last symbol <byte>, offset <n>." or "Invalid padding".
Result<std::string> decode_base64(std::string_view text);

} // namespace velmora
