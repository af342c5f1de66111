/*
 * Checks build_launch_command by comparing each field of its result exactly: program, argument
 * list, environment, stdin text and MCP config. Each table case starts from base_turn, applies its
 * change lambda, builds with the shared places, and compares; the loops also check that no
 * argument contains the token text "SECRET", so the crew token reaches the child only through its
 * environment or the config text. The shared constants below hold the parts most expected commands
 * have in common. A separate test covers codex refusing server variables that clash.
 */
#include "runner/turn/launch_command.h"
#include "runner/turn/prepared_turn.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Args = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Each field the cases vary gets a distinct marker, so every expected value can be traced back to
// its source: "/w" follows -C, "sess-1" follows resume, and "/homes/a1" becomes CODEX_HOME. There
// is one account per provider, and cases choose one by id.
PreparedTurn base_turn(Provider provider)
{
    PreparedTurn turn;
    turn.provider = provider;
    turn.work_folder = "/w";
    turn.system_prompt = "SYS";
    turn.prompt = "PROMPT";
    turn.session_id = "sess-1";
    turn.project_folder = "/p";
    turn.settings.claude_path = "claude";
    turn.settings.codex_path = "/opt/codex";
    turn.settings.accounts = { Account { "a1", "codex", "work", "/homes/a1" }, Account { "c1", "claude", "me", "/homes/c1" } };
    // The token is in this list on purpose. The expected codex lines pass it by name through
    // env_vars and the environment list and never inline. The expected claude config carries it
    // inside mcp_config.
    turn.crew_env = { { "VELMORA_PORT", "4711" }, { "VELMORA_TOKEN", "SECRET-TOKEN" }, { "VELMORA_TEAM", "t1" },
        { "VELMORA_AGENT", "m1" }, { "VELMORA_V", "3" } };
    return turn;
}

// Every server shares the command "/bin/srv" and an argument containing a space, so the expected
// lines show how arguments are quoted. In the expected output the name "my server!" appears as
// "my_server_" and an empty name as "mcp".
McpServer server(std::string name, std::string url = "", std::map<std::string, std::string> env = {})
{
    return McpServer { "s-" + name, name, "/bin/srv", { "--x", "a b" }, std::move(env), std::move(url) };
}

// The expected commands show the three places in use: the executable is the crew server command,
// the PATH value fills plain_env, and the file path follows --mcp-config.
LaunchPlaces const places { "/opt/velmora/velmora", "/bin:/usr/bin", "/run/v/mcp.json" };

// The two entries with no value are part of every expected environment, next to PATH.
Environment const plain_env = { { "PATH", "/bin:/usr/bin" }, { "CLAUDECODE", std::nullopt },
    { "CLAUDE_CODE_ENTRYPOINT", std::nullopt } };

// Every codex command carries this crew block. It runs the velmora executable with --mcp-bridge
// and puts the crew variables inline, except VELMORA_TOKEN, which is named in env_vars so codex
// takes it from its own environment. The crew tools are approved.
Args const codex_crew = { "-c", R"(mcp_servers.crew.command="/opt/velmora/velmora")", "-c",
    R"(mcp_servers.crew.args=["--mcp-bridge"])", "-c",
    R"(mcp_servers.crew.env={VELMORA_PORT="4711", VELMORA_TEAM="t1", VELMORA_AGENT="m1", VELMORA_V="3"})", "-c",
    R"(mcp_servers.crew.env_vars=["VELMORA_TOKEN"])", "-c", R"(mcp_servers.crew.default_tools_approval_mode="approve")" };

