#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Where a value or key starts in a JSON text: 1-based line, and 1-based column counted in
/// characters, so a Thai line points where an editor shows it.
struct TextPosition {
    uint32_t line { 1 };
    uint32_t column { 1 };
};

/// The kinds of JSON value the record reader tells apart.
enum class JsonKind {
    Null,
    Boolean,
    Integer,  // a negative integer
    Unsigned, // a non-negative integer
    LargeInteger, // an integer beyond the 64-bit range, kept as written in `string`
    Float,    // a number with a fraction or exponent
    String,
    Array,
    Object,
};

struct TextMember;

/// One value of a JSON text with its position. Objects keep every member in text order,
/// repeated keys included, so the record reader can refuse a key given twice.
struct TextValue {
    JsonKind kind { JsonKind::Null };
    TextPosition position;
    bool boolean { false };
    int64_t integer { 0 };
    uint64_t unsigned_integer { 0 };
    double floating { 0 };
    std::string string;
    std::vector<TextValue> elements;
    std::vector<TextMember> members;
};

struct TextMember {
    std::string key;
    TextPosition key_position;
    TextValue value;
};

/// Parses one JSON document followed by nothing but white space. A failure names the problem
/// and ends with " at line L column C".
Result<TextValue> parse_json_text(std::string_view text);

/// " at line L column C", the suffix of every failure found in a text.
std::string position_suffix(TextPosition);

} // namespace velmora
