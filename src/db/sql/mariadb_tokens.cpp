#include "db/sql/mariadb_tokens.h"

#include "base/text.h"
#include "base/unicode_case.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

// The server's white space: what its scanner skips between tokens.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte a name may hold: letters, digits, "_", "$" and every byte of a multi-byte character.
bool is_name_byte(unsigned char c) { return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '$' || c >= 0x80; }

// What follows "@" in a user variable written without quotes.
bool is_variable_byte(unsigned char c) { return is_ascii_letter(c) || is_digit(c) || c == '.' || c == '_' || c == '$'; }

// Letters, digits and "_", not starting with a digit: a word the server may read as a keyword.
bool is_plain_word(std::string_view word)
{
    auto plain = [](unsigned char c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; };
    return !word.empty() && !is_digit(word[0]) && std::all_of(word.begin(), word.end(), plain);
}

// Operators of more than one character, longest first: the server reads each as one token.
constexpr auto long_operators = std::to_array<std::string_view>({
    "<=>", "->>", "<=", ">=", "<>", "!=", "<<", ">>", ":=", "||", "&&", "->",
});

constexpr char unclosed_text[] = "สตริง ชื่อในเครื่องหมายคำพูด หรือคอมเมนต์ไม่ได้ปิดท้าย";
constexpr char control_text[] = "มีอักขระควบคุมหรือ NUL อยู่นอกสตริง";
constexpr char number_text[] = "ตัวเลขหรือค่าฐานสิบหก/ฐานสองเขียนไม่ครบ";
constexpr char variable_text[] = "ชื่อตัวแปรหลัง @ เขียนในแบบที่อ่านได้ไม่แน่นอน";

class MariadbLexer {
public:
    MariadbLexer(std::string_view text, std::optional<unsigned long> server_version)
        : m_text(text)
        , m_server_version(server_version)
    {
    }

    Result<std::vector<MariadbToken>> run()
    {
        if (!is_valid_utf8(m_text))
            return make_error("ข้อความไม่ใช่ UTF-8 ที่ถูกต้อง");
        while (m_at < m_text.size() && !m_failure)
            step();
        if (!m_failure && m_in_executable_comment)
            m_failure = unclosed_text;
        if (m_failure)
            return make_error(m_failure);
        return std::move(m_tokens);
    }

private:
    unsigned char peek(size_t ahead = 0) const
    {
        return m_at + ahead < m_text.size() ? static_cast<unsigned char>(m_text[m_at + ahead]) : 0;
    }
    bool has(size_t ahead) const { return m_at + ahead < m_text.size(); }
    bool at(std::string_view mark) const { return m_text.substr(m_at).starts_with(mark); }

    void push(MariadbTokenKind kind, std::string text, std::string prefix = {}, char quote = 0)
    {
        bool glued = m_last_end == m_at_token_start;
        m_tokens.push_back({ kind, std::move(text), std::move(prefix), glued, glued ? std::string() : std::move(m_space), quote });
        m_space.clear();
        m_last_end = m_at;
    }

    // What stood between two tokens: white space as typed, a comment or the mark of an
    // executable one as one space.
    void spaced(size_t from)
    {
        if (m_at == from + 1 && is_space(static_cast<unsigned char>(m_text[from])))
            m_space += m_text[from];
        else
            m_space += ' ';
    }

    void step()
    {
        m_at_token_start = m_at;
        if (m_name_next) {
            // After "." the server reads a name, never a keyword nor a number.
            m_name_next = false;
            name_after_dot();
            return;
        }
        unsigned char c = peek();
        size_t from = m_at;
        if (is_space(c)) {
            ++m_at;
            spaced(from);
        } else if (at("--") && (!has(2) || is_space(peek(2)) || is_control(peek(2)))) {
            line_comment();
            spaced(from);
        } else if (c == '#') {
            line_comment();
            spaced(from);
        } else if (at("/*")) {
            block_comment();
            spaced(from);
        } else if (at("*/") && m_in_executable_comment) {
            m_in_executable_comment = false;
            m_at += 2;
            spaced(from);
        } else if (is_control(c)) {
            m_failure = control_text;
        } else if (c == '\'' || c == '"') {
            string("");
        } else if (c == '`') {
            backtick_name();
        } else if (c == '@') {
            variable();
        } else if (is_digit(c)) {
            number_or_name();
        } else if (c == '.' && is_digit(peek(1))) {
            ++m_at;
            fraction_and_exponent();
        } else if (is_name_byte(c)) {
            word();
        } else {
            operator_token();
        }
    }

    // A line comment ends at a line feed; the server also stops at a NUL and then fails on it.
    void line_comment()
    {
        size_t end = m_text.find('\n', m_at);
        std::string_view body = m_text.substr(m_at, end == std::string_view::npos ? std::string_view::npos : end - m_at);
        if (body.find('\0') != std::string_view::npos)
            m_failure = control_text;
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
    }

