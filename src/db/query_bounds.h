#pragma once

#include "db/call_end.h"
#include "base/result.h"
#include "db/members/postgres_member_role.h"
#include "db/sql/member_file_turns.h"

#include <chrono>
#include <functional>
#include <optional>

namespace velmora {

class SqlConnection;

/// What bounds one query besides the application's end, which cancels every query.
struct QueryBounds {
    /// Set for a member's query only: the engine stops it once it has run this long, and a
    /// command that may wait without end (a blocking Redis read) is refused.
    std::optional<std::chrono::milliseconds> time_limit;
    /// When set, the query is cancelled on the server as soon as this ends.
    CallEnd* call { nullptr };
    /// Set for a member's query only: a read-only SQL text runs on a connection narrowed to
    /// reading by the engine's rights (`limit_to_member_reading`) and within the members' memory
    /// bound (`run_member_sql_read`).
    bool narrow_to_reading { false };
    /// Where a member's work on a SQLite file waits for the owner's writes; none: this
    /// process's own gate (`use_file_as_member`).
    MemberFileTurns* file_turns { nullptr };
    /// May be set for a member's PostgreSQL read: its session, opened while its text was checked;
    /// the read runs on it instead of opening one.
    std::function<Result<SqlConnection>()> opened_session {};
    /// Set for a member's PostgreSQL read, which runs only with it: once the narrowed session is
    /// open (given with its facts), decides on the catalogue, before the checked statement is
    /// sent, whether it may reach anything but vetted routines
    /// (`postgres_member_catalogue_refusal`, which the member reader asks through the desktop's
    /// warm session while the session opens).
    std::function<Status(SqlConnection&, PostgresSessionFacts const&)> ready_postgres_read {};
    /// May be set beside it: the rights of the read's login, read on the desktop's warm session
    /// while the read's own session opened, if they were; they spare the fresh session the question.
    std::function<std::optional<PostgresLoginRights>()> postgres_login_rights {};
    /// Set for a member's MariaDB read, which runs only with it: once the narrowed session is
    /// open, decides on the text and the catalogue which databases the read reaches and answers
    /// the statement that runs (`mariadb_checked_read`, done by the member reader).
    std::function<Result<std::string>(SqlConnection&)> ready_mariadb_read {};
};

/// The text a query gets when its time limit stopped it.
std::string time_limit_text(std::chrono::milliseconds limit);

/// The text a member's read gets when it reached one of the member reader's memory limits
/// (`work_limits.h`): a row past `member_read_row_byte_limit`, SQLite past
/// `member_sqlite_allocation_limit`, or the reader past `member_reader_memory_limit`.
std::string member_memory_text();

/// The text a member's read gets when the connection to its server broke while the read ran (the
/// server restarted, closed or killed the connection, or the network dropped); the client's own
/// text follows it.
inline constexpr char server_lost_text[]
    = "การเชื่อมต่อกับเซิร์ฟเวอร์ฐานข้อมูลขาดระหว่างที่คำสั่งทำงาน (เซิร์ฟเวอร์อาจเริ่มใหม่ ตัดการเชื่อมต่อนี้ หรือเครือข่ายขาด) จึงไม่ได้คำตอบ ลองใหม่อีกครั้ง";

/// The text a query gets when it was cancelled because nobody waits for it any more.
inline constexpr char cancelled_text[] = "ยกเลิกคำสั่งบนเซิร์ฟเวอร์แล้ว เพราะไม่มีใครรอคำตอบอีก (ผู้เรียกเลิกรอหรือแอปกำลังปิด)";

} // namespace velmora
