#pragma once

#include "base/json.h"
#include "base/json_text_writer.h"
#include "base/result.h"
#include "db/mongo/bson_document.h"

namespace velmora {

/// A document in relaxed Extended JSON version 2, keys in the document's order: numbers plain
/// (non-finite doubles as {"$numberDouble": ...}, "-NaN" when the sign bit is set), dates from
/// 1970 to 9999 as {"$date": "<RFC 3339>"} and others as {"$date": {"$numberLong": ...}}, every
/// other type in the wrapper the standard gives it. Fails on corrupt or too deeply nested BSON.
Result<Json> bson_to_relaxed_json(bson_t const& document);

/// Writes the text of `bson_to_relaxed_json`'s value into `out` (a key the document repeats is
/// written each time) for an answer that is cut after `cut_after_chars` characters: writing
/// stops, mid-value, once `out` holds more characters than the cut keeps, so of a large
/// document only its start is converted and never a long string or binary value whole. The
/// text then begins with the same characters as the whole conversion's. Fails on corrupt or too
/// deeply nested BSON read before the stop.
Status write_relaxed_json_cut(JsonTextWriter& out, bson_t const& document, size_t cut_after_chars);

/// One BSON value of any type, converted from JSON.
class BsonValue {
public:
    bool is_document() const;
    /// The value as a document of its own; only when `is_document()`.
    BsonDocument document() const;
    /// Appends the value under `key` to `parent`.
    void append_to(bson_t* parent, std::string_view key) const;

private:
    friend Result<BsonValue> extended_json_to_bson(Json const&);
    BsonValue() = default;
    BsonDocument m_holder; // the value under the single key "v"
};

/// JSON to BSON by the Extended JSON version 2 rules, canonical and relaxed wrappers alike
/// ({"$oid"}, {"$date"}, {"$numberLong"}, ...); integers that fit 32 bits become 32-bit
/// integers, other integers 64-bit ones, integers past 64 bits and fractions doubles, and
/// other objects documents with their keys in text order. A wrapper with a bad value fails
/// with a text that names it.
Result<BsonValue> extended_json_to_bson(Json const& value);

} // namespace velmora
