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
/// project's data: MariaDB's mysql.user, mysql.global_priv and mysql.servers (bare names too on
/// a connection to the `mysql` database itself), SHOW GRANTS and SHOW CREATE USER; MongoDB's
/// system.users and system.roles as a command's collection or a pipeline's. `database` is the
/// connection's own. MariaDB names are read by our tokenizer in both of the server's backslash
/// readings; MongoDB collection names after the JSON is parsed. PostgreSQL texts are decided
/// whole by `read_postgres_member_text`, whose catalogue lists leave its stores out.
bool reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text);

/// Whether an object that a listing of the connection's database shows (a table, a view, a
/// collection) is one of those stores, which members are not shown.
bool is_credential_store(DbEngine engine, std::string_view database, std::string_view name);

} // namespace velmora
