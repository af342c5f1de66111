#include "db/members/mariadb_member_text.h"

#include "db/sql/mariadb_token_text.h"
#include "db/sql/mariadb_tokens.h"

#include <algorithm>

namespace velmora {
namespace {

// The same tokens, touching where they touched: the server reads some words as functions only
// when a "(" touches them.
bool same_reading(std::vector<MariadbToken> const& first, std::vector<MariadbToken> const& second)
{
    auto same = [](MariadbToken const& a, MariadbToken const& b) {
        return a.kind == b.kind && a.text == b.text && a.prefix == b.prefix && a.glued == b.glued;
    };
    return std::equal(first.begin(), first.end(), second.begin(), second.end(), same);
}

Error unwritable(std::string const& reason) { return make_error(std::string(mariadb_unwritable_text) + ": " + reason); }

} // namespace

Result<std::string> mariadb_member_text(std::string_view query)
{
    auto tokens = mariadb_tokens(query, std::nullopt);
    if (!tokens.ok())
        return unwritable(tokens.error().message);
    std::string text = mariadb_token_text(*tokens);
    // The new text is checked by reading it again: a token the writer could not put back
    // faithfully shows here rather than on the server.
    auto again = mariadb_tokens(text, std::nullopt);
    if (!again.ok() || !same_reading(*tokens, *again))
        return unwritable("อ่านข้อความที่เขียนใหม่ได้ไม่ตรงกับที่ตรวจ");
    return text;
}

} // namespace velmora
