#pragma once

#include <cstddef>

namespace velmora {

// Held here rather than beside the members' database access: the crew server refuses a longer
// text itself, and it links nothing of the desktop.

/// The longest command text, in bytes, that a member may send. A longer one is refused before
/// anything else reads it: every check and the server would otherwise each hold copies of it.
inline constexpr size_t member_query_text_limit = size_t(256) << 10;

/// What a member reads when its command text passes `member_query_text_limit`.
inline constexpr char member_query_too_long_text[]
    = "คำสั่งนี้ยาวเกิน 256 KiB สมาชิกส่งคำสั่งฐานข้อมูลได้ครั้งละไม่เกิน 256 KiB ย่อหรือแบ่งคำสั่งแล้วลองใหม่";

} // namespace velmora
