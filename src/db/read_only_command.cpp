#include "db/read_only_command.h"

#include "base/json.h"
#include "base/name_list.h"
#include "base/unicode_case.h"
#include "db/acting_functions.h"
#include "db/members/postgres_member_text.h"
#include "db/sql/mariadb_tokens.h"
#include "db/sql/sql_tokens.h"

#include <algorithm>
#include <array>
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace velmora {
namespace {

constexpr std::array<std::string_view, 36> read_only_redis_commands {
    "GET", "MGET", "STRLEN", "EXISTS", "TYPE", "TTL", "PTTL", "SCAN", "KEYS", "DBSIZE", "INFO", "PING",
    "HGET", "HGETALL", "HKEYS", "HVALS", "HLEN", "HMGET", "HSCAN", "LRANGE", "LLEN", "LINDEX", "SMEMBERS",
    "SCARD", "SISMEMBER", "SSCAN", "ZRANGE", "ZCARD", "ZSCORE", "ZSCAN", "ZRANGEBYSCORE", "XRANGE", "XLEN",
    "GETRANGE", "OBJECT", "MEMORY",
};

constexpr std::array<std::string_view, 10> read_only_mongo_keys {
    "find", "ping", "count", "dbStats", "explain", "distinct", "collStats", "buildInfo", "listIndexes",
    "listCollections",
};

constexpr std::array<std::string_view, 15> with_write_words {
    "insert", "update", "delete", "drop", "alter", "create", "truncate", "replace", "grant", "revoke", "attach",
    "vacuum", "merge", "call", "copy",
};

// Reads a MongoDB command without building it: the first top-level key in text order, and
// whether a "$out", "$merge" or mapReduce key stands anywhere (escapes such as \u0024 are decoded by then,
// and a key given twice is seen twice).
class MongoCommandScan : public nlohmann::json_sax<Json> {
public:
    std::string first_key;
    bool is_object { false };
    bool writes_collection { false };

    bool start_object(std::size_t) override
    {
        if (m_depth == 0 && !m_started)
            is_object = true;
        m_started = true;
        ++m_depth;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t& name) override
    {
        if (m_depth == 1 && !m_has_first_key) {
            first_key = name;
            m_has_first_key = true;
        }
        // mapReduce writes its result into a collection through "out", nested in explain too.
        if (name == "$out" || name == "$merge" || name == "mapReduce" || name == "mapreduce")
            writes_collection = true;
        return true;
    }
    bool start_array(std::size_t) override { return value(); }
    bool end_array() override { return true; }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, string_t const&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

    bool has_first_key() const { return m_has_first_key; }

private:
    bool value()
    {
        m_started = true;
        return true;
    }

    int m_depth { 0 };
    bool m_started { false };
    bool m_has_first_key { false };
};

bool is_read_only_mongo(std::string_view text)
{
    MongoCommandScan scan;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text, &scan);
    } catch (nlohmann::json::exception const&) {
        parsed = false;
    }
    if (!parsed || !scan.is_object || !scan.has_first_key() || scan.writes_collection)
        return false;
    if (scan.first_key == "aggregate")
        return text.find("$out") == std::string_view::npos && text.find("$merge") == std::string_view::npos;
    return holds_name(read_only_mongo_keys, scan.first_key);
}

// Decodes one code point; invalid bytes count as one non-space character.
UChar32 next_code_point(std::string_view text, size_t& at)
{
    auto const* data = reinterpret_cast<uint8_t const*>(text.data());
    int32_t index = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(data, index, static_cast<int32_t>(text.size()), c);
    at = static_cast<size_t>(index);
    return c;
}

bool is_space_at(std::string_view text, size_t at)
{
    UChar32 c = next_code_point(text, at);
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string_view skip_spaces(std::string_view text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t next = at;
        UChar32 c = next_code_point(text, next);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        at = next;
    }
    return text.substr(at);
}

// Skips one block comment, which ends at the first "*/".
std::string_view skip_block_comment(std::string_view text)
{
    size_t end = text.find("*/", 2);
    return end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
}

// The lowered text without the white space, comments and opening parentheses before its first
// word.
std::string_view statement_start(std::string_view lowered)
{
    while (true) {
        lowered = skip_spaces(lowered);
        if (lowered.starts_with("--")) {
            size_t end = lowered.find('\n');
            lowered = end == std::string_view::npos ? std::string_view() : lowered.substr(end + 1);
        } else if (lowered.starts_with("/*")) {
            lowered = skip_block_comment(lowered);
        } else {
            break;
        }
    }
    while (lowered.starts_with('('))
        lowered.remove_prefix(1);
    return lowered;
}

std::string_view first_word(std::string_view start)
{
    size_t at = 0;
    while (at < start.size()) {
        if (start[at] == ';' || start.substr(at, 2) == "/*" || start.substr(at, 2) == "--" || is_space_at(start, at))
            break;
        size_t next = at;
        next_code_point(start, next);
        at = next;
    }
    return start.substr(0, at);
}

