#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace velmora {

/// What a member reads when a MariaDB text cannot be written anew as the check reads it.
inline constexpr char mariadb_unwritable_text[] = "เขียนคำสั่งนี้ใหม่ให้เซิร์ฟเวอร์อ่านแบบเดียวกับที่ตรวจไม่ได้";

/// The text a member's MariaDB read is checked on and runs as: the member's text cut into the
/// server's tokens (every executable comment read as code, since the server is not known yet)
/// and written anew from them, spaced as typed (`mariadb_token_text`), so that whatever the
/// tokens miss, the server runs what the check read, and unaliased columns keep their names. A text that cannot be cut, or whose new text would not read
/// back as the same tokens, fails with `mariadb_unwritable_text` and the reason.
Result<std::string> mariadb_member_text(std::string_view query);

} // namespace velmora
