/*
 * Reads the values of a RedisReply in place. Each RedisValue is a pointer to its reply plus a node
 * index. Every accessor looks up that node and reads its kind, extent and payload according to the
 * kind, and returns zero, false or an empty view when the kind does not match. Walking the
 * elements depends on the flat reading order: an aggregate's elements start at the node right
 * after it, and next skips a whole nested value through the aggregate's extent.
 */
#include "db/redis/redis_reply.h"

#include <bit>

namespace velmora {
namespace {

bool is_string_kind(RedisKind kind)
{
    return kind == RedisKind::BulkString || kind == RedisKind::SimpleString || kind == RedisKind::Error
        || kind == RedisKind::Verbatim || kind == RedisKind::BigNumber;
}

bool is_aggregate_kind(RedisKind kind)
{
    return kind == RedisKind::Array || kind == RedisKind::Map || kind == RedisKind::Set || kind == RedisKind::Push
        || kind == RedisKind::Attribute;
}

} // namespace

RedisKind RedisValue::kind() const
{
    return m_reply->nodes[m_index].kind;
}

int64_t RedisValue::integer() const
{
    auto const& node = m_reply->nodes[m_index];
    // bit_cast restores the signed value that the parser stored as raw bits in the unsigned
    // payload.
    return node.kind == Kind::Integer ? std::bit_cast<int64_t>(node.payload) : 0;
}

double RedisValue::number() const
{
    auto const& node = m_reply->nodes[m_index];
    return node.kind == Kind::Double ? std::bit_cast<double>(node.payload) : 0.0;
}

bool RedisValue::boolean() const
{
    auto const& node = m_reply->nodes[m_index];
    return node.kind == Kind::Boolean && node.payload != 0;
}

std::string_view RedisValue::text() const
{
    auto const& node = m_reply->nodes[m_index];
    if (!is_string_kind(node.kind))
        return {};
    std::string_view whole(m_reply->bytes.data() + node.payload, node.extent);
    // A verbatim string's bytes start with its three-letter format and a colon, so "txt:hi" gives
    // text "hi" and format "txt". The parser rejects a verbatim string shorter than four bytes.
    return node.kind == Kind::Verbatim ? whole.substr(4) : whole;
}

std::string_view RedisValue::format() const
{
    auto const& node = m_reply->nodes[m_index];
    if (node.kind != Kind::Verbatim)
        return {};
    return std::string_view(m_reply->bytes.data() + node.payload, 3);
}

size_t RedisValue::size() const
{
    auto const& node = m_reply->nodes[m_index];
    return is_aggregate_kind(node.kind) ? static_cast<size_t>(node.payload) : 0;
}

std::vector<RedisValue> RedisValue::elements() const
{
    std::vector<RedisValue> out;
    auto const count = size();
    out.reserve(count);
    if (count == 0)
        return out;
    // Stepping with next rather than by index is required. For the array [[a,b],c] at node 0, the
    // inner array is node 1, a and b are nodes 2 and 3, and c is node 4, so the elements are nodes
    // 1 and 4.
    for (auto element = first(); out.size() < count; element = element.next())
        out.push_back(element);
    return out;
}

bool RedisValue::is_text() const
{
    auto const kind = m_reply->nodes[m_index].kind;
    return kind == Kind::SimpleString || kind == Kind::BulkString || kind == Kind::Verbatim;
}

RedisValue RedisValue::next() const
{
    auto const& node = m_reply->nodes[m_index];
    // An aggregate jumps to its extent, which is one past its last nested node. Any other value
    // takes up exactly one node.
    return RedisValue(*m_reply, is_aggregate_kind(node.kind) ? node.extent : m_index + 1);
}

} // namespace velmora
