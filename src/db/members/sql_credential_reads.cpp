#include "db/members/sql_credential_reads.h"

#include "db/sql/mariadb_tokens.h"
#include "db/sql/sql_tokens.h"
#include "runner/unicode_case.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unicode/utf8.h>
#include <vector>

namespace velmora {
namespace {

// The catalogues that hold login password verifiers, and those that hold the passwords this
// server uses to log in elsewhere (foreign servers, publishers of subscriptions). A login that
// reads every table (pg_read_all_data) reads them all.
constexpr auto postgres_stores = std::to_array<std::string_view>({
    "pg_authid", "pg_shadow", "pg_user_mapping", "pg_user_mappings", "user_mapping_options", "pg_subscription",
});

// Functions that read a whole table, or every table of a schema, named by a value
// ('pg_authid'::regclass, its number, 'pg_catalog'): the value may name any store above.
constexpr auto postgres_table_readers = std::to_array<std::string_view>({
    "table_to_xml", "table_to_xml_and_xmlschema", "schema_to_xml", "schema_to_xml_and_xmlschema",
});

// Tables of MariaDB's `mysql` database with password hashes (`user` is a view of
// `global_priv`) or the passwords of foreign servers.
constexpr auto mysql_stores = std::to_array<std::string_view>({ "user", "global_priv", "servers" });

template<size_t N>
bool contains(std::array<std::string_view, N> const& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

void append_utf8(std::string& out, char32_t code_point)
{
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(code_point), error);
    if (!error)
        out.append(buffer, static_cast<size_t>(length));
}

// The name a U&"..." spells: "<escape>XXXX" and "<escape>+XXXXXX" are code points, the escape
// doubled is itself. The server refuses a malformed escape, so how one reads here is moot.
std::string unicode_escaped_name(std::string_view body, char escape)
{
    std::string out;
    for (size_t at = 0; at < body.size();) {
        if (body[at] != escape) {
            out += body[at++];
            continue;
        }
        if (at + 1 < body.size() && body[at + 1] == escape) {
            out += escape;
            at += 2;
            continue;
        }
        size_t start = at + 1;
        size_t digits = 4;
        if (start < body.size() && body[start] == '+') {
            ++start;
            digits = 6;
        }
        uint32_t code_point = 0;
        auto end = body.data() + std::min(body.size(), start + digits);
        auto [stop, error] = std::from_chars(body.data() + start, end, code_point, 16);
        if (error != std::errc() || stop != end || static_cast<size_t>(end - body.data()) != start + digits) {
            out += body[at++];
            continue;
        }
        append_utf8(out, code_point);
        at = start + digits;
    }
    // Quoted names are matched without case anyway (the tokens are lowered), so a decoded
    // capital counts like a typed one.
    return to_lower_unicode(out);
}

// The tokens with every name in its plain spelling: quotes gone (already so) and PostgreSQL's
// U& names decoded, the escape character being the one a following UESCAPE gives.
std::vector<SqlToken> plain_names(std::vector<SqlToken> tokens)
{
    for (size_t index = 0; index < tokens.size(); ++index) {
        auto& token = tokens[index];
        if (token.kind != SqlTokenKind::Prefixed)
            continue;
        char escape = '\\';
        if (index + 2 < tokens.size() && tokens[index + 1].kind == SqlTokenKind::Word && tokens[index + 1].text == "uescape"
            && tokens[index + 2].kind == SqlTokenKind::String && tokens[index + 2].text.size() == 1)
            escape = tokens[index + 2].text[0];
        token = { SqlTokenKind::QuotedName, unicode_escaped_name(token.text, escape) };
    }
    return tokens;
}

bool is_name(SqlToken const& token)
{
    return token.kind == SqlTokenKind::Word || token.kind == SqlTokenKind::QuotedName;
}

bool is_punctuation(std::vector<SqlToken> const& tokens, size_t index, std::string_view mark)
{
    return index < tokens.size() && tokens[index].kind == SqlTokenKind::Other && tokens[index].text == mark;
}

bool is_word(std::vector<SqlToken> const& tokens, size_t index, std::string_view word)
{
    return index < tokens.size() && tokens[index].kind == SqlTokenKind::Word && tokens[index].text == word;
}

bool postgres_names_store(std::vector<SqlToken> const& tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), [](SqlToken const& token) {
        return is_name(token) && (contains(postgres_stores, token.text) || contains(postgres_table_readers, token.text));
    });
}

// "mysql.user" in any quoting and spacing, and on a connection to the `mysql` database a bare
// "user" that is not a function call (USER()) nor a name qualified by another database.
bool mysql_names_store(std::vector<SqlToken> const& tokens, bool in_mysql_database)
{
    for (size_t index = 0; index < tokens.size(); ++index) {
        if (!is_name(tokens[index]) || !contains(mysql_stores, tokens[index].text))
            continue;
        bool qualified = index >= 2 && is_punctuation(tokens, index - 1, ".");
        if (qualified && is_name(tokens[index - 2]) && tokens[index - 2].text == "mysql")
            return true;
        if (in_mysql_database && !qualified && !is_punctuation(tokens, index + 1, "("))
            return true;
    }
    return false;
}

// SHOW GRANTS and SHOW CREATE USER print the password hashes of logins.
bool mysql_shows_accounts(std::vector<SqlToken> const& tokens)
{
    return is_word(tokens, 0, "show") && (is_word(tokens, 1, "grants") || (is_word(tokens, 1, "create") && is_word(tokens, 2, "user")));
}

} // namespace

bool is_mysql_credential_table(std::string_view database, std::string_view table)
{
    return equals_ascii_nocase(database, "mysql") && contains(mysql_stores, to_lower_unicode(table));
}

bool sql_reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text)
{
    if (engine == DbEngine::Postgres)
        return postgres_names_store(plain_names(sql_tokens(to_lower_unicode(text), engine)));
    if (engine != DbEngine::Mysql)
        return false;
    bool in_mysql_database = equals_ascii_nocase(database, "mysql");
    // Before the server is known a versioned executable comment may be code or a comment to it;
    // either reading counts. A text the server cannot scan reads nothing.
    for (auto server_version : { std::optional<unsigned long>(), std::optional<unsigned long>(0) }) {
        auto tokens = mariadb_tokens(text, server_version);
        if (!tokens.ok())
            continue;
        auto compared = mariadb_compared_tokens(*tokens);
        if (mysql_names_store(compared, in_mysql_database) || mysql_shows_accounts(compared))
            return true;
    }
    return false;
}

} // namespace velmora
