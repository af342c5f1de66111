#include "db/sql/statement_values.h"

namespace velmora {

std::string replace_placeholders(std::string_view statement, std::function<std::string(size_t)> const& replacement)
{
    std::string out;
    out.reserve(statement.size() + 8);
    size_t next = 0;
    char open_quote = 0;
    for (char c : statement) {
        if (open_quote) {
            // A doubled quote closes and reopens at once, which leaves the state as it was.
            if (c == open_quote)
                open_quote = 0;
            out += c;
        } else if (c == '\'' || c == '"' || c == '`') {
            open_quote = c;
            out += c;
        } else if (c == '?') {
            out += replacement(next++);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace velmora
