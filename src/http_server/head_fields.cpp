/*
 * Stores header fields as one joined text plus an index of 8-byte entries holding 16-bit offsets
 * and sizes. add appends to both; find scans the index in insertion order comparing names without
 * regard to case, so a repeated name yields its first value.
 */
#include "http_server/head_fields.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

bool same_name(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Cast to unsigned char because std::tolower takes only values of unsigned char or EOF.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

bool HeadFields::add(std::string_view name, std::string_view value, size_t limit)
{
    // Offsets and sizes fit the index's sixteen bits while the whole text does.
    size_t grown = cost() + name.size() + value.size() + sizeof(Field);
    // Example: cost 80, limit 100, name "Host" and a 9-byte value cost 80 + 13 + 8 = 101, so the
    // field is refused. The second test keeps every offset and size below 65536, so the casts
    // below do not wrap.
    if (grown > limit || m_text.size() + name.size() + value.size() > UINT16_MAX)
        return false;
    auto name_at = static_cast<uint16_t>(m_text.size());
    m_text.append(name);
    auto value_at = static_cast<uint16_t>(m_text.size());
    m_text.append(value);
    m_index.push_back({ name_at, static_cast<uint16_t>(name.size()), value_at, static_cast<uint16_t>(value.size()) });
    return true;
}

std::optional<std::string_view> HeadFields::find(std::string_view name) const
{
    std::string_view text = m_text;
    for (auto const& field : m_index) {
        if (same_name(text.substr(field.name_at, field.name_size), name))
            return text.substr(field.value_at, field.value_size);
    }
    return std::nullopt;
}

} // namespace velmora
