#include "db/members/mariadb_member_text.h"

#include "db/sql/mariadb_token_text.h"
#include "db/sql/mariadb_tokens.h"

namespace velmora {
namespace {

bool same_reading(std::vector<MariadbToken> const& first, std::vector<MariadbToken> const& second)
{
    if (first.size() != second.size())
        return false;
    for (size_t index = 0; index < first.size(); ++index) {
        auto const& a = first[index];
        auto const& b = second[index];
        if (a.kind != b.kind || a.text != b.text || a.prefix != b.prefix)
            return false;
        if (index > 0 && mariadb_keeps_touching(first[index - 1], a) != mariadb_keeps_touching(second[index - 1], b))
            return false;
    }
    return true;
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
