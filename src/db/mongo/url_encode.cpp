/*
 * Percent-encodes text byte by byte, keeping only ASCII letters and digits; for example, "p@ss"
 * becomes "p%40ss".
 */
#include "db/mongo/url_encode.h"

#include "base/hex.h"

namespace velmora {

std::string url_encode_component(std::string_view text)
{
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        // The byte is made unsigned so bytes above 127 compare and encode as 80 to FF, not as
        // negative values.
        auto byte = static_cast<unsigned char>(c);
        bool const letter_or_digit = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (letter_or_digit) {
            encoded += c;
            continue;
        }
        encoded += '%';
        append_hex_byte(encoded, byte, HexCase::Upper);
    }
    return encoded;
}

} // namespace velmora
