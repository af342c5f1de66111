/*
 * Maps a name to a slug one code point at a time. Each UTF-8 character that keeps accepts is
 * copied byte for byte, and anything else becomes one underscore, including each malformed
 * sequence U8_NEXT reports.
 */
#include "tools/slugify.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora {
namespace {

bool keeps(UChar32 c)
{
    if (c == '-' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    // Digits of any script count, and so do other numeric characters such as Roman numerals (Nl)
    // and superscripts (No).
    int8_t category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

} // namespace

std::string slugify(std::string_view name)
{
    auto const* data = reinterpret_cast<uint8_t const*>(name.data());
    int32_t size = static_cast<int32_t>(name.size());
    std::string slug;
    slug.reserve(name.size());
    int32_t i = 0;
    while (i < size) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, size, c);
        // An invalid byte sequence (c < 0) is one character that is neither letter nor digit.
        if (c >= 0 && keeps(c))
            slug.append(name.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        else
            slug += '_';
    }
    return slug;
}

} // namespace velmora
