/*
 * Rejects ids that would not stay a single file or folder name, and puts the rejected name in a
 * Thai error text.
 */
#include "runner/safe_name.h"

#include "base/text.h"

namespace velmora {

Status check_safe_name(std::string_view name)
{
    bool safe = !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
    if (safe)
        return Ok {};
    // NUL bytes become "?" so the error text carries none.
    std::string shown = decode_utf8_lossy(name);
    for (auto& c : shown) {
        if (c == '\0')
            c = '?';
    }
    return make_error("ชื่อ \"" + shown + "\" ใช้เป็นชื่อไฟล์หรือโฟลเดอร์ไม่ได้ (ต้องไม่ว่าง ไม่มี / และไม่ขึ้นต้นด้วย .)");
}

} // namespace velmora
