#include "db/sql/postgres_stored_calls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>

namespace velmora {
namespace {

// Deeper trees are read flat rather than on a deep stack.
constexpr size_t nesting_followed = 400;

// The fields that hold a routine's OID, and whether it is a function.
struct RoutineField {
    std::string_view field;
    bool is_function;
};
constexpr auto routine_fields = std::to_array<RoutineField>({
    { ":funcid", true }, { ":aggfnoid", true }, { ":winfnoid", true }, { ":startInRangeFunc", true },
    { ":endInRangeFunc", true }, { ":tsmhandler", true }, { ":opno", false }, { ":eqop", false }, { ":sortop", false },
});

// The nodes whose value is known only once rows are read (or a statement's parameters given).
constexpr auto varying_nodes = std::to_array<std::string_view>({
    "VAR", "PARAM", "CASETESTEXPR", "COERCETODOMAINVALUE", "SETTODEFAULT", "CURRENTOFEXPR", "NEXTVALUEEXPR", "SUBLINK",
    "SUBPLAN", "GROUPINGFUNC", "AGGREF", "WINDOWFUNC",
});

// pg_strtok's tokens: the four brackets alone, anything else up to white space or a bracket,
// a backslash taking the next character as it is.
class Tokens {
public:
    explicit Tokens(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<std::string> next()
    {
        while (m_at < m_text.size() && is_space(m_text[m_at]))
            ++m_at;
        if (m_at >= m_text.size())
            return std::nullopt;
        char first = m_text[m_at];
        if (is_bracket(first)) {
            ++m_at;
            return std::string(1, first);
        }
        std::string token;
        while (m_at < m_text.size() && !is_space(m_text[m_at]) && !is_bracket(m_text[m_at])) {
            if (m_text[m_at] == '\\' && m_at + 1 < m_text.size())
                ++m_at;
            token += m_text[m_at++];
        }
        return token;
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    static bool is_bracket(char c) { return c == '(' || c == ')' || c == '{' || c == '}'; }

    std::string_view m_text;
    size_t m_at { 0 };
};

std::optional<uint32_t> oid_of(std::string const& token)
{
    uint32_t oid = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), oid);
    if (error != std::errc() || end != token.data() + token.size() || oid == 0)
        return std::nullopt;
    return oid;
}

std::optional<bool> routine_field(std::string const& token)
{
    for (auto const& field : routine_fields) {
        if (field.field == token)
            return field.is_function;
    }
    return std::nullopt;
}

class TreeReader {
public:
    explicit TreeReader(std::string_view text)
        : m_tokens(text)
    {
    }

    std::vector<PostgresStoredCall> calls;
    bool too_deep { false };

    // Reads items up to the closing bracket `close` (nothing: the text's end); whether a varying
    // node is among them.
    bool items(std::optional<char> close, size_t depth)
    {
        bool varying = false;
        std::optional<bool> pending_field; // the routine field just read, whose OID comes next
        std::optional<bool> operator_list; // ":opnos (o 96 97)" of a row comparison
        while (auto token = m_tokens.next()) {
            if (close && token->size() == 1 && (*token)[0] == *close)
                return varying;
            if (*token == "{" || *token == "(") {
                if (depth + 1 > nesting_followed) {
                    too_deep = true;
                    return true;
                }
                varying |= *token == "{" ? node(depth + 1) : list(depth + 1, operator_list.has_value());
                operator_list.reset();
                if (too_deep)
                    return true;
                continue;
            }
            if (pending_field) {
                if (auto oid = oid_of(*token))
                    m_found.push_back({ *pending_field, *oid });
                pending_field.reset();
                continue;
            }
            pending_field = routine_field(*token);
            if (*token == ":opnos")
                operator_list = false;
        }
        return varying;
    }

private:
    // {NAME :field value ...}: the calls of what it holds close first, then its own, which may
    // be folded when nothing below it varies.
    bool node(size_t depth)
    {
        auto name = m_tokens.next().value_or("");
        bool self_varying = std::find(varying_nodes.begin(), varying_nodes.end(), name) != varying_nodes.end();
        size_t first_own = m_found.size();
        bool varying = items('}', depth);
        // The node's own routines are those read at its level; anything below has been settled.
        for (size_t index = first_own; index < m_found.size(); ++index)
            calls.push_back({ m_found[index].first, m_found[index].second, !varying });
        m_found.resize(first_own);
        return varying || self_varying;
    }

    // (...) of nodes or plain values; `(o 96 97)` lists operators.
    bool list(size_t depth, bool of_operators)
    {
        if (!of_operators)
            return items(')', depth);
        bool first = true;
        bool operators = false;
        while (auto token = m_tokens.next()) {
            if (*token == ")")
                break;
            if (first && *token == "o")
                operators = true;
            else if (operators && oid_of(*token))
                calls.push_back({ false, *oid_of(*token), false });
            first = false;
        }
        return false;
    }

    Tokens m_tokens;
    std::vector<std::pair<bool, uint32_t>> m_found; // routine fields of the nodes being read
};

// Every routine field of the text, whatever its nesting.
std::vector<PostgresStoredCall> flat_calls(std::string_view tree)
{
    std::vector<PostgresStoredCall> calls;
    Tokens tokens(tree);
    std::optional<bool> pending;
    bool operator_list = false;
    while (auto token = tokens.next()) {
        if (pending) {
            if (auto oid = oid_of(*token))
                calls.push_back({ *pending, *oid, true });
            pending.reset();
            continue;
        }
        if (operator_list) {
            if (*token == ")")
                operator_list = false;
            else if (auto oid = oid_of(*token))
                calls.push_back({ false, *oid, true });
            continue;
        }
        pending = routine_field(*token);
        operator_list = *token == ":opnos";
    }
    return calls;
}

} // namespace

std::vector<PostgresStoredCall> postgres_stored_calls(std::string_view tree)
{
    TreeReader reader(tree);
    reader.items(std::nullopt, 0);
    if (reader.too_deep)
        return flat_calls(tree);
    return std::move(reader.calls);
}

} // namespace velmora
