/*
 * Builds the failure texts a query gets when a member's time limit or memory limits stopped it,
 * with the numbers taken from the work limits.
 */
#include "db/query_bounds.h"

#include "db/work_limits.h"

#include <string>

namespace velmora {

std::string time_limit_text(std::chrono::milliseconds limit)
{
    // Whole seconds as such ("10"), a shortened limit with its fraction ("0.25").
    auto seconds = std::to_string(limit.count() / 1000);
    if (auto fraction = limit.count() % 1000) {
        // Adding 1000 keeps the leading zeros of the fraction: 250 ms gives "1250", then "250",
        // trimmed below to "25", so the text shows "0.25"; 5 ms gives "005" and "0.005".
        auto digits = std::to_string(1000 + fraction).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        seconds += "." + digits;
    }
    return "คำสั่งทำงานนานเกินเวลาที่สมาชิกใช้ได้ (" + seconds + " วินาที) จึงถูกยกเลิกบนเซิร์ฟเวอร์แล้ว";
}

std::string member_memory_text()
{
    // Whole MiB, rounded down by the shift.
    auto mib = [](size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
    return "ผลลัพธ์ของคำสั่งนี้ต้องใช้หน่วยความจำเกินที่สมาชิกใช้ได้ต่อคำสั่ง (แถวละไม่เกิน " + mib(member_read_row_byte_limit)
        + " งานของ SQLite ไม่เกิน " + mib(member_sqlite_allocation_limit) + " ทั้งคำสั่งไม่เกิน " + mib(member_reader_memory_limit)
        + ") จึงถูกหยุดไว้ ลองเลือกเฉพาะคอลัมน์ที่ต้องการ ตัดค่าที่ยาวด้วย left() หรือ substr() หรือใช้ LIMIT ให้ได้แถวน้อยลง";
}

} // namespace velmora
