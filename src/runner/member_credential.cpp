/*
 * Derives and checks the per-membership bridge credential. member_credential joins project id,
 * member id and mark with line feeds and takes the HMAC-SHA256 of that message, keyed with the
 * bridge token. current_member_credential looks up the member's present mark in the configuration.
 * member_credential_holds recomputes that value and compares it with the presented one.
 */
#include "runner/member_credential.h"

#include "base/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace velmora {

std::string member_credential(std::string_view bridge_token, std::string_view team, std::string_view agent,
    std::string_view mark)
{
    std::string message;
    // The extra 2 bytes are for the two line feeds between the three parts.
    message.reserve(team.size() + agent.size() + mark.size() + 2);
    message += team;
    message += '\n';
    message += agent;
    message += '\n';
    message += mark;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 yields a 32-byte digest, so `length` becomes 32 and the hex string has 64
    // characters.
    HMAC(EVP_sha256(), bridge_token.data(), static_cast<int>(bridge_token.size()),
        reinterpret_cast<unsigned char const*>(message.data()), message.size(), digest, &length);

    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i)
        append_hex_byte(hex, digest[i]);
    return hex;
}

std::string current_member_credential(Config const& config, std::string_view bridge_token, std::string_view team,
    std::string_view agent)
{
    auto const* member = find_project_member(config, team, agent);
    // An empty string means "no such member"; a real credential is never empty, so callers can
    // test for it.
    return member ? member_credential(bridge_token, team, agent, member->membership.mark) : std::string();
}

bool member_credential_holds(Config const& config, std::string_view bridge_token, std::string_view team,
    std::string_view agent, std::string_view presented)
{
    auto expected = current_member_credential(config, bridge_token, team, agent);
    // A missing member is refused even when `presented` is also empty. The size check must come
    // first because CRYPTO_memcmp reads `expected.size()` bytes from both buffers.
    if (expected.empty() || presented.size() != expected.size())
        return false;
    return CRYPTO_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

} // namespace velmora
