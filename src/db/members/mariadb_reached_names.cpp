#include "db/members/mariadb_reached_names.h"

#include "db/members/mariadb_catalogue.h"
#include "db/members/mariadb_member_databases.h"

namespace velmora {
namespace {

constexpr char calls_routine[] = "วิวนี้เรียก routine ที่เจ้าของสร้างไว้ ซึ่งอาจอ่านฐานข้อมูลอื่น";
constexpr char reads_schema[] = "วิวนี้อ่านฐานข้อมูลของเซิร์ฟเวอร์เอง (information_schema, mysql, performance_schema, sys)";

enum class Certainty { Database, MaybeAlias };

// Why a first part that is not the connection's own database may not be read, if it may not.
Result<std::optional<std::string>> elsewhere(MariadbCatalogue& catalogue, std::string const& first,
    std::optional<std::string_view> view, Certainty certainty)
{
    if (auto schema = mariadb_server_schema(first)) {
        if (view)
            return std::optional(mariadb_view_text(*view, reads_schema));
        // The lists decide which of information_schema may be read; the others are refused there.
        if (schema == "information_schema")
            return std::optional<std::string>();
        return std::optional(mariadb_other_database_text(catalogue.database(), first));
    }
    if (view || certainty == Certainty::Database)
        return std::optional(mariadb_other_database_text(catalogue.database(), first));
    if (auto other = TRY(catalogue.other_database(first)))
        return std::optional(mariadb_other_database_text(catalogue.database(), *other));
    return std::optional<std::string>();
}

} // namespace

std::string mariadb_view_text(std::string_view view, std::string_view why)
{
    return "สมาชิกอ่านวิว " + std::string(view) + " ไม่ได้: " + std::string(why);
}

Result<MariadbReachedNames> mariadb_reached_names(MariadbCatalogue& catalogue, std::vector<MariadbPlacedName> const& names,
    std::optional<std::string_view> view)
{
    MariadbReachedNames reached;
    for (auto const& name : names) {
        bool qualified = name.parts.size() >= 2 && !name.leading_dot;
        bool table = name.place == MariadbNamePlace::Table || name.place == MariadbNamePlace::Unread;
        if (qualified && !TRY(catalogue.is_own(name.parts.front()))) {
            auto certainty = name.place == MariadbNamePlace::Unread ? Certainty::MaybeAlias : Certainty::Database;
            reached.refusal = TRY(elsewhere(catalogue, name.parts.front(), view, certainty));
            if (reached.refusal)
                return reached;
            continue;
        }
        // The server writes a view's calls of the own database's routines unqualified, which the
        // members' lists judge; a qualified one is a stored routine wherever it is.
        bool routine = name.place == MariadbNamePlace::Routine || (name.place == MariadbNamePlace::Unread && qualified && name.called);
        if (view && routine) {
            reached.refusal = mariadb_view_text(*view, calls_routine);
            return reached;
        }
        if (table)
            reached.own.push_back(qualified ? name.parts[1] : name.parts.front());
    }
    return reached;
}

} // namespace velmora
