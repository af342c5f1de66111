/*
 * Turns a PreparedTurn into a LaunchCommand for codex or claude: program path, argument list,
 * environment edits, standard input and, for claude, an MCP configuration text.
 * build_launch_command picks the builder by provider, and both builders call base_environment for
 * the account folder, PATH and the two removed claude session variables. codex gets every MCP
 * server as "-c" TOML overrides, with variable values moved into its environment and only their
 * names listed; claude gets one JSON configuration whose file path goes on the command line. Only
 * the codex path can fail, when a variable name clashes.
 */
#include "runner/turn/launch_command.h"

#include "base/json.h"
#include "base/text.h"
#include "runner/turn/prepared_turn.h"

#include <algorithm>
#include <map>

namespace velmora {
namespace {

// A text as a JSON string, which is also a valid TOML basic string for codex's "-c" values.
std::string json_quoted(std::string_view text)
{
    // dump(-1) gives compact text; ensure_ascii false keeps non-ASCII characters as they are, and
    // error_handler_t::replace puts U+FFFD in place of invalid UTF-8 instead of throwing, so an
    // odd byte in a path or value cannot abort the launch.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Builds the inside of a TOML array: {a, b} gives "a", "b", and an empty list gives an empty
// string, so the caller writes [].
std::string json_quoted_list(std::vector<std::string> const& items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += json_quoted(items[i]);
    }
    return out;
}

std::string trimmed(std::string_view text)
{
    return trim_unicode_whitespace(text);
}

// An empty account id, or one that is no longer in the settings, means no account folder, so
// base_environment sets no config-home variable.
std::optional<std::filesystem::path> account_home(PreparedTurn const& turn)
{
    if (turn.account.empty())
        return std::nullopt;
    auto const& accounts = turn.settings.accounts;
    auto found = std::find_if(accounts.begin(), accounts.end(), [&](Account const& a) { return a.id == turn.account; });
    if (found == accounts.end())
        return std::nullopt;
    return std::filesystem::path(found->home);
}

// The environment both tools start with: the captured login PATH, without the variables that
// would make a claude started from inside another claude session refuse to run.
void base_environment(LaunchCommand& command, PreparedTurn const& turn, LaunchPlaces const& places)
{
    // The config-home variable is named by provider. Entries apply in order, and the two claude
    // variables carry nullopt, which removes them from the child's environment.
    command.account_home = account_home(turn);
    if (command.account_home)
        command.environment.emplace_back(turn.provider == Provider::Claude ? "CLAUDE_CONFIG_DIR" : "CODEX_HOME",
            command.account_home->string());
    command.environment.emplace_back("PATH", places.path_env);
    command.environment.emplace_back("CLAUDECODE", std::nullopt);
    command.environment.emplace_back("CLAUDE_CODE_ENTRYPOINT", std::nullopt);
}

// Builds the crew server's inline TOML env table from every crew variable except the secret; e.g.
// VELMORA_TEAM "t1" gives mcp_servers.crew.env={VELMORA_TEAM="t1"}. The secret is left to
// add_codex_secret so it stays off the command line.
std::string codex_crew_env(PreparedTurn const& turn)
{
    std::vector<std::string> items;
    for (auto const& [name, value] : turn.crew_env) {
        if (name != crew_secret_variable)
            items.push_back(name + "=" + json_quoted(value));
    }
    return "mcp_servers.crew.env={" + join(items, ", ") + "}";
}

// codex hands an MCP server none of its own environment except the variables named in the
// server's `env_vars`, so the secrets travel in codex's environment (readable only by its
// owner) and only their names go on the command line.
Status add_codex_secret(LaunchCommand& command, std::map<std::string, std::string>& secrets,
    std::string const& server, std::string const& name, std::string const& value)
{
    // A name the launch sets itself is always refused, because the two environment entries would
    // replace one another.
    static constexpr std::string_view launch_owned[] = { "PATH", "CODEX_HOME", "CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT" };
    bool owned = std::find(std::begin(launch_owned), std::end(launch_owned), name) != std::end(launch_owned);
    // The map holds names already placed. The same name with the same value from two servers is
    // accepted and added to the environment only once; the same name with a different value fails
    // the whole launch.
    auto [entry, inserted] = secrets.emplace(name, value);
    if (owned || (!inserted && entry->second != value))
        return make_error("ตัวแปร " + name + " ของเซิร์ฟเวอร์ MCP " + server
            + " ซ้ำกับค่าอื่นที่ codex ใช้อยู่ จึงส่งต่อให้ไม่ได้ (เปลี่ยนชื่อตัวแปรในหน้า ตั้งค่า)");
    if (inserted)
        command.environment.emplace_back(name, value);
    return Ok {};
}

Result<LaunchCommand> codex_command(PreparedTurn const& turn, LaunchPlaces const& places)
{
    LaunchCommand command;
    command.program = turn.settings.codex_path;
    auto& args = command.args;
    // Without a configured permission, "workspace-write" is passed to -s; -C points codex at the
    // member's work folder.
    args = { "exec", "--json", "--skip-git-repo-check", "-C", turn.work_folder, "-s",
        turn.permission.empty() ? "workspace-write" : turn.permission };
    if (auto model = trimmed(turn.model); !model.empty())
        args.insert(args.end(), { "-m", model });
    if (!turn.effort.empty())
        args.insert(args.end(), { "-c", "model_reasoning_effort=" + json_quoted(turn.effort) });
    // For an isolated member, the project's .git folder is granted with --add-dir in addition to
    // its own work folder.
    if (turn.isolated && !turn.project_folder.empty())
        args.insert(args.end(), { "--add-dir", (std::filesystem::path(turn.project_folder) / ".git").string() });
    // codex never asks for approval; the crew server and every extra server get
    // default_tools_approval_mode "approve" instead.
    args.insert(args.end(), { "-c", R"(approval_policy="never")" });
    args.insert(args.end(), { "-c", "mcp_servers.crew.command=" + json_quoted(places.exe_path) });
    args.insert(args.end(), { "-c", R"(mcp_servers.crew.args=["--mcp-bridge"])" });
    args.insert(args.end(), { "-c", codex_crew_env(turn) });
    args.insert(args.end(), { "-c", "mcp_servers.crew.env_vars=[" + json_quoted(crew_secret_variable) + "]" });
    args.insert(args.end(), { "-c", R"(mcp_servers.crew.default_tools_approval_mode="approve")" });

    // Runs before any secret is added, so the environment already holds the launch's own entries
    // when the secrets follow.
    base_environment(command, turn, places);
    std::map<std::string, std::string> secrets;
    // Only the crew secret goes through here; its name was already listed in the crew server's
    // env_vars above.
    for (auto const& [name, value] : turn.crew_env) {
        if (name == crew_secret_variable)
            TRY(add_codex_secret(command, secrets, "crew", name, value));
    }
    for (auto const& server : turn.servers) {
        // The sanitized name forms the TOML key, while add_codex_secret gets the raw name for its
        // error text.
        auto prefix = "mcp_servers." + sanitize_mcp_name(server.name) + ".";
        args.insert(args.end(), { "-c", prefix + R"(default_tools_approval_mode="approve")" });
        // An HTTP server needs only its URL, so its command, args and env are skipped.
        if (!server.url.empty()) {
            args.insert(args.end(), { "-c", prefix + "url=" + json_quoted(server.url) });
            continue;
        }
        args.insert(args.end(), { "-c", prefix + "command=" + json_quoted(server.command) });
        args.insert(args.end(), { "-c", prefix + "args=[" + json_quoted_list(server.args) + "]" });
        if (server.env.empty())
            continue;
        // Every variable of a command server goes through the environment, not only secrets: env
        // {A=1, B=2} adds A and B to codex's environment and writes env_vars=["A", "B"].
        std::vector<std::string> names;
        for (auto const& [name, value] : server.env) {
            TRY(add_codex_secret(command, secrets, server.name, name, value));
            names.push_back(name);
        }
        args.insert(args.end(), { "-c", prefix + "env_vars=[" + json_quoted_list(names) + "]" });
    }
    // resume and the session id follow all options, and the final "-" makes codex read the prompt
    // from standard input.
    if (turn.resume)
        args.insert(args.end(), { "resume", turn.session_id });
    args.push_back("-");
    // codex takes no system prompt of its own: it leads the first message of a conversation.
    command.input = turn.resume ? turn.prompt : turn.system_prompt + "\n\n---\n\n" + turn.prompt;
    return command;
}

// The crew bridge gets every crew variable, the secret included, in its env; each extra server
// becomes an "http" entry or a command entry. If two servers sanitize to one name, the later
// server's entry replaces the earlier one.
std::string claude_mcp_config(PreparedTurn const& turn, LaunchPlaces const& places)
{
    Json crew_env = Json::object();
    for (auto const& [name, value] : turn.crew_env)
        crew_env[name] = value;
    Json servers = Json::object();
    servers["crew"] = Json { { "command", places.exe_path }, { "args", Json::array({ "--mcp-bridge" }) },
        { "env", crew_env } };
    for (auto const& server : turn.servers) {
        auto name = sanitize_mcp_name(server.name);
        if (!server.url.empty()) {
            servers[name] = Json { { "type", "http" }, { "url", server.url } };
            continue;
        }
        Json env = Json::object();
        for (auto const& [key, value] : server.env) // a std::map: ascending keys
            env[key] = value;
        servers[name] = Json { { "command", server.command }, { "args", server.args }, { "env", env } };
    }
    return Json { { "mcpServers", servers } }.dump(-1, ' ', false, Json::error_handler_t::replace);
}

LaunchCommand claude_command(PreparedTurn const& turn, LaunchPlaces const& places)
{
    LaunchCommand command;
    command.program = turn.settings.claude_path;
    auto& args = command.args;
    // -p runs one non-interactive turn; stream-json with --verbose and --include-partial-messages
    // yields JSON lines that include partial messages.
    args = { "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
        "--append-system-prompt", turn.system_prompt };
    // The configuration holds the bridge credential and the servers' own secrets, so it goes in
    // a file only the owner can read, never on the command line.
    command.mcp_config = claude_mcp_config(turn, places);
    args.insert(args.end(), { "--mcp-config", places.mcp_config_path.string() });

    // The allow list starts with mcp__crew and mcp__<name> for each extra server, then adds the
    // member's own rules.
    std::vector<std::string> allowed = { "mcp__crew" };
    for (auto const& server : turn.servers)
        allowed.push_back("mcp__" + sanitize_mcp_name(server.name));
    for (auto const& rule : turn.allowed_tools) {
        // "db:" rules answer database writes through the owner's approvals, not the tool.
        if (!rule.starts_with("db:"))
            allowed.push_back(rule);
    }
    args.insert(args.end(), { "--allowedTools", join(allowed, ","), "--disallowedTools", "SendMessage,TeamCreate,TeamDelete" });
    // An empty or "default" permission writes no --permission-mode flag.
    if (!turn.permission.empty() && turn.permission != "default")
        args.insert(args.end(), { "--permission-mode", turn.permission });
    // Approval prompts go to the crew server's approve tool only when the settings ask for
    // approvals and the member does not bypass permissions; otherwise neither the prompt tool nor
    // the timeout variable is set.
    bool asks_owner = turn.settings.ask_permission && turn.permission != "bypassPermissions";
    if (asks_owner)
        args.insert(args.end(), { "--permission-prompt-tool", "mcp__crew__approve" });
    if (auto model = trimmed(turn.model); !model.empty())
        args.insert(args.end(), { "--model", model });
    if (!turn.effort.empty())
        args.insert(args.end(), { "--effort", turn.effort });
    if (turn.resume)
        args.insert(args.end(), { "--resume", turn.session_id });
    // Unlike codex, claude gets the whole project folder here, not just its .git folder.
    if (turn.isolated && !turn.project_folder.empty())
        args.insert(args.end(), { "--add-dir", turn.project_folder });

    base_environment(command, turn, places);
    // The owner may take a day to answer an approval; the tool must not give up on it sooner.
    if (asks_owner)
        command.environment.emplace_back("MCP_TOOL_TIMEOUT", "86400000");
    command.input = turn.prompt;
    return command;
}

} // namespace

// Walks bytes. ASCII letters, digits, "_" and "-" are kept; every other lead byte adds one "_",
// and UTF-8 continuation bytes (10xxxxxx) add nothing. So "my db" gives "my_db" and "café" gives
// "caf_". A non-empty name with no kept characters becomes underscores, not "mcp".
std::string sanitize_mcp_name(std::string_view name)
{
    if (name.empty())
        return "mcp";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80) // one "_" per character, not per byte
            out += '_';
    }
    return out;
}

// Codex builds a codex command; every other provider value builds a claude command.
Result<LaunchCommand> build_launch_command(PreparedTurn const& turn, LaunchPlaces const& places)
{
    if (turn.provider == Provider::Codex)
        return codex_command(turn, places);
    return claude_command(turn, places);
}

} // namespace velmora
