#include "runner/member_credential.h"

#include "base/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace velmora {

std::string member_credential(std::string_view bridge_token, std::string_view team, std::string_view agent)
{
    std::string message;
    message.reserve(team.size() + agent.size() + 1);
    message += team;
    message += '\n';
    message += agent;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), bridge_token.data(), static_cast<int>(bridge_token.size()),
        reinterpret_cast<unsigned char const*>(message.data()), message.size(), digest, &length);

    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i)
        append_hex_byte(hex, digest[i]);
    return hex;
}

bool credential_matches(std::string_view bridge_token, std::string_view team, std::string_view agent,
    std::string_view presented)
{
    auto expected = member_credential(bridge_token, team, agent);
    if (presented.size() != expected.size())
        return false;
    return CRYPTO_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

} // namespace velmora
