#include "db/sql/sql_tokens.h"

namespace velmora {
namespace {

bool is_word_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool is_word_char(unsigned char c) { return is_word_start(c) || (c >= '0' && c <= '9') || c == '$'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

class SqlLexer {
public:
    SqlLexer(std::string_view text, DbEngine engine)
        : m_text(text)
        , m_postgres(engine == DbEngine::Postgres)
    {
    }

    std::vector<SqlToken> run()
    {
        while (m_at < m_text.size())
            step();
        return std::move(m_tokens);
    }

private:
    unsigned char peek(size_t ahead = 0) const
    {
        return m_at + ahead < m_text.size() ? static_cast<unsigned char>(m_text[m_at + ahead]) : 0;
    }
    bool at(std::string_view mark) const { return m_text.substr(m_at).starts_with(mark); }

    void step()
    {
        unsigned char c = peek();
        if (c <= ' ') {
            ++m_at;
        } else if (at("--")) {
            skip_line();
        } else if (at("/*")) {
            block_comment();
        } else if (c == '\'') {
            quoted(SqlTokenKind::String, '\'', false);
        } else if (c == '"') {
            quoted(SqlTokenKind::QuotedName, '"', false);
        } else if (c == '`' && !m_postgres) {
            quoted(SqlTokenKind::QuotedName, '`', false);
        } else if (c == '[' && !m_postgres) {
            bracketed();
        } else if (c == '$' && m_postgres && dollar_quote()) {
            // consumed
        } else if (is_word_start(c)) {
            word();
        } else if (is_digit(c)) {
            // A number ends at its first letter, as PostgreSQL reads "1into" as "1 into".
            size_t start = m_at;
            while (is_digit(peek()) || peek() == '.')
                ++m_at;
            m_tokens.push_back({ SqlTokenKind::Other, std::string(m_text.substr(start, m_at - start)) });
        } else {
            m_tokens.push_back({ SqlTokenKind::Other, std::string(1, static_cast<char>(c)) });
            ++m_at;
        }
    }

    void skip_line()
    {
        size_t end = m_text.find('\n', m_at);
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
    }

    // PostgreSQL nests block comments, SQLite's end at the first "*/".
    void block_comment()
    {
        size_t depth = 0;
        while (m_at < m_text.size()) {
            if (at("/*") && (m_postgres || depth == 0)) {
                ++depth;
                m_at += 2;
            } else if (at("*/")) {
                m_at += 2;
                if (--depth == 0)
                    return;
            } else {
                ++m_at;
            }
        }
    }

    // A quoted piece: a doubled quote stands for itself, and with escapes a backslash takes
    // the next byte along.
    void quoted(SqlTokenKind kind, char quote, bool escapes)
    {
        ++m_at;
        std::string text;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (escapes && c == '\\' && m_at < m_text.size()) {
                text += m_text[m_at++];
            } else if (c == quote) {
                if (peek() != static_cast<unsigned char>(quote))
                    break;
                text += quote;
                ++m_at;
            } else {
                text += c;
            }
        }
        m_tokens.push_back({ kind, std::move(text) });
    }

    void bracketed()
    {
        size_t end = m_text.find(']', m_at + 1);
        size_t stop = end == std::string_view::npos ? m_text.size() : end;
        m_tokens.push_back({ SqlTokenKind::QuotedName, std::string(m_text.substr(m_at + 1, stop - m_at - 1)) });
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
    }

    // "$tag$ ... $tag$" with an empty or identifier-like tag; "$1" and a lone "$" are not one.
    bool dollar_quote()
    {
        size_t end = m_at + 1;
        if (end < m_text.size() && is_word_start(static_cast<unsigned char>(m_text[end]))) {
            while (end < m_text.size() && is_word_char(static_cast<unsigned char>(m_text[end])) && m_text[end] != '$')
                ++end;
        }
        if (end >= m_text.size() || m_text[end] != '$')
            return false;
        std::string_view tag = m_text.substr(m_at, end + 1 - m_at);
        size_t body = end + 1;
        size_t close = m_text.find(tag, body);
        size_t stop = close == std::string_view::npos ? m_text.size() : close;
        m_tokens.push_back({ SqlTokenKind::String, std::string(m_text.substr(body, stop - body)) });
        m_at = close == std::string_view::npos ? m_text.size() : close + tag.size();
        return true;
    }

    void word()
    {
        size_t start = m_at;
        while (m_at < m_text.size() && is_word_char(peek()))
            ++m_at;
        std::string text(m_text.substr(start, m_at - start));
        if (m_postgres && (text == "e" || text == "E") && peek() == '\'') {
            // E'...' is PostgreSQL's string with backslash escapes.
            quoted(SqlTokenKind::String, '\'', true);
            return;
        }
        if (m_postgres && (text == "u" || text == "U") && peek() == '&' && (peek(1) == '\'' || peek(1) == '"')) {
            ++m_at;
            char quote = static_cast<char>(peek());
            quoted(SqlTokenKind::Prefixed, quote, false);
            return;
        }
        m_tokens.push_back({ SqlTokenKind::Word, std::move(text) });
    }

    std::string_view m_text;
    size_t m_at { 0 };
    bool m_postgres;
    std::vector<SqlToken> m_tokens;
};

} // namespace

std::vector<SqlToken> sql_tokens(std::string_view lowered, DbEngine engine)
{
    return SqlLexer(lowered, engine).run();
}

} // namespace velmora
