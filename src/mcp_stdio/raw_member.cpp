#include "mcp_stdio/raw_member.h"

#include "base/json.h"

namespace velmora {
namespace {

// Walks text that is known to be valid JSON, so each step only has to find where a token ends.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    void skip_whitespace()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    bool take(char c)
    {
        skip_whitespace();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    bool at(char c)
    {
        skip_whitespace();
        return m_at < m_text.size() && m_text[m_at] == c;
    }

    // A string token, quotes included; empty when there is none here.
    std::string_view string_token()
    {
        skip_whitespace();
        size_t start = m_at;
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return {};
        for (++m_at; m_at < m_text.size(); ++m_at) {
            if (m_text[m_at] == '\\')
                ++m_at;
            else if (m_text[m_at] == '"')
                return m_text.substr(start, ++m_at - start);
        }
        return {};
    }

    // One whole value: a string, an object or array with everything inside, or a literal.
    std::string_view value_token()
    {
        skip_whitespace();
        size_t start = m_at;
        if (m_at >= m_text.size())
            return {};
        if (m_text[m_at] == '"')
            return string_token();
        if (m_text[m_at] == '{' || m_text[m_at] == '[') {
            size_t depth = 0;
            while (m_at < m_text.size()) {
                char c = m_text[m_at];
                if (c == '"') {
                    if (string_token().empty())
                        return {};
                    continue;
                }
                ++m_at;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return m_text.substr(start, m_at - start);
            }
            return {};
        }
        while (m_at < m_text.size() && std::string_view(",}] \t\n\r").find(m_text[m_at]) == std::string_view::npos)
            ++m_at;
        return m_text.substr(start, m_at - start);
    }

private:
    std::string_view m_text;
    size_t m_at { 0 };
};

} // namespace

std::optional<std::string_view> raw_member_text(std::string_view text, std::string_view key)
{
    Scanner scanner(text);
    if (!scanner.take('{'))
        return std::nullopt;
    std::optional<std::string_view> found;
    if (scanner.take('}'))
        return found;
    for (;;) {
        auto name = scanner.string_token();
        if (name.empty() || !scanner.take(':'))
            return std::nullopt;
        auto value = scanner.value_token();
        if (value.empty())
            return std::nullopt;
        // A key may be written with escapes; it is compared by what it says.
        auto decoded = Json::parse(name, nullptr, false);
        if (decoded.is_string() && decoded.get_ref<std::string const&>() == key)
            found = value;
        if (scanner.take(','))
            continue;
        if (scanner.at('}'))
            return found;
        return std::nullopt;
    }
}

} // namespace velmora
