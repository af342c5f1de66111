#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// Which command-line tool runs a member's turns.
enum class Provider {
    Claude,
    Codex,
};

/// The provider as written in JSON: "claude" or "codex".
char const* provider_name(Provider);

/// The engine a saved connection speaks.
enum class DbEngine {
    Sqlite,
    Postgres,
    Mysql,
    Redis,
    Mongodb,
    Unknown, // a kind this version does not speak; the record keeps its text
};

/// A connection's `kind`: its text exactly as saved ("sqlite", "postgres", "mysql", "redis" or
/// "mongodb", compared exactly) and the engine read from it once, when the text is set. The
/// text is what the configuration file and the page see.
class DbKind {
public:
    DbKind() = default;
    DbKind(std::string text);
    DbKind(char const* text)
        : DbKind(std::string(text))
    {
    }

    std::string const& text() const { return m_text; }
    DbEngine engine() const { return m_engine; }

    bool operator==(DbKind const& other) const { return m_text == other.m_text; }

private:
    std::string m_text;
    DbEngine m_engine { DbEngine::Unknown };
};

/// A database connection of a project. The password is never part of the record.
struct DbConn {
    std::string id;
    std::string name;
    DbKind kind;
    std::string path;
    std::string host;
    uint16_t port { 0 };
    std::string user;
    std::string database;
    bool tls { false };
    std::string ai;

    bool operator==(DbConn const&) const = default;
};

/// A fresh membership mark: 32 random hexadecimal digits.
std::string new_membership_mark();

/// Which membership a member record stands for: a random mark made with every member record the
/// owner's configuration brings (the page's save, config.json, a project file), carried over
/// while the member stays in its project (`carry_native_fields`), never saved and never shown.
/// The member's bridge credential is keyed with it, so a member removed and added back under the
/// same id (an undo, a hand edit, a project imported again) is a new membership whose credential
/// is new, and the old one stays refused.
struct Membership {
    std::string mark = new_membership_mark();

    /// Records compare by what the owner configured; the mark is the native side's own.
    bool operator==(Membership const&) const { return true; }
};

/// A team member. `session_id`, `session_account`, `fresh_since`, `isolated`, the `cwd` of an
/// isolated member and `membership` are owned by the native side; the page owns the rest.
struct Agent {
    std::string id;
    std::string name { "agent" };
    std::string role;
    Provider provider { Provider::Claude };
    std::string model;
    std::string effort;
    std::string cwd;
    std::string permission;
    std::string color { "#7c8cff" };
    std::vector<std::string> mcp;
    std::string session_id;
    std::string session_account;
    std::vector<std::string> allowed_tools;
    uint64_t fresh_since { 0 };
    bool isolated { false };
    Membership membership;

    bool operator==(Agent const&) const = default;
};

/// A project: a folder and the members working on it.
struct Team {
    std::string id;
    std::string name { "ทีมใหม่" };
    std::string cwd;
    std::string boss_id;
    std::string cc_mode { "passive" };
    uint32_t max_hops { 12 };
    std::string rules;
    std::string run_cmd;
    std::string preview_url;
    std::string brief;
    std::vector<DbConn> dbs;
    std::vector<Agent> agents;

    bool operator==(Team const&) const = default;
};

/// An extra MCP server members may be given. `env` is ordered by name (byte-wise).
struct McpServer {
    std::string id;
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string url;

    bool operator==(McpServer const&) const = default;
};

/// A provider login.
struct Account {
    std::string id;
    std::string provider;
    std::string name;
    std::string home;

    bool operator==(Account const&) const = default;
};

struct Settings {
    std::string claude_path;
    std::string codex_path;
    std::vector<Account> accounts;
    std::string active_claude;
    std::string active_codex;
    bool auto_failover { true };
    bool ask_permission { true };

    bool operator==(Settings const&) const = default;
};

/// The owner's whole configuration, persisted as config.json.
struct Config {
    std::vector<Team> teams;
    std::vector<McpServer> mcp_servers;
    Settings settings;

    bool operator==(Config const&) const = default;
};

/// The first project in list order whose id equals `id` byte for byte; null when none does.
Team* find_project(Config& config, std::string_view id);
Team const* find_project(Config const& config, std::string_view id);

/// The member `agent` of the project `team` now; null when there is none.
Agent const* find_project_member(Config const& config, std::string_view team, std::string_view agent);

/// Settings with the two provider tools located on this machine and every other field at its
/// default. Reads HOME and queries the file system.
Settings default_settings();

/// The default member: name "agent", colour "#7c8cff", provider claude.
Agent agent_default();

/// Whether a text is a CSS hex colour: "#" and 3, 4, 6 or 8 hexadecimal digits. A member's
/// colour is drawn by the page's canvas, which throws on anything else.
bool is_css_hex_colour(std::string const& text);

/// The default configuration: no projects, no servers, `default_settings()`.
Config default_config();

/// A full copy of the settings, accounts included, to use after the config lock is released.
Settings clone_settings(Settings const&);

} // namespace velmora
