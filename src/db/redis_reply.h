#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

/// One reply of a Redis server, in any of the kinds of protocol versions 2 and 3.
struct RedisReply {
    enum class Kind {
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

    Kind kind { Kind::Nil };
    int64_t integer { 0 };
    double number { 0 };
    bool boolean { false };
    /// Bulk, simple and verbatim strings, error texts, and the digits of a big number.
    std::string text;
    /// The three-letter format of a verbatim string ("txt", "mkd").
    std::string format;
    /// Array, set and push: the elements. Map: keys and values alternating. Attribute: its keys
    /// and values alternating, then, as the last element, the reply the attribute annotates.
    std::vector<RedisReply> elements;
};

} // namespace velmora
