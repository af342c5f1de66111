#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class RedisReply;

/// The kinds of reply of protocol versions 2 and 3.
enum class RedisKind : uint8_t {
    Nil,
    Integer,
    BulkString,
    SimpleString,
    Error,
    Array,
    Map,
    Set,
    Double,
    Boolean,
    Verbatim,
    BigNumber,
    Push,
    Attribute,
};

/// One value inside a reply, read in place: a cheap handle that lives as long as its reply.
class RedisValue {
public:
    using Kind = RedisKind;

    RedisValue(RedisReply const& reply, uint32_t index)
        : m_reply(&reply)
        , m_index(index)
    {
    }

    Kind kind() const;
    int64_t integer() const;
    double number() const;
    bool boolean() const;
    /// Bulk, simple and verbatim strings (without the format), error texts, the digits of a big
    /// number; empty for the other kinds.
    std::string_view text() const;
    /// The three-letter format of a verbatim string ("txt", "mkd").
    std::string_view format() const;
    /// Array, set and push: the elements. Map: keys and values alternating. Attribute: its keys
    /// and values alternating, then, as the last element, the reply the attribute annotates.
    size_t size() const;
    /// The elements in order; each step jumps over the whole of the element before it.
    std::vector<RedisValue> elements() const;
    /// Whether the value is a text of some kind (simple, bulk or verbatim string).
    bool is_text() const;

    /// The first element, for walking the elements one by one with `next`.
    RedisValue first() const { return RedisValue(*m_reply, m_index + 1); }
    /// The value that follows this one and everything inside it.
    RedisValue next() const;

private:
    RedisReply const* m_reply;
    uint32_t m_index;
};

/// One whole reply of a Redis server. Its values sit in one flat list in reading order (an
/// aggregate first, then its elements) and the bytes of its strings in one block, so a reply of
/// millions of elements is two allocations and costs 16 bytes per value besides its text.
class RedisReply {
public:
    using Kind = RedisKind;

    struct Node {
        Kind kind { Kind::Nil };
        /// Strings: the length of the text. Aggregates: the index one past their last element.
        uint32_t extent { 0 };
        /// Strings: the offset of the text in `bytes`. Integers, doubles and booleans: the value's
        /// bits. Aggregates: the number of elements (two per pair of a map or an attribute).
        uint64_t payload { 0 };
    };

    RedisValue root() const { return RedisValue(*this, 0); }

    Kind kind() const { return root().kind(); }
    int64_t integer() const { return root().integer(); }
    std::string_view text() const { return root().text(); }
    bool is_text() const { return root().is_text(); }
    std::vector<RedisValue> elements() const { return root().elements(); }

    /// Bytes of memory the reply holds: its values and its texts.
    size_t footprint() const { return nodes.size() * sizeof(Node) + bytes.size(); }

    std::vector<Node> nodes;
    std::string bytes;
};

} // namespace velmora
