/*
 * Builds the owner's error text for a failed update: a fixed Thai sentence chosen by the error
 * kind, followed by the English detail in parentheses.
 */
#include "update/update_error.h"

#include <string>

namespace velmora {
namespace {

std::string_view thai_text(UpdateErrorKind kind)
{
    // Other has no sentence of its own and, like any value outside the enumeration, falls through
    // to the general sentence after the switch.
    switch (kind) {
    case UpdateErrorKind::FileSystem:
        return "เขียนทับแอปเดิมไม่ได้ ย้าย Velmora ไปไว้ในโฟลเดอร์ Applications แล้วลองใหม่";
    case UpdateErrorKind::Network:
        return "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่";
    case UpdateErrorKind::NoPlatform:
        return "รุ่นใหม่ยังไม่มีสำหรับเครื่องชนิดนี้";
    case UpdateErrorKind::Signature:
        return "ไฟล์อัปเดตไม่ผ่านการตรวจลายเซ็น จึงไม่ติดตั้ง";
    case UpdateErrorKind::RestoreFailed:
        return "ติดตั้งไม่สำเร็จและย้ายแอปเดิมกลับไม่ได้ ดาวน์โหลดตัวติดตั้งจากเว็บไซต์มาลงใหม่";
    case UpdateErrorKind::Other:
        break;
    }
    return "อัปเดตไม่สำเร็จ";
}

} // namespace

Error update_error(UpdateErrorKind kind, std::string_view detail)
{
    std::string text(thai_text(kind));
    text += " (";
    text += detail;
    text += ")";
    return make_error(std::move(text));
}

} // namespace velmora