// The runs of ASCII letters inside the names of the text, in order: "last_update" holds
// "update" and "c2update" too. Strings and comments hold none, since the engine never runs them.
std::vector<std::string_view> name_letter_words(std::vector<SqlToken> const& tokens)
{
    std::vector<std::string_view> words;
    for (auto const& token : tokens) {
        if (token.kind != SqlTokenKind::Word && token.kind != SqlTokenKind::QuotedName)
            continue;
        std::string_view name = token.text;
        size_t start = std::string_view::npos;
        for (size_t at = 0; at <= name.size(); ++at) {
            bool letter = at < name.size() && name[at] >= 'a' && name[at] <= 'z';
            if (letter && start == std::string_view::npos)
                start = at;
            if (!letter && start != std::string_view::npos) {
                words.push_back(name.substr(start, at - start));
                start = std::string_view::npos;
            }
        }
    }
    return words;
}

bool has_write_word(std::vector<SqlToken> const& tokens)
{
    auto words = name_letter_words(tokens);
    return std::any_of(words.begin(), words.end(), [](std::string_view word) { return holds_name(with_write_words, word); });
}

bool has_word(std::vector<SqlToken> const& tokens, std::string_view word)
{
    return std::any_of(tokens.begin(), tokens.end(),
        [&](SqlToken const& token) { return token.kind == SqlTokenKind::Word && token.text == word; });
}

// Statements that act outside the database even inside a read-only session or transaction.
bool acts_despite_read_only(std::vector<SqlToken> const& tokens)
{
    bool names_acting_function = std::any_of(tokens.begin(), tokens.end(), [](SqlToken const& token) {
        bool name = token.kind == SqlTokenKind::Word || token.kind == SqlTokenKind::QuotedName;
        return name && is_acting_function(token.text);
    });
    return names_acting_function
        || has_word(tokens, "into")                               // SELECT ... INTO OUTFILE/DUMPFILE/a new table, VACUUM INTO
        || (has_word(tokens, "copy") && has_word(tokens, "program"));
}

bool is_read_only_statement(std::string_view first, std::vector<SqlToken> const& tokens)
{
    if (first == "select" || first == "values" || first == "show" || first == "desc" || first == "describe"
        || first == "table" || first == "explain")
        return true;
    return first == "with" && !has_write_word(tokens);
}

bool is_read_only_sql(std::string_view text)
{
    std::string lowered = to_lower_unicode(text);
    auto tokens = sql_tokens(lowered);
    if (acts_despite_read_only(tokens))
        return false;
    std::string_view first = first_word(statement_start(lowered));
    if (first == "pragma")
        return lowered.find('=') == std::string::npos;
    return is_read_only_statement(first, tokens);
}

// The first word of a MariaDB reading, after the "(" that touch it; a "(" before white space
// leaves it empty.
std::string mariadb_first_word(std::vector<MariadbToken> const& tokens)
{
    size_t at = 0;
    while (at + 1 < tokens.size() && tokens[at].kind == MariadbTokenKind::Operator && tokens[at].text == "("
        && tokens[at + 1].glued)
        ++at;
    if (at >= tokens.size() || tokens[at].kind != MariadbTokenKind::Word)
        return {};
    return to_lower_unicode(tokens[at].text);
}

// MariaDB reads the text by its own tokens, case kept. Before the server is known a versioned
// executable comment may be code or a comment to it: both readings must pass.
bool is_read_only_mariadb(std::string_view text)
{
    for (auto server_version : { std::optional<unsigned long>(), std::optional<unsigned long>(0) }) {
        auto tokens = mariadb_tokens(text, server_version);
        if (!tokens.ok())
            return false;
        auto compared = mariadb_compared_tokens(*tokens);
        if (acts_despite_read_only(compared) || !is_read_only_statement(mariadb_first_word(*tokens), compared))
            return false;
    }
    return true;
}

} // namespace

bool is_read_only_redis_command(std::string_view name)
{
    return holds_name(read_only_redis_commands, to_upper_unicode(name));
}

bool is_read_only_command(DbEngine engine, std::string_view text)
{
    if (engine == DbEngine::Mongodb)
        return is_read_only_mongo(text);
    if (engine == DbEngine::Redis) {
        std::string lowered = to_lower_unicode(text);
        std::string_view start = skip_spaces(lowered);
        while (start.starts_with('('))
            start.remove_prefix(1);
        size_t end = 0;
        while (end < start.size() && start[end] != ';' && !is_space_at(start, end))
            next_code_point(start, end);
        return is_read_only_redis_command(start.substr(0, end));
    }
    if (engine == DbEngine::Mysql)
        return is_read_only_mariadb(text);
    // PostgreSQL's own grammar reads the text, as it does a member's: a lexer of ours once read
    // comments and dollar quotes otherwise than the server. A read of a credential store is a
    // read all the same.
    if (engine == DbEngine::Postgres) {
        return postgres_text_only_reads(text);
    }
    return is_read_only_sql(text);
}

} // namespace velmora