    void block_comment()
    {
        bool maria = at("/*M!");
        if (!maria && !at("/*!")) {
            m_at += 2;
            skip_comment_body(0);
            return;
        }
        m_at += maria ? 4 : 3;
        size_t digits = 0;
        while (digits < 5 && is_digit(peek(digits)))
            ++digits;
        if (digits == 5 && is_digit(peek(5)))
            digits = 6;
        if (digits < 5) {
            m_in_executable_comment = true;
            return;
        }
        unsigned long version = std::stoul(std::string(m_text.substr(m_at, digits)));
        // MySQL's 5.7 and later numbers name syntax MariaDB may not have: only "/*M!" runs them.
        bool runs = !m_server_version
            || (version <= *m_server_version && (version < 50700 || version > 99999 || maria));
        if (runs) {
            m_at += digits;
            m_in_executable_comment = true;
        } else {
            skip_comment_body(1);
        }
    }

    // Up to the "*/" that closes the comment; a skipped versioned comment may hold one nested
    // comment, a plain one none.
    void skip_comment_body(int nesting_left)
    {
        while (m_at < m_text.size()) {
            if (nesting_left > 0 && at("/*")) {
                m_at += 2;
                skip_comment_body(nesting_left - 1);
                continue;
            }
            if (at("*/")) {
                m_at += 2;
                return;
            }
            ++m_at;
        }
        m_failure = unclosed_text;
    }

