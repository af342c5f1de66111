#include "workspace/project_import.h"

#include "base/bounded_json.h"
#include "base/fs.h"
#include "base/json_members.h"
#include "base/text.h"
#include "base/uuid.h"
#include "config/json_text.h"
#include "config/records.h"
#include "config/record_reader.h"
#include "config/views.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "runner/member_names.h"
#include "runner/persist_config.h"
#include "runner/safe_name.h"
#include "tools/unique_fd.h"
#include "workspace/imported_history.h"
#include "workspace/velmora_folder_file.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace velmora {
namespace {

// The description of a project is a few kilobytes; a history is the project's whole log. Both
// limits stay far above what the application writes and below what would stall the window.
constexpr size_t max_project_file_bytes = 8u << 20;
constexpr size_t max_history_bytes = 128u << 20;

std::string const no_project_file_text
    = "โฟลเดอร์นี้ยังไม่มีข้อมูล Velmora (.velmora/project.json) — สร้างเป็นโปรเจกต์ใหม่แทนได้";

std::string short_id()
{
    return uuid_v4_hyphenated().substr(0, 8);
}

std::vector<std::string> texts_of(Json const& object, char const* key)
{
    std::vector<std::string> texts;
    if (!object.is_object())
        return texts;
    auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return texts;
    for (auto const& element : *found)
        texts.push_back(element.is_string() ? element.get<std::string>() : std::string());
    return texts;
}

std::vector<Json> elements_of(Json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return {};
    return std::vector<Json>(found->begin(), found->end());
}

uint32_t max_hops_of(Json const& file)
{
    auto found = file.find("max_hops");
    if (found == file.end())
        return 12;
    if (found->is_number_unsigned())
        return static_cast<uint32_t>(found->get<uint64_t>());
    if (found->is_number_integer() && found->get<int64_t>() >= 0)
        return static_cast<uint32_t>(found->get<int64_t>());
    return 12;
}

std::string reading_problem_text(std::string_view file, FolderFileProblem problem, size_t limit)
{
    std::string prefix = "อ่าน " + std::string(file) + " ไม่ได้: ";
    if (problem == FolderFileProblem::Link)
        return prefix + "เป็นลิงก์ที่ชี้ไปที่อื่น จึงไม่เปิดตาม (ไฟล์ในโฟลเดอร์ .velmora ต้องเป็นไฟล์จริง)";
    if (problem == FolderFileProblem::TooLarge)
        return prefix + "ไฟล์ใหญ่เกิน " + std::to_string(limit >> 20) + " MB";
    return prefix + "ไม่ใช่ไฟล์ธรรมดา";
}

// The whole file as a JSON object; a top-level value of another kind describes no project.
Result<Json> read_project_file(std::filesystem::path const& folder)
{
    auto file = read_velmora_file(folder, "project.json", max_project_file_bytes);
    if (file.problem == FolderFileProblem::Link || file.problem == FolderFileProblem::TooLarge)
        return make_error(reading_problem_text("project.json", file.problem, max_project_file_bytes));
    if (!file.bytes || !is_valid_utf8(*file.bytes))
        return make_error(no_project_file_text);
    std::string const prefix = "อ่าน project.json ไม่ได้: ";
    if (auto checked = parse_json_text(*file.bytes); !checked.ok())
        return make_error(prefix + checked.error().message);
    auto value = parse_peer_json(*file.bytes);
    if (!value)
        return make_error(prefix + "ข้อมูล JSON ไม่ถูกต้อง");
    if (!value->is_object())
        return make_error(prefix + "ต้องเป็น JSON object");
    return std::move(*value);
}

// A history that would be imported must be an ordinary file of a sensible size; one that
// cannot be read for another reason is left out silently, as a missing one is.
Result<std::optional<std::string>> read_history_file(std::filesystem::path const& folder)
{
    auto file = read_velmora_file(folder, "history.jsonl", max_history_bytes);
    switch (file.problem) {
    case FolderFileProblem::None:
        return std::move(file.bytes);
    case FolderFileProblem::Link:
    case FolderFileProblem::TooLarge:
    case FolderFileProblem::NotRegular:
        return make_error(reading_problem_text(".velmora/history.jsonl", file.problem, max_history_bytes));
    case FolderFileProblem::Missing:
    case FolderFileProblem::Unreadable:
        break;
    }
    return std::optional<std::string> {};
}

std::vector<std::string> import_mcp_refs(std::vector<std::string> const& names, std::vector<McpServer> const& servers)
{
    std::vector<std::string> ids;
    for (auto const& name : names) {
        auto found = std::find_if(servers.begin(), servers.end(), [&](McpServer const& server) { return server.name == name; });
        if (found != servers.end())
            ids.push_back(found->id);
    }
    return ids;
}

// What a project file asked for that the import did not grant: anyone who can write into the
// folder (a cloned repository's author, a member) can write the file, so it never gives a
// member tools, a permission mode, servers to start or a database. The owner grants them.
struct Withheld {
    std::vector<std::string> entries; // one Thai entry per member or connection
};

std::string withheld_member_entry(Json const& object, std::string const& name, std::vector<std::string> const& servers)
{
    std::vector<std::string> parts;
    if (auto permission = json_text_member(object, "permission"); !permission.empty())
        parts.push_back("permission " + permission);
    auto tools = texts_of(object, "allowed_tools");
    std::erase(tools, std::string());
    if (!tools.empty())
        parts.push_back("อนุญาตล่วงหน้า " + join(tools, ", "));
    if (!servers.empty())
        parts.push_back("MCP " + join(servers, ", "));
    if (parts.empty())
        return {};
    return name + " — " + join(parts, ", ") + " (⚙ ตั้งค่าโปรเจกต์)";
}

Agent import_agent(Json const& object, std::vector<McpServer> const& servers, Withheld& withheld)
{
    Agent agent = agent_default();
    agent.id = json_text_member(object, "id");
    if (agent.id.empty())
        agent.id = short_id();
    agent.name = json_text_member(object, "name");
    agent.role = json_text_member(object, "role");
    agent.provider = json_text_member(object, "provider") == "codex" ? Provider::Codex : Provider::Claude;
    agent.model = json_text_member(object, "model");
    agent.effort = json_text_member(object, "effort");
    // A colour the page cannot draw is not taken; the member keeps the default one.
    if (auto color = json_text_member(object, "color"); is_css_hex_colour(color))
        agent.color = std::move(color);
    // permission, allowed_tools and mcp stay empty: the member asks the owner for its tools.
    std::vector<std::string> server_names;
    for (auto const& id : import_mcp_refs(texts_of(object, "mcp"), servers)) {
        auto server = std::find_if(servers.begin(), servers.end(), [&](McpServer const& each) { return each.id == id; });
        server_names.push_back(server->name);
    }
    if (auto entry = withheld_member_entry(object, agent.name, server_names); !entry.empty())
        withheld.entries.push_back(std::move(entry));
    return agent;
}

bool connection_id_taken(std::vector<Team> const& teams, std::vector<DbConn> const& taken_here, std::string const& id)
{
    auto same = [&](DbConn const& conn) { return conn.id == id; };
    return std::any_of(taken_here.begin(), taken_here.end(), same) || std::any_of(teams.begin(), teams.end(),
        [&](Team const& team) { return std::any_of(team.dbs.begin(), team.dbs.end(), same); });
}

// A connection from the file is not shared with the members until the owner shares it. Its id
// travels in a file anyone can write and names its stored password, so an id already in use
// (by any configured connection, or earlier in the same file) gets a new one.
std::vector<DbConn> import_connections(Json const& file, std::vector<Team> const& teams, Withheld& withheld)
{
    std::vector<DbConn> imported;
    for (auto& connection : deserialize_db_conn(elements_of(file, "databases"))) {
        while (connection.id.empty() || connection_id_taken(teams, imported, connection.id))
            connection.id = short_id();
        if (connection.ai == "read" || connection.ai == "ask") {
            withheld.entries.push_back("ฐานข้อมูล " + connection.name + " — ai " + connection.ai + " (▤ ข้อมูล)");
            connection.ai = "off";
        }
        imported.push_back(std::move(connection));
    }
    return imported;
}

// Appends the file's servers that are not configured yet, by name; answers the entries that
// tell the owner which of them need secret values filled in.
std::vector<std::string> import_servers(Json const& file, std::vector<McpServer>& servers)
{
    std::vector<std::string> secrets;
    for (auto const& object : elements_of(file, "mcp_servers")) {
        auto name = json_text_member(object, "name");
        bool known = std::any_of(servers.begin(), servers.end(), [&](McpServer const& server) { return server.name == name; });
        if (known)
            continue;
        auto keys = texts_of(object, "env_keys");
        McpServer server;
        server.id = uuid_v4_hyphenated();
        server.name = name;
        server.command = json_text_member(object, "command");
        server.args = texts_of(object, "args");
        for (auto const& key : keys)
            server.env.emplace(key, "");
        server.url = json_text_member(object, "url");
        servers.push_back(std::move(server));
        if (!keys.empty())
            secrets.push_back(name + " (" + join(keys, ", ") + ")");
    }
    return secrets;
}

// A member id names its queue and statuses ("<project>/<member>"), so it follows the same rule
// as the project id it is joined to.
Status check_member_ids(Team const& team)
{
    for (auto const& agent : team.agents) {
        if (auto safe = check_safe_name(agent.id); !safe.ok())
            return make_error("รหัสสมาชิก: " + safe.error().message);
    }
    return Ok {};
}

struct Imported {
    Team team;
    std::vector<std::string> secrets;
    Withheld withheld;
};

// Steps under the config lock: refuse a folder that is open already, then build the project
// and its servers on copies and store them only once every check has passed.
Result<Imported> add_project(AppState& state, Json const& file, std::filesystem::path const& folder,
    std::string const& folder_text)
{
    auto config = state.config.lock();
    for (auto const& team : config->teams) {
        std::error_code error;
        auto existing = std::filesystem::canonical(team.cwd, error);
        if (!error && existing == folder)
            return make_error("โฟลเดอร์นี้เปิดเป็นโปรเจกต์อยู่แล้ว");
    }

    Imported imported;
    Team& team = imported.team;
    team.id = json_text_member(file, "id");
    while (team.id.empty() || find_project(*config, team.id))
        team.id = short_id();

    auto servers = config->mcp_servers;
    imported.secrets = import_servers(file, servers);
    for (auto const& object : elements_of(file, "agents"))
        team.agents.push_back(import_agent(object, servers, imported.withheld));

    auto boss = json_text_member(file, "boss");
    auto boss_member = std::find_if(team.agents.begin(), team.agents.end(), [&](Agent const& agent) { return agent.name == boss; });
    team.boss_id = boss_member == team.agents.end() ? std::string() : boss_member->id;
    team.name = json_text_member(file, "name");
    if (team.name.empty())
        team.name = decode_utf8_lossy(folder.filename().string());
    team.cwd = folder_text;
    team.cc_mode = json_text_member(file, "cc_mode");
    if (team.cc_mode.empty())
        team.cc_mode = "passive";
    team.max_hops = max_hops_of(file);
    team.rules = json_text_member(file, "rules");
    team.run_cmd = json_text_member(file, "run_cmd");
    team.preview_url = json_text_member(file, "preview_url");
    team.brief = json_text_member(file, "brief");
    team.dbs = import_connections(file, config->teams, imported.withheld);

    // The same rules as a saved configuration: the page sends the whole configuration back
    // with its next save, which would otherwise be refused because of this project.
    Config alone;
    alone.teams = { team };
    TRY(check_config_names(alone));
    TRY(check_member_ids(team));

    config->mcp_servers = std::move(servers);
    config->teams.push_back(team);
    return imported;
}

// The log file must not exist yet: O_EXCL keeps an existing log (and a link in its place) as
// it is. Failures are silent; the project is imported without its history.
void write_new_log(AppState& state, std::string const& team, std::string_view contents)
{
    auto path = team_log_path(state.logs_dir, team);
    if (!path.ok())
        return;
    std::lock_guard guard(state.log_lock);
    (void)create_private_folders(state.logs_dir);
    UniqueFd fd(::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd)
        (void)write_all(fd.get(), contents);
}

void import_history(AppState& state, std::string const& history, std::string const& team, std::string const& file_id)
{
    if (team == file_id) {
        // Every later event is appended as a line of its own; glued to an unfinished last line
        // it would spoil both, so an unfinished history gets its line feed.
        if (!history.empty() && !history.ends_with('\n'))
            write_new_log(state, team, history + '\n');
        else
            write_new_log(state, team, history);
        return;
    }
    if (is_valid_utf8(history))
        write_new_log(state, team, import_history_lines(history, team));
}

// What the owner still has to do after an import: fill in the servers' secrets, and grant what
// the file asked for if they trust it. Empty when there is nothing to do.
std::string import_notice(Imported const& imported)
{
    std::string notice;
    if (!imported.secrets.empty())
        notice = "นำเข้าโปรเจกต์แล้ว — ต้องใส่ค่าลับของ MCP เอง: " + join(imported.secrets, "; ");
    if (imported.withheld.entries.empty())
        return notice;
    notice += notice.empty() ? "นำเข้าโปรเจกต์แล้ว — " : "\n";
    notice += "ยังไม่ได้ให้สิทธิ์ที่ .velmora/project.json ขอไว้ เพราะใครก็แก้ไฟล์นี้ได้ ถ้าไว้ใจ ให้เองได้: "
        + join(imported.withheld.entries, "; ");
    return notice;
}

} // namespace

Result<Json> import_project(AppState& state, std::string const& folder)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(folder, error);
    if (error)
        return make_error("ไม่พบโฟลเดอร์");
    auto folder_text = decode_utf8_lossy(canonical.string());
    auto file = TRY(read_project_file(canonical));
    auto history = TRY(read_history_file(canonical));

    auto imported = TRY(add_project(state, file, canonical, folder_text));
    auto const& team = imported.team;
    if (history)
        import_history(state, *history, team.id, json_text_member(file, "id"));
    persist_config(state);
    if (auto notice = import_notice(imported); !notice.empty())
        log_team_event(state, team.id, "", "info", std::move(notice));
    return team_to_json(team);
}

} // namespace velmora
