#include "db/members/member_catalogue_listing.h"

#include "base/text.h"
#include "db/members/credential_stores.h"
#include "db/sql/list_sql_objects.h"
#include "db/sql/sql_query_watch.h"
#include "db/sql/table_columns.h"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

// A catalogue cell as the member reads it: a text as it is, nothing for null, else its JSON.
std::string cell_text(Json const& cell)
{
    if (cell.is_string())
        return cell.get<std::string>();
    if (cell.is_null())
        return {};
    return cell.dump(-1, ' ', false, Json::error_handler_t::replace);
}

size_t utf8_characters(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

Result<std::string> list_member_catalogue(DbTarget const& target, QueryBounds const& bounds, size_t max_chars)
{
    auto connection = TRY(open_sql_connection(target, DbAccess::ReadOnly));
    auto watch = TRY(SqlQueryWatch::start(connection, target, bounds));
    auto objects = TRY(watch.outcome(list_sql_objects(connection)));
    std::string body;
    size_t characters = 0;
    for (auto const& object : objects) {
        if (characters > max_chars)
            break;
        std::string reference = object.name.is_string() ? object.name.get<std::string>() : std::string();
        if (is_credential_store(target.conn.kind.engine(), target.conn.database, reference))
            continue;
        std::vector<std::string> columns;
        auto listed = watch.outcome(table_columns(connection, reference));
        if (!listed && watch.stopped())
            return listed.release_error();
        if (listed) {
            for (auto const& column : *listed)
                columns.push_back(cell_text(column.name) + (column.pk ? "*" : "") + " " + cell_text(column.type));
        }
        auto line = (object.listed_name.is_string() ? object.listed_name.get<std::string>() : std::string()) + "("
            + join(columns, ", ") + ")\n";
        characters += utf8_characters(line);
        body += line;
    }
    return body;
}

} // namespace velmora
