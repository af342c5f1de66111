/*
 * Changes the case of UTF-8 text through ICU's UnicodeString under the root locale: the bytes are
 * decoded, changed in place and encoded back. It also compares texts with only ASCII letters
 * folded.
 */
#include "base/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmora {

namespace {

// The callable gets the decoded text and changes it in place. The size is cast to int32_t because
// that is the length type ICU's StringPiece takes.
template<typename ChangeCase>
std::string change_case(std::string_view text, ChangeCase change)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    change(unicode);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

std::string to_lower_unicode(std::string_view text)
{
    return change_case(text, [](icu::UnicodeString& unicode) { unicode.toLower(icu::Locale::getRoot()); });
}

std::string to_upper_unicode(std::string_view text)
{
    return change_case(text, [](icu::UnicodeString& unicode) { unicode.toUpper(icu::Locale::getRoot()); });
}

bool equals_ascii_nocase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        // Only A–Z are folded. Every other byte, each byte of a multi-byte character included,
        // must match exactly, so "É" and "é" differ.
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(left[i]) != fold(right[i]))
            return false;
    }
    return true;
}

} // namespace velmora
