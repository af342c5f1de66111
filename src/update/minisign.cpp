/*
 * Reads minisign public keys and verifies minisign signature files over downloaded data, using
 * libsodium's Ed25519 and BLAKE2b routines. Decoded key and signature lines hold a two-byte
 * algorithm tag, an eight-byte key id and then the key or signature bytes; decode_line checks
 * their exact length before any copy at a fixed offset. verify_minisign starts the library through
 * sodium_ready, then checks the key id, the data signature and finally the global signature over
 * signature and trusted comment, answering that comment only when all of them hold.
 */
#include "update/minisign.h"

#include "base/base64.h"
#include "base/hex.h"
#include "base/text.h"

#include <cstring>
#include <sodium.h>
#include <vector>

namespace velmora {
namespace {

// The untrusted prefix has no trailing blank, so any text after the colon passes; the trusted
// prefix's blank is cut off the comment that is checked and returned.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Algorithm tags: "Ed" signs the data itself, "ED" signs its BLAKE2b-512 hash.
constexpr std::string_view plain_algorithm = "Ed";
constexpr std::string_view hashed_algorithm = "ED";
constexpr size_t key_line_bytes = 2 + 8 + 32;
constexpr size_t signature_line_bytes = 2 + 8 + 64;
constexpr size_t hash_bytes = 64;

// The function-local static makes sodium_init run once, on the first call; later calls only reread
// its result, so a failed start keeps failing.
Status sodium_ready()
{
    static int const status = sodium_init();
    if (status < 0)
        return make_error("the signature library cannot start");
    return Ok {};
}

// `what` names the line in the message: a 41-byte key gives "the public key has 41 bytes instead
// of 42".
Result<std::string> decode_line(std::string_view line, size_t expected_bytes, std::string_view what)
{
    auto decoded = decode_base64(line);
    if (!decoded)
        return make_error(std::string(what) + " is not base64: " + decoded.error().message);
    if (decoded->size() != expected_bytes)
        return make_error(std::string(what) + " has " + std::to_string(decoded->size()) + " bytes instead of " + std::to_string(expected_bytes));
    return decoded;
}

} // namespace

std::string key_id_text(std::array<uint8_t, 8> const& key_id)
{
    // minisign prints the id as a little-endian 64-bit number in hexadecimal, without leading
    // zeros; the same form lets the owner match it with the tool's output.
    std::string text;
    // Walks the id bytes from last to first, so bytes 01 00 00 00 00 00 00 00 become
    // "0000000000000001", and dropping the leading zeros leaves "1".
    for (size_t i = key_id.size(); i-- > 0;)
        append_hex_byte(text, key_id[i], HexCase::Upper);
    auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

Result<MinisignKey> read_minisign_key(std::string_view text)
{
    std::string_view key_line = text;
    // `file` owns the decoded key file because the lines taken from it are views into it, and
    // key_line must stay valid until it is decoded below.
    std::string file;
    // The form is told by decoding the whole text: only a result beginning with the untrusted
    // comment prefix is a whole key file, whose second line is the key line; any other text is
    // taken as the key line itself.
    if (auto decoded = decode_base64(text); decoded && decoded->starts_with(untrusted_prefix)) {
        file = std::move(*decoded);
        auto lines = text_lines(file);
        if (lines.size() < 2)
            return make_error("the public key file has no key line");
        key_line = lines[1];
    }
    auto bytes = TRY(decode_line(key_line, key_line_bytes, "the public key"));
    // Keys must carry the "Ed" tag; the hashed "ED" tag is accepted only on signatures.
    if (std::string_view(bytes).substr(0, 2) != plain_algorithm)
        return make_error("the public key is not an Ed25519 minisign key");
    MinisignKey key;
    // The id sits at bytes 2 to 9 and the key at bytes 10 to 41, as laid out above.
    std::memcpy(key.key_id.data(), bytes.data() + 2, key.key_id.size());
    std::memcpy(key.public_key.data(), bytes.data() + 10, key.public_key.size());
    return key;
}

Result<std::string> verify_minisign(MinisignKey const& key, std::string_view signature_base64, std::string_view data)
{
    TRY(sodium_ready());
    auto decoded = decode_base64(signature_base64);
    if (!decoded)
        return make_error("the signature text is not base64: " + decoded.error().message);
    auto lines = text_lines(*decoded);
    // The first four lines must be, in order, the untrusted comment, the signature line, the
    // trusted comment and the global signature line; any later lines are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return make_error("the signature is not a minisign signature file");

    auto signature = TRY(decode_line(lines[1], signature_line_bytes, "the signature"));
    auto algorithm = std::string_view(signature).substr(0, 2);
    if (algorithm != plain_algorithm && algorithm != hashed_algorithm)
        return make_error("the signature uses an unknown algorithm");
    std::array<uint8_t, 8> key_id {};
    std::memcpy(key_id.data(), signature.data() + 2, key_id.size());
    // The key id is compared before any cryptography, and both ids appear in minisign's printed
    // form so the owner can tell which key signed.
    if (key_id != key.key_id)
        return make_error("the signature was made with key " + key_id_text(key_id) + ", not with the update key " + key_id_text(key.key_id));
    auto const* signature_bytes = reinterpret_cast<unsigned char const*>(signature.data() + 10);

    std::string_view signed_message = data;
    std::array<unsigned char, hash_bytes> hash {};
    // With "ED" the Ed25519 signature covers the 64-byte unkeyed BLAKE2b hash of the data rather
    // than the data itself; `hash` must outlive signed_message, which points into it.
    if (algorithm == hashed_algorithm) {
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
        signed_message = { reinterpret_cast<char const*>(hash.data()), hash.size() };
    }
    if (crypto_sign_verify_detached(signature_bytes, reinterpret_cast<unsigned char const*>(signed_message.data()),
            signed_message.size(), key.public_key.data())
        != 0)
        return make_error("the signature does not match the archive");

    // The trusted comment is only as good as the global signature over it and the signature.
    auto trusted_comment = lines[2].substr(trusted_prefix.size());
    // The global signature line decodes to exactly 64 bytes, with no tag or key id.
    auto global = TRY(decode_line(lines[3], 64, "the global signature"));
    // The global signature covers the 64 raw signature bytes followed by the trusted comment, so a
    // changed comment or a swapped signature both fail it.
    std::string covered(signature.data() + 10, 64);
    covered += trusted_comment;
    if (crypto_sign_verify_detached(reinterpret_cast<unsigned char const*>(global.data()),
            reinterpret_cast<unsigned char const*>(covered.data()), covered.size(), key.public_key.data())
        != 0)
        return make_error("the trusted comment does not match its global signature");
    return std::string(trusted_comment);
}

} // namespace velmora
