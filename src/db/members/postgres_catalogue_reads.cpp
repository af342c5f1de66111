#include "db/members/postgres_catalogue_reads.h"

#include "base/text.h"
#include "db/members/postgres_catalogue_lists.h"
#include "db/sql/postgres_tree_relations.h"

#include <algorithm>

namespace velmora {
namespace {

// A refusal names what the member wrote, but a name may be as long as the text.
constexpr size_t named_chars = 200;

// PostgreSQL refuses to create a schema whose name starts "pg_", so every such schema is the
// server's own: pg_catalog, pg_toast, pg_temp (the session's temporary schema) and the
// pg_temp_N / pg_toast_temp_N of every session.
bool is_catalogue_schema(std::string_view schema) { return schema.starts_with("pg_") || schema == "information_schema"; }

// Names are compared untruncated: the server cuts a name at 63 bytes, and a cut name is never
// one of the listed names, which are all shorter.
bool may_read(PostgresRelationName const& relation)
{
    if (!relation.schema.empty())
        return !is_catalogue_schema(relation.schema) || is_member_catalogue_relation(relation.schema, relation.name);
    // pg_catalog comes first in every search path that does not name it later: an unqualified
    // name starting "pg_" is read as its own, which a stock pg_catalog's names all do.
    if (relation.name.starts_with("pg_"))
        return is_member_catalogue_relation("pg_catalog", relation.name);
    if (is_information_schema_relation(relation.name))
        return is_member_catalogue_relation("information_schema", relation.name);
    return true;
}

std::string written_name(PostgresRelationName const& relation)
{
    auto name = relation.schema.empty() ? relation.name : relation.schema + "." + relation.name;
    return truncate_chars(name, named_chars);
}

} // namespace

std::optional<std::string> postgres_relation_refusal(std::vector<PostgresRelationName> const& relations)
{
    auto refused = std::find_if_not(relations.begin(), relations.end(), may_read);
    if (refused == relations.end())
        return std::nullopt;
    return "สมาชิกอ่าน " + written_name(*refused)
        + " ไม่ได้: ตารางระบบของ PostgreSQL ที่เปิดให้อ่านมีเฉพาะที่ใช้ดูโครงสร้างฐานข้อมูล "
          "(เช่น pg_class, pg_attribute, information_schema.columns) ตารางระบบอื่นอาจมีรหัสผ่าน "
          "คำสั่งของผู้ใช้คนอื่น หรือไฟล์ของเซิร์ฟเวอร์";
}

std::optional<std::string> postgres_setting_refusal(std::string_view name)
{
    // SHOW ALL lists the settings the session may see, and a superuser's session sees the
    // ones kept for superusers: refused, since members' sessions may run as the owner's login.
    if (name == "all")
        return std::string("SHOW ALL ใช้ไม่ได้ เพราะค่าตั้งที่แสดงขึ้นกับสิทธิ์ของล็อกอินที่เจ้าของแชร์ "
                           "ใช้ SHOW ตามด้วยชื่อค่าตั้งทีละชื่อแทน");
    // The server looks a setting up without regard to ASCII case.
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (is_member_setting(lowered))
        return std::nullopt;
    return "สมาชิกดูค่าตั้ง " + truncate_chars(name, named_chars)
        + " ไม่ได้: ดูได้เฉพาะค่าตั้งที่ผู้ใช้ทั่วไปของเซิร์ฟเวอร์ดูได้ ค่าตั้งอื่นอาจมีรหัสผ่านหรือที่อยู่ไฟล์ของเซิร์ฟเวอร์";
}

} // namespace velmora
