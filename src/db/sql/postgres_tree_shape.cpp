/*
 * Computes a SHA-256 over a canonical writing of a JSON parse tree, fed by nlohmann's SAX parser
 * so the tree is never built in memory. TreeShapeWalk gets each event, writes a one-character mark
 * and, for keys and scalars, a length-prefixed text into a pending buffer that is flushed into the
 * OpenSSL digest. postgres_tree_shape_digest runs the parse and calls finish only after it fully
 * succeeds; a refusing callback or a parse exception yields none.
 */
#include "db/sql/postgres_tree_shape.h"

#include "base/json.h"

#include <memory>
#include <openssl/evp.h>

namespace velmora {
namespace {

// Writes every event with its kind and, for texts, its length, so that no two trees share a
// writing: {"a":"b"} and {"a\"":...} cannot collide as they could joined plainly. The writing
// goes into the digest a buffer at a time, so a tree of any size takes no more memory.
class TreeShapeWalk : public nlohmann::json_sax<Json> {
public:
    // Throws bad_alloc when the context cannot be made or initialised, so every later digest call
    // has a live SHA-256 context.
    explicit TreeShapeWalk(size_t max_depth)
        : m_max_depth(max_depth)
        , m_digest(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_digest || EVP_DigestInit_ex(m_digest.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }

    // Call only after the whole parse: the buffered tail is flushed before the 32-byte SHA-256 is
    // finalised.
    std::array<unsigned char, 32> finish()
    {
        flush();
        std::array<unsigned char, 32> digest {};
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_digest.get(), digest.data(), &length);
        return digest;
    }

    bool start_object(std::size_t) override { return enter('{'); }
    bool end_object() override { return leave('}'); }
    bool start_array(std::size_t) override { return enter('['); }
    bool end_array() override { return leave(']'); }

    bool key(string_t& name) override
    {
        // A position key is not written, and neither is its scalar value; the flag is cleared by
        // that value, or by enter when the value is an object or array, whose contents are then
        // written.
        m_skip_value = name == "location" || name == "stmt_location" || name == "stmt_len";
        if (!m_skip_value)
            text('k', name);
        return true;
    }
    bool string(string_t& value) override
    {
        if (!skipped())
            text('s', value);
        return true;
    }
    bool number_integer(number_integer_t value) override { return scalar('i', std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar('u', std::to_string(value)); }
    bool number_float(number_float_t, string_t const& written) override { return scalar('f', written); }
    // False is marked 'F' because 'f' already marks floats.
    bool boolean(bool value) override { return scalar(value ? 't' : 'F', {}); }
    bool null() override { return scalar('n', {}); }
    // Returning false stops sax_parse, so the caller returns none.
    bool binary(binary_t&) override { return false; }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

private:
    bool enter(char mark)
    {
        m_skip_value = false;
        // With max_depth 2, "[[[]]]" fails at the third '['; false aborts the parse.
        if (++m_depth > m_max_depth)
            return false;
        write(std::string_view(&mark, 1));
        return true;
    }
    bool leave(char mark)
    {
        --m_depth;
        write(std::string_view(&mark, 1));
        return true;
    }
    bool skipped()
    {
        bool skip = m_skip_value;
        m_skip_value = false;
        return skip;
    }
    bool scalar(char mark, std::string const& written)
    {
        if (!skipped())
            text(mark, written);
        return true;
    }
    // The string "ab" is written s2:ab, so {"a":"b"} becomes {k1:as1:b}.
    void text(char mark, std::string_view value)
    {
        write(std::string_view(&mark, 1));
        write(std::to_string(value.size()));
        write(":");
        write(value);
    }
    void write(std::string_view bytes)
    {
        m_pending += bytes;
        // Batches small writes so the digest is updated about once per 64 KiB.
        if (m_pending.size() >= 64 * 1024)
            flush();
    }
    void flush()
    {
        EVP_DigestUpdate(m_digest.get(), m_pending.data(), m_pending.size());
        m_pending.clear();
    }

    size_t m_max_depth;
    size_t m_depth { 0 };
    bool m_skip_value { false };
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_digest;
    std::string m_pending;
};

} // namespace

std::optional<std::array<unsigned char, 32>> postgres_tree_shape_digest(std::string_view json, size_t max_depth)
{
    TreeShapeWalk walk(max_depth);
    try {
        // False means a callback refused: too deep, binary data or a parse error.
        if (!Json::sax_parse(json, &walk))
            return std::nullopt;
    } catch (nlohmann::json::exception const&) {
        return std::nullopt;
    }
    return walk.finish();
}

} // namespace velmora
