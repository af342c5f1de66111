#pragma once

#include "config/records.h"

#include <string_view>

namespace velmora {

/// What a member reads instead of the server's own accounts and passwords on a connection
/// shared for reading.
inline constexpr char credential_store_refusal[]
    = "บัญชีผู้ใช้และรหัสผ่านของเซิร์ฟเวอร์ฐานข้อมูลไม่ได้อยู่ในสิ่งที่เจ้าของแชร์ให้สมาชิก "
      "คำสั่งที่อ่านตารางเหล่านั้น (เช่น pg_authid, mysql.user, system.users) จึงใช้ไม่ได้";

/// Whether a member's command text reaches the server's own credential stores rather than the
/// project's data: PostgreSQL's pg_authid, pg_shadow, the passwords it keeps for other servers
/// (user mappings, subscriptions) and the planner's statistics that copy their values, with the
/// functions that read a table named by a value; MariaDB's mysql.user, mysql.global_priv and
/// mysql.servers (bare names too on a connection to the `mysql` database itself), SHOW GRANTS
/// and SHOW CREATE USER; MongoDB's system.users and system.roles, alone or after a database
/// name, as a command's collection (explain's too) or the collection of a $lookup, $graphLookup
/// or $unionWith stage at any depth. `database` is the connection's own. PostgreSQL names are
/// the ones its own grammar reads from the text (quotes and U& escapes resolved, any schema,
/// compared without case); MariaDB names are read by our tokenizer as the member's session reads
/// the text (a backslash always escapes there, see `mariadb_member_session.h`), with versioned
/// executable comments read both as code and as comments; MongoDB collection names after the
/// JSON is parsed.
bool reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text);

/// Whether an object that a listing of the connection's database shows (a table, a view, a
/// collection) is one of those stores, which members are not shown.
bool is_credential_store(DbEngine engine, std::string_view database, std::string_view name);

} // namespace velmora
