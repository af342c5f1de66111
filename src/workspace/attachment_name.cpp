#include "workspace/attachment_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora {
namespace {

constexpr uint64_t time_modulus = 100'000'000;

bool keeps(UChar32 c)
{
    if (c == '.' || c == '_' || c == '-' || c == ' ' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    int8_t category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::string clean_name(std::string_view requested)
{
    auto const* data = reinterpret_cast<uint8_t const*>(requested.data());
    auto size = static_cast<int32_t>(requested.size());
    std::string clean;
    clean.reserve(requested.size());
    int32_t i = 0;
    while (i < size) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, size, c);
        if (c < 0) {
            // One "_" per bad byte, however ICU groups an ill-formed sequence.
            i = start + 1;
            clean += '_';
        } else if (keeps(c)) {
            clean.append(requested.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        } else {
            clean += '_';
        }
    }
    // Every other white-space character has become "_" above, so only spaces are left to trim.
    auto first = clean.find_first_not_of(' ');
    if (first == std::string::npos)
        return "file";
    return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

} // namespace

std::string attachment_file_name(std::string_view requested, uint64_t now_ms)
{
    return std::to_string(now_ms % time_modulus) + "-" + clean_name(requested);
}

std::string numbered_file_name(std::string_view name, unsigned number)
{
    auto suffix = " (" + std::to_string(number) + ")";
    // A dot at the very start begins a hidden name, not an extension.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

} // namespace velmora
