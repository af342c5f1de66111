#include "db/sql/postgres_explained_query.h"

#include <cstdint>
#include <pg_query.h>
#include <vector>

namespace velmora {
namespace {

// The scanner's token numbers (pg_query.proto's Token): ASCII characters stand for themselves.
enum Token : uint64_t {
    open_parenthesis = 40,
    close_parenthesis = 41,
    sql_comment = 275,
    c_comment = 276,
    analyse = 289,
    analyze = 290,
    explain = 411,
    select = 625,
    table = 661,
    values = 703,
    verbose = 707,
    with = 716,
};

struct ScanToken {
    size_t start { 0 };
    uint64_t token { 0 };
};

// The scan result is a small protobuf message (ScanResult: 2 = repeated ScanToken; ScanToken:
// 1 = start, 4 = token), read here by its wire format rather than through a code generator's
// headers for two integers.
class WireReader {
public:
    WireReader(uint8_t const* data, size_t size)
        : m_at(data)
        , m_end(data + size)
    {
    }

    bool done() const { return m_at >= m_end; }

    std::optional<uint64_t> varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64 && m_at < m_end; shift += 7) {
            uint8_t byte = *m_at++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    }

    // The next field's number and, for a length-delimited one, its bytes; a varint field's
    // value. Fields of other wire types do not occur in these messages.
    struct Field {
        uint64_t number;
        uint64_t value;
        uint8_t const* bytes;
        size_t size;
    };

    std::optional<Field> field()
    {
        auto tag = varint();
        if (!tag)
            return std::nullopt;
        uint64_t number = *tag >> 3;
        switch (*tag & 7) {
        case 0: {
            auto value = varint();
            if (!value)
                return std::nullopt;
            return Field { number, *value, nullptr, 0 };
        }
        case 2: {
            auto size = varint();
            if (!size || *size > static_cast<uint64_t>(m_end - m_at))
                return std::nullopt;
            Field found { number, 0, m_at, static_cast<size_t>(*size) };
            m_at += *size;
            return found;
        }
        default:
            return std::nullopt;
        }
    }

private:
    uint8_t const* m_at;
    uint8_t const* m_end;
};

// The tokens of `text` without its comments, in order; nothing when the scanner fails.
std::optional<std::vector<ScanToken>> scanned_tokens(std::string const& text)
{
    PgQueryScanResult scanned = pg_query_scan(text.c_str());
    struct Free {
        PgQueryScanResult& result;
        ~Free() { pg_query_free_scan_result(result); }
    } free { scanned };
    if (scanned.error)
        return std::nullopt;
    std::vector<ScanToken> tokens;
    WireReader result(reinterpret_cast<uint8_t const*>(scanned.pbuf.data), scanned.pbuf.len);
    while (!result.done()) {
        auto field = result.field();
        if (!field)
            return std::nullopt;
        if (field->number != 2 || !field->bytes)
            continue;
        ScanToken token;
        WireReader message(field->bytes, field->size);
        while (!message.done()) {
            auto part = message.field();
            if (!part)
                return std::nullopt;
            if (part->number == 1)
                token.start = static_cast<size_t>(part->value);
            else if (part->number == 4)
                token.token = part->value;
        }
        if (token.token != sql_comment && token.token != c_comment)
            tokens.push_back(token);
    }
    return tokens;
}

bool begins_query(uint64_t token)
{
    return token == select || token == with || token == values || token == table || token == open_parenthesis;
}

} // namespace

std::optional<std::string> postgres_explained_query(std::string const& statement)
{
    auto tokens = scanned_tokens(statement);
    if (!tokens || tokens->empty() || tokens->front().token != explain)
        return std::nullopt;
    size_t at = 1;
    while (at < tokens->size() && ((*tokens)[at].token == analyze || (*tokens)[at].token == analyse
                                      || (*tokens)[at].token == verbose))
        ++at;
    // "EXPLAIN (" opens the options unless a query follows it: an option starts with a word,
    // never with SELECT, WITH, VALUES, TABLE or another parenthesis.
    if (at + 1 < tokens->size() && (*tokens)[at].token == open_parenthesis && !begins_query((*tokens)[at + 1].token)) {
        size_t depth = 0;
        for (; at < tokens->size(); ++at) {
            if ((*tokens)[at].token == open_parenthesis)
                ++depth;
            else if ((*tokens)[at].token == close_parenthesis && --depth == 0)
                break;
        }
        ++at;
    }
    if (at >= tokens->size() || (*tokens)[at].start >= statement.size())
        return std::nullopt;
    return statement.substr((*tokens)[at].start);
}

} // namespace velmora
