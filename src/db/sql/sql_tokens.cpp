/*
 * Cuts a lowered SQL text into tokens in one left-to-right pass. `SqlLexer` keeps a position into
 * the text and makes one decision per `step`: it skips whitespace and comments, collects quoted
 * and bracketed pieces without their quotes, and reads words, numbers and single characters.
 * `sql_tokens` builds a lexer and runs it once.
 */
#include "db/sql/sql_tokens.h"

namespace velmora {
namespace {

bool is_word_start(unsigned char c)
{
    // Bytes 0x80 and up count as letters, so UTF-8 text in any script stays inside a word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// Digits and "$" may continue a word but not start one: "a1$" is one word, while "1a" is a number
// followed by a word.
bool is_word_char(unsigned char c) { return is_word_start(c) || (c >= '0' && c <= '9') || c == '$'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

class SqlLexer {
public:
    explicit SqlLexer(std::string_view text)
        : m_text(text)
    {
    }

    std::vector<SqlToken> run()
    {
        while (m_at < m_text.size())
            step();
        // The tokens are moved out, so each lexer serves a single call.
        return std::move(m_tokens);
    }

private:
    unsigned char peek(size_t ahead = 0) const
    {
        // Reading past the end gives 0. That stops the number and word loops, and it closes a
        // quoted piece that has no end.
        return m_at + ahead < m_text.size() ? static_cast<unsigned char>(m_text[m_at + ahead]) : 0;
    }
    bool at(std::string_view mark) const { return m_text.substr(m_at).starts_with(mark); }

    void step()
    {
        unsigned char c = peek();
        // Every control byte, including 0, is skipped like a space.
        if (c <= ' ') {
            ++m_at;
        } else if (at("--")) {
            skip_line();
        } else if (at("/*")) {
            block_comment();
        } else if (c == '\'') {
            quoted(SqlTokenKind::String, '\'');
        } else if (c == '"') {
            quoted(SqlTokenKind::QuotedName, '"');
        } else if (c == '`') {
            quoted(SqlTokenKind::QuotedName, '`');
        } else if (c == '[') {
            bracketed();
        } else if (is_word_start(c)) {
            word();
        } else if (is_digit(c)) {
            // A number ends at its first letter: "1into" is read as "1 into".
            size_t start = m_at;
            // Dots may repeat: "1.2.3" is one token. A leading "." goes to the single-character
            // branch.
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

    // A block comment ends at the first "*/".
    void block_comment()
    {
        size_t end = m_text.find("*/", m_at + 2);
        m_at = end == std::string_view::npos ? m_text.size() : end + 2;
    }

    // A quoted piece: a doubled quote stands for itself.
    void quoted(SqlTokenKind kind, char quote)
    {
        ++m_at;
        std::string text;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (c == quote) {
                // In 'it''s', the doubled quote adds one quote and reading goes on, giving it's. A
                // lone quote ends the piece.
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
        // The first "]" ends the name, because brackets have no doubling rule.
        size_t end = m_text.find(']', m_at + 1);
        size_t stop = end == std::string_view::npos ? m_text.size() : end;
        m_tokens.push_back({ SqlTokenKind::QuotedName, std::string(m_text.substr(m_at + 1, stop - m_at - 1)) });
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
    }

    void word()
    {
        size_t start = m_at;
        while (m_at < m_text.size() && is_word_char(peek()))
            ++m_at;
        m_tokens.push_back({ SqlTokenKind::Word, std::string(m_text.substr(start, m_at - start)) });
    }

    std::string_view m_text;
    size_t m_at { 0 };
    std::vector<SqlToken> m_tokens;
};

} // namespace

std::vector<SqlToken> sql_tokens(std::string_view lowered)
{
    return SqlLexer(lowered).run();
}

} // namespace velmora
