#include "sync/project_file.h"

#include "base/fs.h"
#include "base/text.h"
#include "config/json_output.h"
#include "config/views.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

namespace velmora {
namespace {

McpServer const* find_server(std::vector<McpServer> const& servers, std::string const& id)
{
    auto found = std::find_if(servers.begin(), servers.end(), [&](McpServer const& server) { return server.id == id; });
    return found == servers.end() ? nullptr : &*found;
}

Json member_json(Agent const& agent, std::vector<McpServer> const& servers)
{
    Json mcp = Json::array();
    for (auto const& id : agent.mcp) {
        if (auto const* server = find_server(servers, id))
            mcp.push_back(server->name);
    }
    Json member = Json::object();
    member["id"] = agent.id;
    member["name"] = agent.name;
    member["role"] = agent.role;
    member["provider"] = provider_name(agent.provider);
    member["model"] = agent.model;
    member["effort"] = agent.effort;
    member["permission"] = agent.permission;
    member["color"] = agent.color;
    member["allowed_tools"] = agent.allowed_tools;
    member["mcp"] = std::move(mcp);
    return member;
}

// Environment values are secrets of this machine: only the names travel with the project.
Json server_json(McpServer const& server)
{
    Json env_keys = Json::array();
    for (auto const& [name, value] : server.env)
        env_keys.push_back(name);
    Json object = Json::object();
    object["name"] = server.name;
    object["command"] = server.command;
    object["args"] = server.args;
    object["url"] = server.url;
    object["env_keys"] = std::move(env_keys);
    return object;
}

bool used_by(Team const& team, McpServer const& server)
{
    return std::any_of(team.agents.begin(), team.agents.end(), [&](Agent const& agent) {
        return std::find(agent.mcp.begin(), agent.mcp.end(), server.id) != agent.mcp.end();
    });
}

bool is_directory(std::filesystem::path const& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A cloned repository may ship `.velmora` or `project.json` as a link pointing anywhere on this
// machine; writing through it would let the repository choose which file we overwrite.
bool is_link(std::filesystem::path const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void sync_project(Team const& team, std::vector<McpServer> const& servers)
{
    if (is_blank(team.cwd) || !is_directory(team.cwd))
        return;
    std::filesystem::path folder = std::filesystem::path(team.cwd) / ".velmora";
    std::filesystem::path file = folder / "project.json";
    if (is_link(folder) || is_link(file))
        return;
    std::string text = pretty_json_text(project_json_value(team, servers)) + "\n";
    auto existing = read_file(file);
    if (existing.ok() && *existing == text)
        return;
    ::mkdir(folder.c_str(), 0777);
    // A replaced file keeps the mode its owner gave it.
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0)
        mode = info.st_mode & 07777;
    // One fixed temporary name (writes are serialized by the sync lock): a crash leaves at most
    // this one file in the owner's project, and the next write replaces it.
    (void)write_file_atomic(file, text, mode, folder / "project.json.tmp");
}

// Held from the copy of the configuration to the last write, so files are written in the order
// the copies were taken and an older copy never lands after a newer one.
std::mutex& sync_mutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

Json project_json_value(Team const& team, std::vector<McpServer> const& servers)
{
    Json boss = nullptr;
    for (auto const& agent : team.agents) {
        if (agent.id == team.boss_id) {
            boss = agent.name;
            break;
        }
    }
    Json agents = Json::array();
    for (auto const& agent : team.agents)
        agents.push_back(member_json(agent, servers));
    Json used_servers = Json::array();
    for (auto const& server : servers) {
        if (used_by(team, server))
            used_servers.push_back(server_json(server));
    }
    Json databases = Json::array();
    for (auto const& connection : team.dbs)
        databases.push_back(db_conn_to_json(connection));

    Json object = Json::object();
    object["velmora"] = 1;
    object["id"] = team.id;
    object["name"] = team.name;
    object["boss"] = std::move(boss);
    object["cc_mode"] = team.cc_mode;
    object["max_hops"] = team.max_hops;
    object["rules"] = team.rules;
    object["brief"] = team.brief;
    object["run_cmd"] = team.run_cmd;
    object["preview_url"] = team.preview_url;
    object["agents"] = std::move(agents);
    object["mcp_servers"] = std::move(used_servers);
    object["databases"] = std::move(databases);
    return object;
}

void sync_project_files(Guarded<Config>& shared_config)
{
    std::lock_guard guard(sync_mutex());
    Config config = shared_config.copy();
    for (auto const& team : config.teams)
        sync_project(team, config.mcp_servers);
}

} // namespace velmora
