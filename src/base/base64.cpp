#include "base/base64.h"

#include <array>
#include <cstdint>

namespace velmora {
namespace {

constexpr uint8_t not_a_symbol = 0xff;
constexpr unsigned char padding = '=';
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol value by byte; `not_a_symbol` for every byte outside the alphabet.
constexpr auto symbol_table = [] {
    std::array<uint8_t, 256> values {};
    values.fill(not_a_symbol);
    for (size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    return values;
}();
constexpr uint8_t const* symbol_values = symbol_table.data();

Error invalid_symbol(size_t offset, unsigned char byte)
{
    return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

} // namespace

std::string encode_base64(std::string_view bytes)
{
    // Terminal output arrives in chunks of up to 8 KiB, many a second: size once, write through
    // a pointer.
    std::string text((bytes.size() + 2) / 3 * 4, static_cast<char>(padding));
    auto const* in = reinterpret_cast<unsigned char const*>(bytes.data());
    char* out = text.data();
    size_t whole = bytes.size() / 3 * 3;
    for (size_t i = 0; i < whole; i += 3) {
        uint32_t bits = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = alphabet[bits >> 18];
        *out++ = alphabet[bits >> 12 & 0x3f];
        *out++ = alphabet[bits >> 6 & 0x3f];
        *out++ = alphabet[bits & 0x3f];
    }
    size_t rest = bytes.size() - whole;
    if (rest > 0) {
        uint32_t bits = uint32_t(in[whole]) << 16 | (rest == 2 ? uint32_t(in[whole + 1]) << 8 : 0);
        *out++ = alphabet[bits >> 18];
        *out++ = alphabet[bits >> 12 & 0x3f];
        if (rest == 2)
            *out++ = alphabet[bits >> 6 & 0x3f];
    }
    return text;
}

// The failure texts and the order in which faults are found are the ones the page and the
// other native parts already know from the widespread decoder they come from: the input is a
// body of whole quads, checked symbol by symbol, and a suffix (the last quad, or the bytes
// after the last whole quad) that carries the padding and the stray-bit checks.
Result<std::string> decode_base64(std::string_view text)
{
    std::string bytes;
    if (text.empty())
        return bytes;
    size_t suffix_start = text.size() % 4 == 0 ? text.size() - 4 : text.size() - text.size() % 4;
    // The body is nearly all of an attachment of up to 40 MB: the output is sized once and
    // written through a pointer rather than grown byte by byte.
    bytes.resize(suffix_start / 4 * 3);
    auto const* in = reinterpret_cast<unsigned char const*>(text.data());
    char* out = bytes.data();
    for (size_t quad = 0; quad < suffix_start; quad += 4) {
        uint8_t a = symbol_values[in[quad]];
        uint8_t b = symbol_values[in[quad + 1]];
        uint8_t c = symbol_values[in[quad + 2]];
        uint8_t d = symbol_values[in[quad + 3]];
        // Symbols are below 64, so a high bit marks a byte outside the alphabet.
        if (((a | b | c | d) & 0xc0) != 0) {
            for (size_t i = quad;; ++i) {
                if (symbol_values[in[i]] == not_a_symbol)
                    return invalid_symbol(i, in[i]);
            }
        }
        *out++ = static_cast<char>(a << 2 | b >> 4);
        *out++ = static_cast<char>((b & 0x0f) << 4 | c >> 2);
        *out++ = static_cast<char>((c & 0x03) << 6 | d);
    }

    uint32_t bits = 0;
    size_t morsels = 0;
    size_t paddings = 0;
    size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (size_t i = 0; suffix_start + i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[suffix_start + i]);
        if (byte == padding) {
            // Padding can never stand in the first two places of a quad.
            if (i < 2)
                return invalid_symbol(suffix_start + i, byte);
            if (paddings == 0)
                first_padding = i;
            ++paddings;
            continue;
        }
        if (paddings > 0)
            return invalid_symbol(suffix_start + first_padding, padding);
        uint8_t value = symbol_values[byte];
        if (value == not_a_symbol)
            return invalid_symbol(suffix_start + i, byte);
        bits = bits << 6 | value;
        ++morsels;
        last_symbol = byte;
    }
    if (morsels < 2)
        return make_error("Invalid input length: " + std::to_string(suffix_start + morsels));
    if ((paddings + morsels) % 4 != 0)
        return make_error("Invalid padding");

    size_t tail_bytes = morsels * 6 / 8;
    size_t stray_bits = morsels * 6 - tail_bytes * 8;
    if ((bits & ((1u << stray_bits) - 1)) != 0)
        return make_error("Invalid last symbol " + std::to_string(last_symbol) + ", offset "
            + std::to_string(suffix_start + morsels - 1) + ".");
    bits >>= stray_bits;
    for (size_t i = tail_bytes; i > 0; --i)
        bytes += static_cast<char>(bits >> ((i - 1) * 8) & 0xff);
    return bytes;
}

} // namespace velmora
