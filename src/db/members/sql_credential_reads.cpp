#include "db/members/sql_credential_reads.h"

#include "db/sql/mariadb_tokens.h"
#include "db/sql/sql_tokens.h"
#include "base/name_list.h"
#include "base/unicode_case.h"

#include <array>
#include <vector>

namespace velmora {
namespace {

// Tables of MariaDB's `mysql` database with password hashes (`user` is a view of
// `global_priv`) or the passwords of foreign servers.
constexpr auto mysql_stores = std::to_array<std::string_view>({ "user", "global_priv", "servers" });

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

// "mysql.user" in any quoting and spacing, and on a connection to the `mysql` database a bare
// "user" that is not a function call (USER()) nor a name qualified by another database.
bool mysql_names_store(std::vector<SqlToken> const& tokens, bool in_mysql_database)
{
    for (size_t index = 0; index < tokens.size(); ++index) {
        if (!is_name(tokens[index]) || !holds_name(mysql_stores, tokens[index].text))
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
    return equals_ascii_nocase(database, "mysql") && holds_name(mysql_stores, to_lower_unicode(table));
}

bool sql_reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text)
{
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