    // A string in ' or ": a doubled quote stands for itself, a backslash escapes the next byte.
    void string(std::string prefix)
    {
        char quote = m_text[m_at++];
        std::string value;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (c == '\\') {
                if (m_at >= m_text.size())
                    break;
                value += unescaped(m_text[m_at++]);
            } else if (c == quote) {
                if (peek() != static_cast<unsigned char>(quote)) {
                    push(MariadbTokenKind::String, std::move(value), std::move(prefix), quote);
                    return;
                }
                value += quote;
                ++m_at;
            } else {
                value += c;
            }
        }
        m_failure = unclosed_text;
    }

    // The server's escapes; "\%" and "\_" keep their backslash for LIKE.
    static std::string unescaped(char c)
    {
        switch (c) {
        case 'n':
            return "\n";
        case 't':
            return "\t";
        case 'r':
            return "\r";
        case 'b':
            return "\b";
        case '0':
            return std::string(1, '\0');
        case 'Z':
            return "\x1a";
        case '%':
            return "\\%";
        case '_':
            return "\\_";
        default:
            return std::string(1, c);
        }
    }

    void backtick_name()
    {
        ++m_at;
        std::string name;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (c == '\0')
                break; // the server stops reading the name there
            if (c == '`') {
                if (peek() != '`') {
                    push(MariadbTokenKind::Name, std::move(name), {}, '`');
                    after_name();
                    return;
                }
                ++m_at;
            }
            name += c;
        }
        m_failure = unclosed_text;
    }

    // "@@name" and "@@session.name"; "@name" and "@a.b"; "@" before a quoted name or string.
    void variable()
    {
        size_t start = m_at;
        if (peek(1) == '@') {
            m_at += 2;
            if (peek() == '`') {
                push(MariadbTokenKind::Variable, "@@");
                return;
            }
            if (!is_name_byte(peek())) {
                m_failure = variable_text;
                return;
            }
            while (is_variable_byte(peek()) && (peek() != '.' || is_name_byte(peek(1))))
                ++m_at;
        } else {
            ++m_at;
            while (is_variable_byte(peek()))
                ++m_at;
        }
        if (peek() >= 0x80) {
            m_failure = variable_text;
            return;
        }
        push(MariadbTokenKind::Variable, std::string(m_text.substr(start, m_at - start)));
    }

    // A digit starts a number, a hex or bit literal, or a name such as "1abc".
    void number_or_name()
    {
        size_t start = m_at;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'b')) {
            bool hex = peek(1) == 'x';
            size_t end = m_at + 2;
            while (end < m_text.size() && (hex ? is_hex_digit(m_text[end]) : (m_text[end] == '0' || m_text[end] == '1')))
                ++end;
            bool digits = end > m_at + 2;
            if (digits && (end >= m_text.size() || !is_name_byte(m_text[end]))) {
                m_at = end;
                push(MariadbTokenKind::Literal, std::string(m_text.substr(start, end - start)));
                return;
            }
            name_from(start);
            return;
        }
        while (is_digit(peek()))
            ++m_at;
        unsigned char c = peek();
        if (c == '.' && peek(1) != '.') {
            ++m_at;
            fraction_and_exponent(start);
            return;
        }
        if ((c == 'e' || c == 'E')
            && (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            m_at += is_digit(peek(1)) ? 1 : 2;
            while (is_digit(peek()))
                ++m_at;
            push(MariadbTokenKind::Number, std::string(m_text.substr(start, m_at - start)));
            return;
        }
        if (is_name_byte(c)) {
            name_from(start);
            return;
        }
        push(MariadbTokenKind::Number, std::string(m_text.substr(start, m_at - start)));
    }

    // The rest of a number after its ".": digits, then an exponent that must hold a digit.
    void fraction_and_exponent(std::optional<size_t> started = std::nullopt)
    {
        size_t start = started ? *started : m_at - 1;
        while (is_digit(peek()))
            ++m_at;
        if (peek() == 'e' || peek() == 'E') {
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!is_digit(peek())) {
                m_failure = number_text;
                return;
            }
            while (is_digit(peek()))
                ++m_at;
        }
        push(MariadbTokenKind::Number, std::string(m_text.substr(start, m_at - start)));
    }

    // A name that begins with digits ("1abc", "0x1g"): never a keyword.
    void name_from(size_t start)
    {
        m_at = start;
        while (is_name_byte(peek()))
            ++m_at;
        push(MariadbTokenKind::Name, std::string(m_text.substr(start, m_at - start)));
        after_name();
    }

    void name_after_dot()
    {
        size_t start = m_at;
        while (is_name_byte(peek()))
            ++m_at;
        push(MariadbTokenKind::Name, std::string(m_text.substr(start, m_at - start)));
        after_name();
    }

    // "t.c": a "." right after a name and right before a name byte makes the next token a name.
    void after_name()
    {
        if (peek() == '.' && is_name_byte(peek(1))) {
            m_at_token_start = m_at;
            ++m_at;
            push(MariadbTokenKind::Operator, ".");
            m_name_next = true;
        }
    }

    void word()
    {
        size_t start = m_at;
        while (is_name_byte(peek()))
            ++m_at;
        std::string_view text = m_text.substr(start, m_at - start);
        if (text.size() == 1 && peek() == '\'') {
            char letter = text[0];
            if (letter == 'x' || letter == 'X' || letter == 'b' || letter == 'B') {
                quoted_literal(start, letter == 'x' || letter == 'X');
                return;
            }
            if (letter == 'n' || letter == 'N') {
                string(std::string(text));
                return;
            }
        }
        if (peek() == '.' && is_name_byte(peek(1))) {
            // The server takes a word right before ".name" as a name, keywords too.
            push(MariadbTokenKind::Name, std::string(text));
            after_name();
            return;
        }
        // Only plain ASCII words can be keywords; the others are names wherever they stand.
        push(is_plain_word(text) ? MariadbTokenKind::Word : MariadbTokenKind::Name, std::string(text));
    }

    // X'1F' (an even number of hex digits) and B'01'.
    void quoted_literal(size_t start, bool hex)
    {
        ++m_at;
        size_t digits = 0;
        while (hex ? is_hex_digit(peek()) : (peek() == '0' || peek() == '1')) {
            ++m_at;
            ++digits;
        }
        if (peek() != '\'' || (hex && digits % 2 != 0)) {
            m_failure = number_text;
            return;
        }
        ++m_at;
        push(MariadbTokenKind::Literal, std::string(m_text.substr(start, m_at - start)));
    }

    void operator_token()
    {
        // The server reads "\N" as NULL, whatever follows it.
        if (at("\\N")) {
            m_at += 2;
            push(MariadbTokenKind::Literal, "\\N");
            return;
        }
        for (auto mark : long_operators) {
            if (at(mark)) {
                m_at += mark.size();
                push(MariadbTokenKind::Operator, std::string(mark));
                return;
            }
        }
        char c = m_text[m_at++];
        push(MariadbTokenKind::Operator, std::string(1, c));
        if (c == '.' && is_name_byte(peek()))
            m_name_next = true;
    }

    std::string_view m_text;
    std::optional<unsigned long> m_server_version;
    size_t m_at { 0 };
    size_t m_at_token_start { 0 };
    size_t m_last_end { std::string_view::npos };
    bool m_in_executable_comment { false };
    bool m_name_next { false };
    std::string m_space;
    char const* m_failure { nullptr };
    std::vector<MariadbToken> m_tokens;
};

} // namespace

Result<std::vector<MariadbToken>> mariadb_tokens(std::string_view text, std::optional<unsigned long> server_version)
{
    return MariadbLexer(text, server_version).run();
}

std::vector<SqlToken> mariadb_compared_tokens(std::vector<MariadbToken> const& tokens)
{
    std::vector<SqlToken> compared;
    compared.reserve(tokens.size());
    for (auto const& token : tokens) {
        switch (token.kind) {
        case MariadbTokenKind::Word:
            compared.push_back({ SqlTokenKind::Word, to_lower_unicode(token.text) });
            break;
        case MariadbTokenKind::Name:
            compared.push_back({ SqlTokenKind::QuotedName, to_lower_unicode(token.text) });
            break;
        case MariadbTokenKind::String:
            compared.push_back({ SqlTokenKind::String, token.text });
            break;
        default:
            compared.push_back({ SqlTokenKind::Other, token.text });
            break;
        }
    }
    return compared;
}

} // namespace velmora
