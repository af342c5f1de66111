#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

/// A minisign public key: the key id the signatures name and the Ed25519 key.
struct MinisignKey {
    std::array<uint8_t, 8> key_id {};
    std::array<uint8_t, 32> public_key {};
};

/// Reads a minisign public key given as base64 of the whole public key file (its comment line
/// and its key line), or as the key line alone.
Result<MinisignKey> read_minisign_key(std::string_view text);

/// Checks a minisign signature over `data`, given as base64 of the whole signature file. The
/// key id must be the key's; the signature may be the plain Ed25519 one or the one over the
/// data's BLAKE2b-512 hash; the global signature must hold over the signature and the trusted
/// comment. Answers the trusted comment, which only then may be believed.
Result<std::string> verify_minisign(MinisignKey const& key, std::string_view signature_base64, std::string_view data);

/// The key id as minisign prints it: upper-case hexadecimal without leading zeros.
std::string key_id_text(std::array<uint8_t, 8> const& key_id);

} // namespace velmora
