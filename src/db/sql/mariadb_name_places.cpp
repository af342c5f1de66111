#include "db/sql/mariadb_name_places.h"

#include "base/unicode_case.h"

#include <algorithm>
#include <array>
#include <optional>

namespace velmora {
namespace {

using Tokens = std::vector<MariadbToken>;

// Words after a table that end FROM. The server reserves each of them, so none can be an alias
// there: past one of them no table is read until the next FROM.
constexpr auto from_ends = std::to_array<std::string_view>({ "where", "group", "having", "order", "limit", "offset",
    "fetch", "window", "union", "except", "intersect", "into", "for", "lock", "procedure" });

// What ends a query inside parentheses that opened with a query in parentheses of its own.
constexpr auto query_continuations = std::to_array<std::string_view>({ "union", "except", "intersect", "order", "limit",
    "offset", "fetch" });

constexpr auto set_operations = std::to_array<std::string_view>({ "union", "except", "intersect" });

// Words that start a query where a parenthesis opens.
constexpr auto query_starts = std::to_array<std::string_view>({ "select", "with", "values", "table" });

// The sequence functions, whose first argument is a sequence: a table of some database.
constexpr auto sequence_functions = std::to_array<std::string_view>({ "nextval", "lastval", "setval" });

template<typename List>
bool holds(List const& list, std::string_view word)
{
    return !word.empty() && std::find(list.begin(), list.end(), word) != list.end();
}

// Equal to the server's eye for a common table expression's name: it folds case (ASCII and
// more); here only ASCII letters, so a name taken for one is one.
bool same_cte_name(std::string_view a, std::string_view b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

class NameReader {
public:
    explicit NameReader(Tokens const& tokens)
        : m_tokens(tokens)
        , m_lower(tokens.size())
        , m_close(tokens.size(), tokens.size())
    {
        std::vector<size_t> open;
        for (size_t index = 0; index < tokens.size(); ++index) {
            if (tokens[index].kind == MariadbTokenKind::Word)
                m_lower[index] = to_lower_unicode(tokens[index].text);
            if (op(index, "(") || op(index, "{")) {
                open.push_back(index);
            } else if (op(index, ")") || op(index, "}")) {
                // A bracket closed by the other kind stays unclosed: the server reads no such text.
                if (!open.empty() && op(open.back(), op(index, ")") ? "(" : "{"))
                    m_close[open.back()] = index;
                if (!open.empty())
                    open.pop_back();
            }
        }
    }

    std::vector<MariadbPlacedName> read(size_t start)
    {
        query(start, m_tokens.size());
        return std::move(m_names);
    }

private:
    struct Chain {
        std::vector<std::string> parts;
        bool leading_dot { false };
        size_t first { 0 };
        size_t last { 0 };
    };

    enum class From { Factor, AfterFactor, On };

    std::string const& lower(size_t index) const
    {
        static std::string const none;
        return index < m_lower.size() ? m_lower[index] : none;
    }
    bool op(size_t index, std::string_view mark) const
    {
        return index < m_tokens.size() && m_tokens[index].kind == MariadbTokenKind::Operator && m_tokens[index].text == mark;
    }
    bool name(size_t index) const
    {
        return index < m_tokens.size()
            && (m_tokens[index].kind == MariadbTokenKind::Word || m_tokens[index].kind == MariadbTokenKind::Name);
    }
    bool starts_chain(size_t at) const { return name(at) || (op(at, ".") && name(at + 1)); }

    // `a`, `a.b`, `a.b.c`, `a.*`, `.a`: the parts as the server reads them.
    Chain chain(size_t at) const
    {
        Chain read { .parts = {}, .leading_dot = false, .first = at, .last = at };
        size_t index = at;
        if (op(index, ".")) {
            read.leading_dot = true;
            ++index;
        }
        read.parts.push_back(m_tokens[index].text);
        while (op(index + 1, ".") && (name(index + 2) || op(index + 2, "*"))) {
            index += 2;
            read.parts.push_back(m_tokens[index].text);
            if (op(index, "*"))
                break;
        }
        read.last = index;
        return read;
    }

    void record(MariadbNamePlace place, Chain const& read)
    {
        m_names.push_back({ place, read.parts, read.leading_dot, op(read.last + 1, "("), read.first, read.last });
    }

    // From `at` to `end` the reading cannot tell what a name is: each may be anything.
    void unread(size_t at, size_t end)
    {
        while (at < end) {
            if (!starts_chain(at)) {
                ++at;
                continue;
            }
            auto read = chain(at);
            record(MariadbNamePlace::Unread, read);
            at = read.last + 1;
        }
    }

    bool is_cte(std::string_view table) const
    {
        return std::any_of(m_ctes.begin(), m_ctes.end(), [&](std::string const& cte) { return same_cte_name(cte, table); });
    }

    void table(Chain const& read)
    {
        if (read.parts.size() == 1 && is_cte(read.parts[0]))
            return;
        record(MariadbNamePlace::Table, read);
    }

    // A query: its WITH, SELECT lists, FROM clauses and set operations, from `at` to `end`.
    void query(size_t at, size_t end)
    {
        size_t scope = m_ctes.size();
        bool in_from = false;
        From state = From::Factor;
        while (at < end) {
            if (in_from) {
                auto next = from_step(at, end, state);
                if (!next) {
                    unread(at, end);
                    break;
                }
                in_from = *next != at;
                at = *next;
                continue;
            }
            std::string const& word = lower(at);
            if (word == "with") {
                auto next = with_clause(at, end);
                if (!next) {
                    unread(at, end);
                    break;
                }
                at = *next;
            } else if (word == "from") {
                in_from = true;
                state = From::Factor;
                ++at;
            } else if (word == "table" && starts_chain(at + 1)) {
                auto read = chain(at + 1);
                table(read);
                at = read.last + 1;
            } else {
                at = expression_step(at, end);
            }
        }
        m_ctes.resize(scope);
    }

    // WITH [RECURSIVE] name [(columns)] AS (query), ...: the names come into scope, each for the
    // ones after it, all of a RECURSIVE one for each other. None: not a WITH this reading follows.
    std::optional<size_t> with_clause(size_t at, size_t end)
    {
        size_t index = at + 1;
        if (lower(index) == "rollup")
            return index + 1; // GROUP BY ... WITH ROLLUP
        bool recursive = lower(index) == "recursive";
        if (recursive)
            ++index;
        struct Element {
            std::string name;
            size_t open;
            size_t close;
        };
        std::vector<Element> elements;
        for (;;) {
            if (!name(index) || op(index + 1, "."))
                return std::nullopt;
            std::string cte = m_tokens[index].text;
            ++index;
            if (op(index, "(")) {
                auto after = parenthesized_names(index, end);
                if (!after)
                    return std::nullopt;
                index = *after;
            }
            if (lower(index) != "as" || !op(index + 1, "(") || m_close[index + 1] >= end)
                return std::nullopt;
            elements.push_back({ std::move(cte), index + 1, m_close[index + 1] });
            index = m_close[index + 1] + 1;
            if (!op(index, ","))
                break;
            ++index;
        }
        if (recursive) {
            for (auto const& element : elements)
                m_ctes.push_back(element.name);
        }
        for (auto const& element : elements) {
            inner(element.open + 1, element.close);
            if (!recursive)
                m_ctes.push_back(element.name);
        }
        return index;
    }

    // One step of an expression: a name, a call, a parenthesis or a word; where it goes on.
    size_t expression_step(size_t at, size_t end)
    {
        if (op(at, "(")) {
            size_t close = m_close[at];
            inner(at + 1, std::min(close, end));
            return close + 1;
        }
        if (op(at, "{")) {
            // An ODBC escape: "{" a word and an expression.
            size_t close = m_close[at];
            expression(at + (name(at + 1) ? 2 : 1), std::min(close, end));
            return close + 1;
        }
        std::string const& word = lower(at);
        if (word == "as")
            return name(at + 1) && !op(at + 2, ".") && !op(at + 2, "(") ? at + 2 : at + 1;
        if (word == "for" && names_sequence(at) && starts_chain(at + 1)) {
            auto read = chain(at + 1);
            table(read);
            return read.last + 1;
        }
        if (!starts_chain(at))
            return at + 1;
        auto read = chain(at);
        if (op(read.last + 1, "("))
            return call(read, end);
        if (read.parts.size() >= 3 && !read.leading_dot)
            record(MariadbNamePlace::Column, read);
        return read.last + 1;
    }

    // FOR in NEXT VALUE FOR and PREVIOUS VALUE FOR.
    bool names_sequence(size_t for_at) const
    {
        return for_at >= 2 && lower(for_at - 1) == "value" && (lower(for_at - 2) == "next" || lower(for_at - 2) == "previous");
    }

    size_t call(Chain const& read, size_t end)
    {
        size_t open = read.last + 1;
        size_t close = std::min(m_close[open], end);
        if (read.parts.size() >= 2 || read.leading_dot)
            record(MariadbNamePlace::Routine, read);
        bool sequence = read.parts.size() == 1 && !read.leading_dot && holds(sequence_functions, lower(read.first));
        if (sequence && starts_chain(open + 1)) {
            auto argument = chain(open + 1);
            table(argument);
            expression(argument.last + 1, close);
        } else {
            inner(open + 1, close);
        }
        return m_close[open] + 1;
    }

    // What a parenthesis holds: a query, or an expression (which may turn out to be a query
    // whose first part was in parentheses of its own).
    void inner(size_t at, size_t end)
    {
        if (at < end && holds(query_starts, lower(at))) {
            query(at, end);
            return;
        }
        expression(at, end);
    }

    void expression(size_t at, size_t end)
    {
        while (at < end) {
            std::string const& word = lower(at);
            if (holds(set_operations, word)) {
                query(at, end);
                return;
            }
            if (word == "select" || word == "with") {
                unread(at, end);
                return;
            }
            at = expression_step(at, end);
        }
    }

    // One step of a FROM clause: where it goes on, `at` itself where FROM ends there, none
    // where this reading does not follow it.
    std::optional<size_t> from_step(size_t at, size_t end, From& state)
    {
        if (state == From::Factor)
            return factor(at, end, state);
        std::string const& word = lower(at);
        if (op(at, ",")) {
            state = From::Factor;
            return at + 1;
        }
        if (auto after = join(at)) {
            state = From::Factor;
            return after;
        }
        if (holds(from_ends, word) && !(word == "for" && names_sequence(at))) {
            if (word == "for" && lower(at + 1) == "system_time")
                return std::nullopt;
            return at;
        }
        if (state == From::On)
            return expression_step(at, end);
        if (word == "on") {
            state = From::On;
            return at + 1;
        }
        if (word == "using" || word == "partition")
            return parenthesized_names(at + 1, end);
        if (word == "use" || word == "ignore" || word == "force")
            return index_hint(at + 1, end);
        if (word == "as")
            return name(at + 1) && !op(at + 2, ".") && !op(at + 2, "(") ? std::optional(at + 2) : std::nullopt;
        if (name(at) && !op(at + 1, ".") && !op(at + 1, "("))
            return at + 1; // an alias
        return std::nullopt;
    }

    // A table, a derived table, a join in parentheses, {OJ ...} or JSON_TABLE(...).
    std::optional<size_t> factor(size_t at, size_t end, From& state)
    {
        state = From::AfterFactor;
        if (op(at, "(") || op(at, "{")) {
            size_t close = m_close[at];
            bool escape = op(at, "{");
            if (close >= end || (escape && !name(at + 1)))
                return std::nullopt;
            if (escape)
                from_list(at + 2, close, From::Factor);
            else
                table_group(at + 1, close);
            return close + 1;
        }
        if (!starts_chain(at))
            return std::nullopt;
        auto read = chain(at);
        if (op(read.last + 1, "(")) {
            size_t close = m_close[read.last + 1];
            if (read.parts.size() != 1 || read.leading_dot || lower(at) != "json_table" || close >= end)
                return std::nullopt;
            expression(read.last + 2, close);
            return close + 1;
        }
        if (read.parts.size() > 2 || (read.leading_dot && read.parts.size() > 1) || op(read.last, "*"))
            return std::nullopt;
        // FROM DUAL names no table; a quoted `dual` is a Name and one.
        if (read.parts.size() > 1 || read.leading_dot || lower(at) != "dual")
            table(read);
        return read.last + 1;
    }

    // JOIN, STRAIGHT_JOIN, INNER/CROSS JOIN, LEFT/RIGHT [OUTER] JOIN, NATURAL [INNER | LEFT/RIGHT
    // [OUTER]] JOIN: where the table after it starts.
    std::optional<size_t> join(size_t at) const
    {
        std::string const& word = lower(at);
        if (word == "join" || word == "straight_join")
            return at + 1;
        size_t index = at + 1;
        if (word == "natural") {
            if (lower(index) == "inner") {
                ++index;
            } else if (lower(index) == "left" || lower(index) == "right") {
                ++index;
                if (lower(index) == "outer")
                    ++index;
            }
        } else if (word == "left" || word == "right") {
            if (lower(index) == "outer")
                ++index;
        } else if (word != "inner" && word != "cross") {
            return std::nullopt;
        }
        return lower(index) == "join" ? std::optional(index + 1) : std::nullopt;
    }

    // What a parenthesis in a table's place holds: a derived table's query, or tables joined.
    void table_group(size_t at, size_t end)
    {
        if (at >= end)
            return;
        if (holds(query_starts, lower(at))) {
            query(at, end);
            return;
        }
        if (op(at, "(")) {
            size_t close = m_close[at];
            if (close >= end) {
                unread(at, end);
                return;
            }
            table_group(at + 1, close);
            // What follows the inner parenthesis tells a query in parentheses, going on with a set
            // operation, ORDER BY or LIMIT, from a join whose first table is in parentheses.
            if (close + 1 == end || holds(query_continuations, lower(close + 1)))
                query(close + 1, end);
            else
                from_list(close + 1, end, From::AfterFactor);
            return;
        }
        from_list(at, end, From::Factor);
    }

    void from_list(size_t at, size_t end, From state)
    {
        while (at < end) {
            auto next = from_step(at, end, state);
            if (!next || *next == at) {
                unread(at, end);
                return;
            }
            at = *next;
        }
    }

    // USE/IGNORE/FORCE INDEX|KEY [FOR JOIN | FOR ORDER BY | FOR GROUP BY] (names).
    std::optional<size_t> index_hint(size_t at, size_t end) const
    {
        if (lower(at) != "index" && lower(at) != "key")
            return std::nullopt;
        size_t index = at + 1;
        if (lower(index) == "for") {
            ++index;
            if (lower(index) == "join")
                ++index;
            else if ((lower(index) == "order" || lower(index) == "group") && lower(index + 1) == "by")
                index += 2;
            else
                return std::nullopt;
        }
        return parenthesized_names(index, end);
    }

    // "(" plain names separated by commas ")", which name columns, indexes or partitions.
    std::optional<size_t> parenthesized_names(size_t open, size_t end) const
    {
        if (!op(open, "(") || m_close[open] >= end)
            return std::nullopt;
        size_t close = m_close[open];
        for (size_t index = open + 1; index < close; ++index) {
            bool expected = (index - open) % 2 == 1 ? name(index) && !op(index + 1, ".") : op(index, ",");
            if (!expected)
                return std::nullopt;
        }
        return close + 1;
    }

    Tokens const& m_tokens;
    std::vector<std::string> m_lower;  // a Word's text lowered, empty for other tokens
    std::vector<size_t> m_close;       // the closing bracket of each opening one, or the end
    std::vector<std::string> m_ctes;   // the common table expressions in scope
    std::vector<MariadbPlacedName> m_names;
};

} // namespace

std::vector<MariadbPlacedName> mariadb_placed_names(std::vector<MariadbToken> const& tokens, size_t start)
{
    return NameReader(tokens).read(start);
}

} // namespace velmora
