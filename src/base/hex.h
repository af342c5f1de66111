#pragma once

#include <string>

namespace velmora {

enum class HexCase {
    Lower, // "0123456789abcdef"
    Upper, // "0123456789ABCDEF"
};

/// The hexadecimal digit of the low four bits of `value`.
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower)
{
    char const* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    return digits[value & 0xF];
}

/// Appends the two hexadecimal digits of `byte`, the high one first.
inline void append_hex_byte(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower)
{
    out.push_back(hex_digit(byte >> 4, letters));
    out.push_back(hex_digit(byte, letters));
}

} // namespace velmora
