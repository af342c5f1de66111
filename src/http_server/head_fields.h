#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// A request's header fields, kept in one text with an index of eight bytes a field, so that a
/// head of many tiny fields costs about its own size rather than an allocation per field.
class HeadFields {
public:
    /// Adds a field; false, adding nothing, when the fields would cost more than `limit` bytes.
    bool add(std::string_view name, std::string_view value, size_t limit);

    /// The value of the first field of this name (compared without regard to case).
    std::optional<std::string_view> find(std::string_view name) const;

    /// The value of the first field of this name, or an empty text.
    std::string_view value(std::string_view name) const { return find(name).value_or(std::string_view {}); }

    /// What the fields cost: their names' and values' bytes and the index.
    size_t cost() const { return m_text.size() + m_index.size() * sizeof(Field); }

private:
    struct Field {
        uint16_t name_at;
        uint16_t name_size;
        uint16_t value_at;
        uint16_t value_size;
    };
    std::string m_text;
    std::vector<Field> m_index;
};

} // namespace velmora
