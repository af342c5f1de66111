#include "db/mongo/bson_document.h"

#include <bson/bson.h>

#include <utility>

namespace velmora {

BsonDocument::BsonDocument()
    : m_document(bson_new())
{
}

BsonDocument::BsonDocument(bson_t* document)
    : m_document(document)
{
}

BsonDocument BsonDocument::adopt(bson_t* document)
{
    return BsonDocument(document);
}

BsonDocument BsonDocument::copy_of(bson_t const& document)
{
    return BsonDocument(bson_copy(&document));
}

BsonDocument::BsonDocument(BsonDocument&& other) noexcept
    : m_document(std::exchange(other.m_document, nullptr))
{
}

BsonDocument& BsonDocument::operator=(BsonDocument&& other) noexcept
{
    if (this != &other) {
        if (m_document)
            bson_destroy(m_document);
        m_document = std::exchange(other.m_document, nullptr);
    }
    return *this;
}

BsonDocument::~BsonDocument()
{
    if (m_document)
        bson_destroy(m_document);
}

namespace {

// Finds a top-level key exactly: libbson's own lookups read a dotted key as a path.
bool find_key(bson_t const* document, std::string_view key, bson_iter_t& iter)
{
    if (!document || !bson_iter_init(&iter, document))
        return false;
    while (bson_iter_next(&iter)) {
        if (std::string_view(bson_iter_key(&iter), bson_iter_key_len(&iter)) == key)
            return true;
    }
    return false;
}

} // namespace

bool BsonDocument::has_key(std::string_view key) const
{
    bson_iter_t iter;
    return find_key(m_document, key, iter);
}

std::optional<BsonDocument> BsonDocument::key_filter(std::string_view key) const
{
    bson_iter_t iter;
    if (!find_key(m_document, key, iter))
        return std::nullopt;
    BsonDocument filter;
    bson_append_value(filter.get(), key.data(), static_cast<int>(key.size()), bson_iter_value(&iter));
    return filter;
}

} // namespace velmora
