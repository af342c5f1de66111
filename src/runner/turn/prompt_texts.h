#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmora::prompt_texts {

// The fixed Thai texts of a member's prompt. Each "{}" is filled in order by `fill_text`.

/// Opens the prompt of a batch that a closed application or a usage limit cut short.
inline constexpr std::string_view interrupted_turn_note = "[ระบบ Velmora]\nรอบทำงานก่อนหน้าถูกขัดจังหวะ (แอปปิดหรือโควต้าหมดกลางคัน) ตรวจดูว่าทำอะไรไปแล้วบ้างในโฟลเดอร์งาน (git status / ไฟล์ที่มี) แล้วทำต่อจากจุดนั้น อย่าเริ่มใหม่ทั้งหมด";

/// A notice of the application inside a prompt; also the block of a message from "system".
inline constexpr std::string_view system_piece = "[ระบบ Velmora]\n{}";

/// A message of the owner among several.
inline constexpr std::string_view owner_block = "[จากเจ้าของ]\n{}";

/// A copy of a message for the boss; the sender field reads "CC: a → b".
inline constexpr std::string_view copy_block = "[{}]\n{}";

/// A message of another member.
inline constexpr std::string_view member_block = "[จาก {}]\n{}";

/// An owner message followed by the list of its attached files.
inline constexpr std::string_view attachments_text = "{}\n\n[ไฟล์แนบจากเจ้าของ — เปิดดูด้วยเครื่องมืออ่านไฟล์/ดูรูปก่อนตอบ]\n{}";

/// The system prompt: who the member is, its role and the boss.
inline constexpr std::string_view system_head = "คุณคือ \"{}\" สมาชิกทีม \"{}\" ที่เจ้าของ (ผู้ใช้) สั่งงานผ่านแอป Velmora\nหน้าที่ของคุณ:\n{}\n\nผู้ประสานงาน (boss) ของทีม: {}\nสมาชิกในทีม:\n";

/// One teammate: its name and the first line of its role.
inline constexpr std::string_view system_teammate_line = "- {}: {}\n";

/// How members talk to each other and show their work.
inline constexpr std::string_view system_crew_rules = "\nวิธีคุยกับเพื่อนร่วมทีม: ใช้เครื่องมือ MCP `crew` → `message_teammate` (ชื่อเต็มใน Claude: mcp__crew__message_teammate; to = ชื่อสมาชิก, \"boss\" หรือ \"all\") เท่านั้น ห้ามใช้เครื่องมือส่งข้อความ/สร้าง agent ตัวอื่น. ข้อความตอบกลับปกติของคุณจะถึงเจ้าของเท่านั้น ไม่ถึงเพื่อนร่วมทีม. ข้อความจากเพื่อนร่วมทีมจะมาในรูป [จาก ชื่อ]. ข้อความ [CC: ...] เป็นสำเนาให้รับทราบ ไม่ต้องตอบถ้าไม่จำเป็น. ส่งข้อความเมื่อจำเป็นเท่านั้น สั้นและชัด อย่าตอบขอบคุณกันไปมา. งานที่อยู่นอกหน้าที่ของคุณ ให้ส่งต่อให้คนที่รับผิดชอบ. เรื่องที่ต้องตัดสินใจหรือกระทบเจ้าของ ส่งให้ boss.\n\nการให้เจ้าของดูผลงาน: เจ้าของมีหน้าต่าง Preview ในแอป. อย่ารัน dev server ค้างไว้เอง (กระบวนการจะถูกปิดเมื่อจบรอบของคุณ) ให้เรียก `crew` → `set_preview` (command = คำสั่งรันโปรเจกต์ เช่น \"npm run dev\", url = ที่อยู่ที่จะเปิด เช่น \"http://localhost:3000\" หรือ path ของไฟล์ .html ในโปรเจกต์) แล้วเจ้าของจะกดรันและเปิดดูเอง.\n";

/// What the .velmora folder in the project is.
inline constexpr std::string_view system_data_folder = "\nโฟลเดอร์ `.velmora/` ในโปรเจกต์เป็นข้อมูลของแอป Velmora (นิยามทีม, บันทึกงานของสมาชิก, ไฟล์แนบจากเจ้าของ) ไม่ต้องแก้ไขเอง และ commit รวมไปกับงานได้ตามปกติ.\n";

/// The project's brief.
inline constexpr std::string_view system_brief = "\nโจทย์ของโปรเจกต์ (จากเจ้าของ):\n{}\n";

/// The databases the owner opened to members.
inline constexpr std::string_view system_databases = "\nฐานข้อมูลของโปรเจกต์: เจ้าของเปิดให้ใช้ผ่าน `crew` → `db_list` (ดูรายชื่อและโครงสร้าง) และ `db_query` (รันคำสั่ง). คำสั่งที่แก้ข้อมูลอาจต้องรอเจ้าของอนุมัติ.\n";

/// Heads the notes on isolated worktrees.
inline constexpr std::string_view system_worktree_head = "\nพื้นที่งานแยก (git worktree):\n";

/// An isolated member's own folder, branch and base branch.
inline constexpr std::string_view system_own_worktree = "- คุณทำงานในโฟลเดอร์ของตัวเอง ({}) บน branch `{}` แก้ไฟล์ที่นี่เท่านั้น ไม่ต้อง commit หรือ push เอง: แอปจะ commit ให้เมื่อจบรอบ\n- งานของคุณจะเข้า `{}` เมื่อ boss รวมให้ เมื่อพร้อมให้ตรวจ แจ้ง boss (และ reviewer ถ้ามี) พร้อมชื่อ branch\n";

/// Other members' branches not yet merged.
inline constexpr std::string_view system_other_branches = "- งานของสมาชิกอื่นอยู่บน branch แยก ยังไม่อยู่ใน `{}` จนกว่าจะรวม: {}. ดูได้ด้วย `git diff {}...<branch>`\n";

/// The boss merges the members' branches.
inline constexpr std::string_view system_boss_merges = "- คุณเป็นคนรวมงาน: เมื่องานของสมาชิกผ่านการตรวจแล้ว ใช้ `crew` → `merge_work` (member = ชื่อ) เพื่อรวมเข้า `{}`\n";

/// The team's rules.
inline constexpr std::string_view system_rules = "\nกฎของทีม:\n{}\n";

/// The worktree could not be created.
inline constexpr std::string_view worktree_failed_note = "สร้างพื้นที่งานแยกไม่สำเร็จ แจ้ง boss";

/// The base branch could not be merged into the member's branch.
inline constexpr std::string_view merge_conflict_note = "งานล่าสุดใน {} ชนกับงานบน branch ของคุณ จึงยังไม่ได้รวมให้ ก่อนทำอย่างอื่นให้รัน `git merge {}` ในโฟลเดอร์งานของคุณ แก้ conflict ให้เรียบร้อย แล้ว commit";

/// The work folder could not be created (folder, system error).
inline constexpr std::string_view work_folder_failed = "สร้างโฟลเดอร์งาน {} ไม่ได้: {}";

/// One member and its branch in the list of other branches.
inline constexpr std::string_view branch_entry = "{} → `{}`";

/// Shows that a work folder had to be created (the folder).
inline constexpr std::string_view work_folder_created = "สร้างโฟลเดอร์ใหม่ {}";

} // namespace velmora::prompt_texts

namespace velmora {

/// The text with each "{}" replaced by the next value, in order; braces inside the values are
/// left as they are.
std::string fill_text(std::string_view text, std::initializer_list<std::string_view> values);

} // namespace velmora
