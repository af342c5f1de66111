#pragma once

#include "base/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

/// An answer that is already JSON text. Big answers (query rows, documents, table pages) are
/// written straight into text once instead of being built as a tree of values first, which
/// cost more than the database work itself and held the whole result twice.
struct JsonText {
    std::string text;
};

/// Appends JSON to a string, value by value, writing exactly the bytes `Json::dump` writes for
/// the same value with no indentation, `ensure_ascii` off and invalid UTF-8 replaced: the page
/// must not be able to tell which of the two made an answer. Commas and colons are placed by
/// the writer; nesting is the caller's to balance. Nothing is allocated per value beyond the
/// growth of the string itself.
class JsonTextWriter {
public:
    explicit JsonTextWriter(std::string& out)
        : m_out(out)
    {
    }

    /// A writer that goes on inside an array or object whose last value is already in `out`
    /// (written by another writer or as raw text): its next value or key gets its comma.
    static JsonTextWriter after_value(std::string& out)
    {
        JsonTextWriter writer(out);
        writer.m_need_comma = true;
        return writer;
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();

    /// The key of the next member of the object being written.
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(int64_t value);
    void unsigned_integer(uint64_t value);
    /// A non-finite number is written as null, as `Json::dump` does.
    void number(double value);
    void boolean(bool value);
    void null();
    /// A value that is already valid JSON text, written as it is.
    void raw(std::string_view json);
    /// A value held as a tree, for the few small parts of an answer that already are one.
    void value(Json const& json);

    /// Bytes written so far into the string (including what it held before).
    size_t size() const { return m_out.size(); }

private:
    void before_value();

    std::string& m_out;
    bool m_need_comma = false;
};

/// Appends `text` as a JSON string (quotes included) the way `Json::dump` writes it.
void append_json_string(std::string& out, std::string_view text);

/// When `text` is valid UTF-8, appends it as `append_json_string` does and returns true;
/// otherwise leaves `out` as it was and returns false. One pass over the bytes does both.
bool append_json_string_if_utf8(std::string& out, std::string_view text);

} // namespace velmora
