#include "db/mongo/url_encode.h"

namespace velmora {

std::string url_encode_component(std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool const letter_or_digit = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (letter_or_digit) {
            encoded += c;
            continue;
        }
        encoded += '%';
        encoded += hex_digits[byte >> 4];
        encoded += hex_digits[byte & 0x0f];
    }
    return encoded;
}

} // namespace velmora
