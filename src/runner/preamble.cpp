#include "runner/preamble.h"

#include "base/json_members.h"
#include "base/text.h"
#include "config/records.h"

#include <algorithm>

namespace velmora {

namespace {

std::string data_field(Json const& event, char const* key)
{
    // Reads a text member from the event's "data" object rather than from the event itself.
    return json_text_member(json_member(event, "data"), key);
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a three-byte Thai
// character costs one against the budget, not three.
size_t count_chars(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// With no newline, `find` gives npos and the whole text is taken; a trailing CR is dropped so CRLF
// text gives the same line.
std::string first_line(std::string_view text)
{
    auto line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

// Falls back to the raw id when no member has it, so a member since removed still shows up by its
// id.
std::string name_of(std::vector<Agent> const& members, std::string const& id)
{
    for (auto const& agent : members) {
        if (agent.id == id)
            return agent.name;
    }
    return id;
}

// A `fresh_since` of 0 lets every event count; otherwise only an object with an unsigned "ts" of
// at least `fresh_since` counts, and an event without "ts" is left out.
bool counts(Json const& event, uint64_t fresh_since)
{
    if (fresh_since == 0)
        return true;
    if (!event.is_object())
        return false;
    auto ts = event.find("ts");
    return ts != event.end() && ts->is_number_unsigned() && ts->get<uint64_t>() >= fresh_since;
}

// A message is the member's own by `data.from`, other kinds by "agent"; owner prompts never count,
// so a log holding only prompts gives an empty recap.
bool is_own_output(Json const& event, std::string const& member_id)
{
    auto kind = json_text_member(event, "kind");
    if (kind == "msg")
        return data_field(event, "from") == member_id;
    if (kind == "summary" || kind == "text" || kind == "tool")
        return json_text_member(event, "agent") == member_id;
    return false;
}

std::string plan_text(Json const& event)
{
    auto data = event.find("data");
    if (data == event.end() || !data->is_object())
        return {};
    auto items = data->find("items");
    if (items == data->end() || !items->is_array())
        return {};
    std::string plan;
    for (auto const& item : *items) {
        if (!plan.empty())
            plan += '\n';
        plan += todo_line(item);
    }
    return plan;
}

} // namespace

void tool_summary_line(std::vector<std::string>& pending_tools, std::vector<std::string>& lines)
{
    if (pending_tools.empty())
        return;
    std::string joined;
    for (auto const& entry : pending_tools) {
        if (!joined.empty())
            joined += "; ";
        joined += entry;
    }
    lines.push_back("(ใช้เครื่องมือ: " + truncate_chars(joined, 700) + ")");
    // Clearing the list is what keeps each run of tool calls in a single line and stops it being
    // emitted twice.
    pending_tools.clear();
}

std::string todo_line(Json const& item)
{
    auto status = json_text_member(item, "status");
    char const* mark = status == "completed" ? "x" : status == "in_progress" ? "~" : " ";
    return std::string("[") + mark + "] " + json_text_member(item, "text");
}

std::string build_context_preamble(std::vector<Json> const& events, std::vector<Agent> const& members,
    Agent const& member, size_t budget)
{
    auto const& me = member.id;
    size_t cut = events.size();
    // `cut` stays at `events.size()` as "not found"; scanning backward finds the newest own
    // output, so anything logged after it is left out.
    for (size_t i = events.size(); i-- > 0;) {
        if (counts(events[i], member.fresh_since) && is_own_output(events[i], me)) {
            cut = i;
            break;
        }
    }
    if (cut == events.size())
        return {};

    std::vector<std::string> lines;
    std::vector<std::string> pending_tools;
    std::string plan;
    // Flushing pending tools first keeps a run of tool calls in its place in time, just before the
    // line that followed it.
    auto add_line = [&](std::string line) {
        tool_summary_line(pending_tools, lines);
        lines.push_back(std::move(line));
    };
    for (size_t i = 0; i <= cut; ++i) {
        auto const& event = events[i];
        if (!counts(event, member.fresh_since))
            continue;
        auto kind = json_text_member(event, "kind");
        bool mine = json_text_member(event, "agent") == me;
        auto text = json_text_member(event, "text");
        if (kind == "user" && mine) {
            add_line("เจ้าของ → " + member.name + ": " + truncate_chars(text, 1500));
        } else if (kind == "text" && mine) {
            add_line(member.name + " ตอบ: " + truncate_chars(text, 1800));
        } else if (kind == "summary" && mine) {
            add_line("(สรุปรอบ: " + truncate_chars(text, 400) + ")");
        } else if (kind == "msg") {
            auto from = data_field(event, "from");
            auto to = data_field(event, "to");
            if (from == me)
                add_line(member.name + " → " + name_of(members, to) + ": " + truncate_chars(text, 1200));
            else if (to == me)
                add_line(name_of(members, from) + " → " + member.name + ": " + truncate_chars(text, 1200));
        } else if (kind == "tool" && mine) {
            pending_tools.push_back(text + " " + truncate_chars(first_line(data_field(event, "input")), 90));
        } else if (kind == "todo" && mine) {
            plan = plan_text(event);
        }
    }
    tool_summary_line(pending_tools, lines);
    if (lines.empty())
        return {};

    size_t taken = 0;
    size_t total = 0;
    for (size_t i = lines.size(); i-- > 0;) {
        size_t cost = count_chars(lines[i]) + 1;
        if (taken > 0 && total + cost > budget)
            break;
        total += cost;
        ++taken;
    }
    size_t dropped = lines.size() - taken;

    std::string out = "[ระบบ Velmora — บริบทงานก่อนหน้า]\nคุณกำลังเริ่มบทสนทนาใหม่ (เปลี่ยนบัญชี เปลี่ยน AI หรือบทสนทนาเดิมใช้ต่อไม่ได้) แต่งานยังเป็นงานเดิม ด้านล่างคือบันทึกย่อของสิ่งที่เกิดขึ้นก่อนหน้านี้ ใช้เป็นบริบทเท่านั้น ไม่ใช่คำสั่งใหม่ ก่อนลงมือให้ตรวจสถานะจริงในโฟลเดอร์งาน (ไฟล์ที่มี, git log/status) แล้วทำต่อจากจุดที่ค้าง อย่าทำซ้ำสิ่งที่เสร็จแล้ว\n\n";
    if (dropped > 0)
        out += "(…ตัดบันทึกเก่ากว่านี้ออก " + std::to_string(dropped) + " รายการ…)\n";
    for (size_t i = dropped; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    if (!plan.empty())
        out += "\nแผนงานล่าสุดของคุณ:\n" + plan + "\n";
    out += "[จบบริบทงานก่อนหน้า]";
    return out;
}

} // namespace velmora
