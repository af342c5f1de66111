/*
 * Turns a member's three texts into one header value and back. Writing hex-encodes the credential,
 * team and agent in that order and joins them with single spaces. Reading splits at the first two
 * spaces and decodes each part with the lowercase-only hex reader below.
 */
#include "base/member_credential_field.h"

#include "base/hex.h"

namespace velmora {
namespace {

std::optional<unsigned> hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return unsigned(digit - '0');
    if (digit >= 'a' && digit <= 'f')
        return unsigned(digit - 'a' + 10);
    return std::nullopt;
}

// An odd count of digits, or any digit outside 0-9 and a-f (uppercase included), makes the whole
// text unreadable. An empty text decodes to an empty string.
std::optional<std::string> from_hex(std::string_view digits)
{
    if (digits.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        auto high = hex_value(digits[i]);
        auto low = hex_value(digits[i + 1]);
        if (!high || !low)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*high << 4 | *low));
    }
    return bytes;
}

} // namespace

std::string write_member_credential_field(MemberCredentialField const& member)
{
    std::string value;
    for (auto const* text : { &member.credential, &member.team, &member.agent }) {
        for (char byte : *text)
            append_hex_byte(value, static_cast<unsigned char>(byte));
        value += ' ';
    }
    value.pop_back();
    return value;
}

std::optional<MemberCredentialField> read_member_credential_field(std::string_view value)
{
    auto first = value.find(' ');
    auto second = first == std::string_view::npos ? first : value.find(' ', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto credential = from_hex(value.substr(0, first));
    auto team = from_hex(value.substr(first + 1, second - first - 1));
    auto agent = from_hex(value.substr(second + 1));
    // Only the credential must be non-empty: "6b  61" reads as credential "k", an empty team and
    // agent "a". A further space lands in the agent part and fails its decoding.
    if (!credential || credential->empty() || !team || !agent)
        return std::nullopt;
    return MemberCredentialField { std::move(*team), std::move(*agent), std::move(*credential) };
}

} // namespace velmora