// Joins argument lists in order, so an expected command can be written as head, crew block and
// tail.
Args concat(std::initializer_list<Args> parts)
{
    Args out;
    for (auto const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Environment concat_env(Environment a, Environment const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In the expected fields, input is the text written to the tool's stdin and environment is the
// ordered list the command must produce.
struct CodexCase {
    std::string name;
    std::function<void(PreparedTurn&)> change;
    Args args;
    Environment environment;
    std::string input;
};

// A fresh turn sends "SYS\n\n---\n\nPROMPT" on stdin and ends its arguments with "-". A resumed
// turn sends only "PROMPT" and ends with "resume sess-1 -".
TEST(LaunchCommand, CodexCommandLines)
{
    Environment token = { { "VELMORA_TOKEN", "SECRET-TOKEN" } };
    std::vector<CodexCase> cases = {
        { "a member without model, effort or servers", [](PreparedTurn&) {},
            concat({ { "exec", "--json", "--skip-git-repo-check", "-C", "/w", "-s", "workspace-write", "-c",
                         R"(approval_policy="never")" },
                codex_crew, { "-" } }),
            concat_env(plain_env, token), "SYS\n\n---\n\nPROMPT" },
        { "resumed, with model, effort, isolation, permission and an account",
            [](PreparedTurn& t) {
                t.resume = true;
                // The spaces are trimmed, so the arguments expect "-m gpt-5.5".
                t.model = " gpt-5.5 ";
                t.effort = "high";
                // Isolation adds "--add-dir /p/.git" for codex, while the claude case expects
                // "--add-dir /p".
                t.isolated = true;
                t.permission = "danger-full-access";
                // Account a1 puts CODEX_HOME=/homes/a1 ahead of the plain environment. Its
                // provider field is "codex", matching this turn.
                t.account = "a1";
            },
            concat({ { "exec", "--json", "--skip-git-repo-check", "-C", "/w", "-s", "danger-full-access", "-m", "gpt-5.5",
                         "-c", R"(model_reasoning_effort="high")", "--add-dir", "/p/.git", "-c", R"(approval_policy="never")" },
                codex_crew, { "resume", "sess-1", "-" } }),
            concat_env({ { "CODEX_HOME", "/homes/a1" } }, concat_env(plain_env, token)), "PROMPT" },
        { "extra servers: by url alone, or by command with their secrets in the environment",
            [](PreparedTurn& t) {
                // A url server gets only a url line. A command server gets command, args and
                // env_vars, with the names in sorted order, and its values join the environment,
                // again sorted. The unnamed server is keyed "mcp".
                t.servers = { server("my server!", "http://x/mcp"), server("db", "", { { "Z_KEY", "z" }, { "A_KEY", "a" } }),
                    server("") };
            },
            concat({ { "exec", "--json", "--skip-git-repo-check", "-C", "/w", "-s", "workspace-write", "-c",
                         R"(approval_policy="never")" },
                codex_crew,
                { "-c", R"(mcp_servers.my_server_.default_tools_approval_mode="approve")", "-c",
                    R"(mcp_servers.my_server_.url="http://x/mcp")", "-c", R"(mcp_servers.db.default_tools_approval_mode="approve")",
                    "-c", R"(mcp_servers.db.command="/bin/srv")", "-c", R"(mcp_servers.db.args=["--x", "a b"])", "-c",
                    R"(mcp_servers.db.env_vars=["A_KEY", "Z_KEY"])", "-c", R"(mcp_servers.mcp.default_tools_approval_mode="approve")",
                    "-c", R"(mcp_servers.mcp.command="/bin/srv")", "-c", R"(mcp_servers.mcp.args=["--x", "a b"])", "-" } }),
            concat_env(plain_env, { { "VELMORA_TOKEN", "SECRET-TOKEN" }, { "A_KEY", "a" }, { "Z_KEY", "z" } }),
            "SYS\n\n---\n\nPROMPT" },
    };
    // For codex, mcp_config must stay empty, and the program is settings.codex_path.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto turn = base_turn(Provider::Codex);
        c.change(turn);
        auto command = build_launch_command(turn, places);
        ASSERT_TRUE(command.ok()) << command.error().message;
        EXPECT_EQ(command->program, "/opt/codex");
        EXPECT_EQ(command->args, c.args);
        EXPECT_EQ(command->environment, c.environment);
        EXPECT_EQ(command->input, c.input);
        EXPECT_EQ(command->mcp_config, "");
        for (auto const& arg : command->args)
            EXPECT_EQ(arg.find("SECRET"), std::string::npos) << arg;
    }
}

// PATH, CODEX_HOME and VELMORA_TOKEN are names the command sets itself, so a server that asks for
// any of them is refused, and the error message must name the variable. Two servers that give one
// name different values also fail.
TEST(LaunchCommand, CodexRefusesServerVariablesThatWouldClash)
{
    for (auto name : { "PATH", "CODEX_HOME", "VELMORA_TOKEN" }) {
        SCOPED_TRACE(name);
        auto turn = base_turn(Provider::Codex);
        turn.servers = { server("db", "", { { name, "other" } }) };
        auto command = build_launch_command(turn, places);
        ASSERT_FALSE(command.ok());
        EXPECT_NE(command.error().message.find(name), std::string::npos);
    }
    auto turn = base_turn(Provider::Codex);
    turn.servers = { server("a", "", { { "KEY", "1" } }), server("b", "", { { "KEY", "2" } }) };
    EXPECT_FALSE(build_launch_command(turn, places).ok());
    turn.servers[1].env["KEY"] = "1"; // the same value twice is fine
    EXPECT_TRUE(build_launch_command(turn, places).ok());
}

// Here mcp_config is the JSON text expected for the file at the --mcp-config path.
struct ClaudeCase {
    std::string name;
    std::function<void(PreparedTurn&)> change;
    Args args;
    Environment environment;
    std::string mcp_config;
};

TEST(LaunchCommand, ClaudeCommandLines)
{
    // Every claude command starts with these arguments. The system prompt goes on the command
    // line, and stdin carries only "PROMPT", even on a fresh turn.
    Args const head = { "-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
        "--append-system-prompt", "SYS", "--mcp-config", "/run/v/mcp.json" };
    // In the cases below, this pair and MCP_TOOL_TIMEOUT appear together, and only when the owner
    // is asked. bypassPermissions or ask_permission=false drops both.
    Args const ask = { "--permission-prompt-tool", "mcp__crew__approve" };
    Environment const timeout = { { "MCP_TOOL_TIMEOUT", "86400000" } };
    // The JSON is left open after the crew entry so that each case can append further servers
    // before the closing "}}".
    std::string const crew = R"({"mcpServers":{"crew":{"command":"/opt/velmora/velmora","args":["--mcp-bridge"],"env":{"VELMORA_PORT":"4711","VELMORA_TOKEN":"SECRET-TOKEN","VELMORA_TEAM":"t1","VELMORA_AGENT":"m1","VELMORA_V":"3"}})";
    std::vector<ClaudeCase> cases = {
        { "the owner is asked; permission default gives no mode", [](PreparedTurn& t) { t.permission = "default"; },
            concat({ head, { "--allowedTools", "mcp__crew", "--disallowedTools", "SendMessage,TeamCreate,TeamDelete" }, ask }),
            concat_env(plain_env, timeout), crew + "}}" },
        { "bypassing permissions asks nobody, even with asking on",
            [](PreparedTurn& t) { t.permission = "bypassPermissions"; },
            concat({ head, { "--allowedTools", "mcp__crew", "--disallowedTools", "SendMessage,TeamCreate,TeamDelete",
                                "--permission-mode", "bypassPermissions" } }),
            plain_env, crew + "}}" },
        { "asking switched off", [](PreparedTurn& t) { t.settings.ask_permission = false; t.permission = "acceptEdits"; },
            concat({ head, { "--allowedTools", "mcp__crew", "--disallowedTools", "SendMessage,TeamCreate,TeamDelete",
                                "--permission-mode", "acceptEdits" } }),
            plain_env, crew + "}}" },
        { "servers, rules, model, effort, resume, isolation and an account",
            [](PreparedTurn& t) {
                // Every server is allowed whole as mcp__name and added to the config. "db:main" is
                // not passed on, while "Bash(git:*)" and "Read" follow the server entries. The
                // local server's env is expected sorted, A before Z.
                t.servers = { server("my server!", "http://x/mcp"), server("db", "http://u", {}), server("local", "", { { "Z", "2" }, { "A", "1" } }) };
                t.servers[1].command = "/ignored"; // a url wins over a command
                t.allowed_tools = { "db:main", "Bash(git:*)", "Read" };
                // Trimmed to "opus", like the codex model.
                t.model = " opus ";
                t.effort = "max";
                // Resuming adds "--resume sess-1", yet stdin still holds only "PROMPT".
                t.resume = true;
                t.isolated = true;
                // Account c1 puts CLAUDE_CONFIG_DIR first. In the next case an id that matches no
                // account leaves the environment unchanged.
                t.account = "c1";
            },
            concat({ head,
                { "--allowedTools", "mcp__crew,mcp__my_server_,mcp__db,mcp__local,Bash(git:*),Read", "--disallowedTools",
                    "SendMessage,TeamCreate,TeamDelete" },
                ask, { "--model", "opus", "--effort", "max", "--resume", "sess-1", "--add-dir", "/p" } }),
            concat_env({ { "CLAUDE_CONFIG_DIR", "/homes/c1" } }, concat_env(plain_env, timeout)),
            crew + R"(,"my_server_":{"type":"http","url":"http://x/mcp"},"db":{"type":"http","url":"http://u"},"local":{"command":"/bin/srv","args":["--x","a b"],"env":{"A":"1","Z":"2"}}}})" },
        { "an unknown account sets no folder", [](PreparedTurn& t) { t.account = "gone"; },
            concat({ head, { "--allowedTools", "mcp__crew", "--disallowedTools", "SendMessage,TeamCreate,TeamDelete" }, ask }),
            concat_env(plain_env, timeout), crew + "}}" },
    };
    // The program is settings.claude_path as given, and stdin is "PROMPT" in every case.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto turn = base_turn(Provider::Claude);
        c.change(turn);
        auto command = build_launch_command(turn, places);
        ASSERT_TRUE(command.ok()) << command.error().message;
        EXPECT_EQ(command->program, "claude");
        EXPECT_EQ(command->args, c.args);
        EXPECT_EQ(command->environment, c.environment);
        EXPECT_EQ(command->input, "PROMPT");
        EXPECT_EQ(command->mcp_config, c.mcp_config);
        for (auto const& arg : command->args)
            EXPECT_EQ(arg.find("SECRET"), std::string::npos) << arg;
    }
}

} // namespace
} // namespace velmora
