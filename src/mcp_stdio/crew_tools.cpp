/*
 * Offers a member the crew tools over MCP and relays each tool call to the local bridge. The
 * `tools` table lists the tools and is filtered by tool-set version into MCP entries with JSON
 * input schemas. The `routes` table maps each relayed tool name to a bridge path and the argument
 * keys copied into the request body. "approve" has its own branch, which turns the owner's
 * decision into allow or deny JSON text. Every call returns an MCP result with one text item and
 * an error flag.
 */
#include "mcp_stdio/crew_tools.h"

#include "base/json_members.h"
#include "base/member_query_limit.h"
#include "base/text.h"

#include <array>
#include <vector>

namespace velmora {
namespace {

// One property of a tool's input schema; an empty description is left out of the schema.
struct ArgumentSpec {
    char const* name;
    char const* type;
    char const* description; // "" = none
};

// `required` becomes the schema's "required" array only when it is not empty.
struct ToolSpec {
    char const* name;
    uint32_t since_version;
    char const* description;
    std::vector<ArgumentSpec> arguments;
    std::vector<char const*> required;
};

// In list order. `since_version` is the lowest VELMORA_V that lists the tool.
std::array<ToolSpec, 7> const tools { {
    { "message_teammate", 0,
        "ส่งข้อความถึงเพื่อนร่วมทีม (agent อื่น) ใน Velmora. to = ชื่อสมาชิก (คั่นหลายคนด้วย ,), \"boss\" หรือ \"all\". ผู้รับจะได้ข้อความในรอบถัดไปของเขา",
        { { "to", "string", "ชื่อผู้รับ, boss หรือ all" }, { "text", "string", "ข้อความ" } },
        { "to", "text" } },
    { "list_team", 0, "ดูรายชื่อสมาชิกทีม หน้าที่ และสถานะว่าง/กำลังทำงาน", {}, {} },
    { "merge_work", 3,
        "(เฉพาะ boss) รวมงานจาก branch แยกของสมาชิกเข้า branch หลักของโปรเจกต์ ใช้หลังงานผ่านการตรวจแล้ว ถ้าแก้ไฟล์ชนกันจะยกเลิกและบอกไฟล์ที่ชน",
        { { "member", "string", "ชื่อสมาชิกที่จะรวมงาน" } },
        { "member" } },
    { "set_preview", 2,
        "ตั้งค่าหน้าต่าง Preview ของเจ้าของให้ดูผลงาน: command = คำสั่งรันโปรเจกต์ (เช่น npm run dev) เว้นว่างได้ถ้าเป็นไฟล์ HTML ธรรมดา, url = http://localhost:PORT หรือ path ไฟล์ .html ในโปรเจกต์. เจ้าของจะกดรันเอง อย่ารัน dev server ค้างไว้",
        { { "command", "string", "คำสั่งรันโปรเจกต์ เช่น npm run dev" }, { "url", "string", "URL หรือ path ของไฟล์ที่จะเปิด" } },
        { "url" } },
    { "db_list", 2, "ดูฐานข้อมูลของโปรเจกต์ที่เจ้าของเปิดให้ใช้ พร้อมตารางและคอลัมน์ (* = primary key)", {}, {} },
    { "db_query", 2,
        "รันคำสั่งกับฐานข้อมูลของโปรเจกต์ (SQL หรือคำสั่ง Redis ตามชนิด). อ่านข้อมูลได้ทันที; คำสั่งที่แก้ข้อมูลจะรอเจ้าของอนุมัติก่อน. ผลลัพธ์เป็น JSON (สูงสุด 2000 แถว — ใส่ LIMIT เอง)",
        { { "database", "string", "ชื่อการเชื่อมต่อจาก db_list" }, { "query", "string", "คำสั่ง SQL หนึ่งคำสั่ง หรือคำสั่ง Redis" } },
        { "database", "query" } },
    { "approve", 2, "Internal: asks the owner to approve a tool call. Called by the harness, not by the model.",
        { { "tool_name", "string", "" }, { "input", "object", "" }, { "tool_use_id", "string", "" } },
        { "tool_name", "input" } },
} };

// Builds {name, description, inputSchema}; for list_team this gives empty properties and no
// "required" key.
Json tool_spec_json(ToolSpec const& tool)
{
    Json properties = Json::object();
    for (auto const& argument : tool.arguments) {
        Json property { { "type", argument.type } };
        if (*argument.description)
            property["description"] = argument.description;
        properties[argument.name] = std::move(property);
    }
    Json schema { { "type", "object" }, { "properties", std::move(properties) } };
    if (!tool.required.empty()) {
        Json required = Json::array();
        for (auto const* name : tool.required)
            required.push_back(name);
        schema["required"] = std::move(required);
    }
    return Json { { "name", tool.name }, { "description", tool.description }, { "inputSchema", std::move(schema) } };
}

// The text is the only content item; `is_error` alone marks a failure.
Json tool_result(std::string text, bool is_error)
{
    return Json { { "content", Json::array({ Json { { "type", "text" }, { "text", std::move(text) } } }) },
        { "isError", is_error } };
}

// Writes on one line and replaces invalid UTF-8 instead of throwing.
std::string compact(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only the keys in `copied` reach the bridge; any other argument is dropped.
struct Route {
    char const* tool;
    char const* path;
    std::vector<char const*> copied;
};

// "approve" has no route: it is handled by its own branch in call_crew_tool.
std::array<Route, 6> const routes { {
    { "message_teammate", "/send", { "to", "text" } },
    { "list_team", "/team", {} },
    { "merge_work", "/merge", { "member" } },
    { "set_preview", "/preview", { "command", "url" } },
    { "db_list", "/db_list", {} },
    { "db_query", "/db_query", { "database", "query" } },
} };

// The bridge refuses such a text too, but only after the member's whole request has crossed to
// it; refused here, the member reads why at once, and nothing is sent.
bool carries_too_long_query(std::string_view name, Json const& arguments)
{
    // Only db_query carries query text.
    if (name != "db_query")
        return false;
    auto const& query = json_member(arguments, "query");
    // A query that is not a string is not refused here.
    return query.is_string() && query.get_ref<std::string const&>().size() > member_query_text_limit;
}

} // namespace

// A value above UINT32_MAX gives nothing rather than wrapping.
std::optional<uint32_t> parse_tool_set_version(std::string_view text)
{
    auto value = parse_unsigned(text);
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

Json mcp_tool_list(uint32_t tool_set_version)
{
    // Versions 0 and 1 both mean the first tool set: members launched before the set grew.
    Json list = Json::array();
    // At version 2, six tools are listed (all but merge_work, which starts at 3). At versions 0
    // and 1, only message_teammate and list_team are listed.
    for (auto const& tool : tools) {
        if (tool_set_version >= tool.since_version)
            list.push_back(tool_spec_json(tool));
    }
    return list;
}

Json call_crew_tool(std::string_view name, Json const& arguments, BridgeCaller const& bridge)
{
    // This check runs before routing, so a refused query never reaches the bridge.
    if (carries_too_long_query(name, arguments))
        return tool_result(member_query_too_long_text, true);
    for (auto const& route : routes) {
        if (name != route.tool)
            continue;
        Json body = Json::object();
        // Each copied key is set in the body, whatever the argument holds.
        for (auto const* key : route.copied)
            body[key] = json_member(arguments, key);
        auto answer = bridge(route.path, std::move(body));
        // A bridge answer that is not ok becomes an error result that carries the bridge's text.
        return tool_result(std::move(answer.text), !answer.ok);
    }
    if (name == "approve") {
        // The input is kept, so an allow hands it back unchanged as updatedInput.
        Json input = json_member(arguments, "input");
        auto answer = bridge("/approve", Json { { "tool", json_member(arguments, "tool_name") }, { "input", input } });
        // The member's CLI reads the decision from the text, so a refusal is no tool error.
        if (answer.ok)
            return tool_result(compact(Json { { "behavior", "allow" }, { "updatedInput", std::move(input) } }), false);
        // A refusal without text gets a default message.
        auto message = answer.text.empty() ? std::string("เจ้าของไม่อนุญาต") : std::move(answer.text);
        return tool_result(compact(Json { { "behavior", "deny" }, { "message", std::move(message) } }), false);
    }
    // Names outside both the routes and "approve" end here.
    return tool_result("unknown tool " + std::string(name), true);
}

} // namespace velmora
