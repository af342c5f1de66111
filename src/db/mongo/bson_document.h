#pragma once

#include <optional>
#include <string_view>

typedef struct _bson_t bson_t;

namespace velmora {

/// Owns one BSON document (libbson's `bson_t`); move-only, freed when dropped.
class BsonDocument {
public:
    /// An empty document.
    BsonDocument();
    /// Takes over a document made by libbson (`bson_new` and friends).
    static BsonDocument adopt(bson_t* document);
    /// Copies a document owned by someone else.
    static BsonDocument copy_of(bson_t const& document);

    BsonDocument(BsonDocument&&) noexcept;
    BsonDocument& operator=(BsonDocument&&) noexcept;
    BsonDocument(BsonDocument const&) = delete;
    BsonDocument& operator=(BsonDocument const&) = delete;
    ~BsonDocument();

    bson_t* get() { return m_document; }
    bson_t const* get() const { return m_document; }

    /// Whether the document has this top-level key (case-sensitive).
    bool has_key(std::string_view key) const;

    /// The document {key: value} with this document's value of the top-level `key` (the first
    /// when it is there twice), as a filter that finds the stored document; none without it.
    std::optional<BsonDocument> key_filter(std::string_view key) const;

private:
    explicit BsonDocument(bson_t* document);
    bson_t* m_document;
};

} // namespace velmora
