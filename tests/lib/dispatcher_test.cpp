/*
 * Tests for the command dispatcher: the shape of the route table, the error texts of the argument
 * readers, and several commands called by name on a started CoreApp. The reader checks wrap each
 * typed reader into one Status-returning function, so that a single table of cases can drive all
 * of them. Each CoreCommands test writes its files into the fixture's data or home folder before
 * calling start, because start loads them. It then invokes commands and checks the answer, the
 * shared state and the files left on disk.
 */
#include "config/native_fields.h"
#include "config/views.h"
#include "core_app.h"
#include "lib/dispatcher/command_args.h"
#include "lib/dispatcher/command_dispatcher.h"
#include "workspace/project_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace velmora {
namespace {

using testing::CoreApp;

// Walks every route once, counting names, Task routes and Thread routes, then checks the totals
// together.
TEST(CommandTable, HoldsSeventyDistinctNamesOfWhichTwentyFiveAnswerLater)
{
    auto routes = all_command_routes();
    std::set<std::string_view> names;
    size_t tasks = 0;
    size_t threads = 0;
    for (auto const& route : routes) {
        names.insert(route.name);
        // The comparison yields a bool, so it adds 1 for a Task route and 0 for any other.
        tasks += route.runs_on == RunsOn::Task;
        // The twelve database commands: each answers from a thread of its own.
        if (route.runs_on == RunsOn::Thread) {
            ++threads;
            EXPECT_TRUE(route.name.starts_with("db_")) << route.name;
        }
        // Every route name must be 7 to 20 characters long; the unknown-name test below relies on
        // names just outside that range.
        EXPECT_GE(route.name.size(), 7u) << route.name << " would never be found";
        EXPECT_LE(route.name.size(), 20u) << route.name << " would never be found";
    }
    EXPECT_EQ(routes.size(), 70u);
    // The set drops duplicates, so matching the route count of 70 proves that no two routes share
    // a name.
    EXPECT_EQ(names.size(), 70u);
    EXPECT_EQ(threads, 12u);
    // With 12 Thread routes, this means exactly 13 routes run as Task.
    EXPECT_EQ(tasks + threads, 25u);
}

TEST(ArgumentReaders, NameTheKeyTheCommandAndTheMismatch)
{
    using Reader = std::function<Status(CommandArgs const&)>;
    // Adapts any reader whose result has ok() and release_error() into a Reader. It drops the read
    // value and keeps only the error, so readers with different value types fit one table.
    auto as = [](auto read) -> Reader {
        return [read](CommandArgs const& args) -> Status {
            auto result = read(args);
            if (!result.ok())
                return result.release_error();
            return Ok {};
        };
    };
    Reader text = as([](CommandArgs const& a) { return a.text("k"); });
    Reader boolean = as([](CommandArgs const& a) { return a.boolean("k"); });
    Reader count = as([](CommandArgs const& a) { return a.unsigned_integer("k"); });
    Reader optional_count = as([](CommandArgs const& a) { return a.optional_unsigned_integer("k"); });
    Reader optional_text = as([](CommandArgs const& a) { return a.optional_text("k"); });
    Reader u16 = as([](CommandArgs const& a) { return a.unsigned_16("k"); });
    Reader texts = as([](CommandArgs const& a) { return a.text_list("k"); });
    Reader value = as([](CommandArgs const& a) { return a.value("k"); });

    // Expected failures are stored without this prefix; the key "k" and command "cmd" match the
    // CommandArgs that the loop builds.
    std::string const prefix = "invalid args `k` for command `cmd`: ";
    struct Case {
        char const* name;
        Reader read;
        Json args;
        std::string failure; // empty: reads
    };
    // Limits are checked from both sides: UINT64_MAX reads as a count, 65535 passes as u16 while
    // 65536 fails, an absent text list reads, and value accepts null but not a missing key.
    Case const cases[] = {
        { "text missing", text, Json::object(), "command cmd missing required key k" },
        { "text as number", text, { { "k", 5 } }, "invalid type: integer `5`, expected a string" },
        { "text as null", text, { { "k", nullptr } }, "invalid type: null, expected a string" },
        { "boolean as text", boolean, { { "k", "true" } }, "invalid type: string \"true\", expected a boolean" },
        { "boolean missing", boolean, Json::object(), "command cmd missing required key k" },
        { "count negative", count, { { "k", -1 } }, "invalid value: integer `-1`, expected u64" },
        { "count fraction", count, { { "k", 1.5 } }, "invalid type: floating point `1.5`, expected u64" },
        { "count as object", count, { { "k", Json::object() } }, "invalid type: map, expected u64" },
        { "count at the top", count, { { "k", UINT64_MAX } }, "" },
        { "optional count null", optional_count, { { "k", nullptr } }, "" },
        { "optional count absent", optional_count, Json::object(), "" },
        { "optional count as text", optional_count, { { "k", "7" } }, "invalid type: string \"7\", expected u64" },
        { "optional text as boolean", optional_text, { { "k", false } }, "invalid type: boolean `false`, expected a string" },
        { "u16 at its top", u16, { { "k", 65535 } }, "" },
        { "u16 past its top", u16, { { "k", 65536 } }, "invalid value: integer `65536`, expected u16" },
        { "texts absent", texts, Json::object(), "" },
        { "texts with a number", texts, { { "k", { "a", 1 } } }, "invalid type: integer `1`, expected a string" },
        { "texts as text", texts, { { "k", "a" } }, "invalid type: string \"a\", expected a sequence" },
        { "value null", value, { { "k", nullptr } }, "" },
        { "value missing", value, Json::object(), "command cmd missing required key k" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto status = row.read(CommandArgs("cmd", row.args));
        if (row.failure.empty())
            EXPECT_TRUE(status.ok()) << status.error().message;
        else
            EXPECT_EQ(status.ok() ? "" : status.error().message, prefix + row.failure);
    }
}

// Each test gets a fresh CoreApp; files written before core.start() are what start-up loads.
class CoreCommands : public ::testing::Test {
protected:
    CoreApp core;
};

TEST_F(CoreCommands, UnknownNamesAreLeftToTheFramework)
{
    core.start();
    // These names differ from get_state only by letter case or a trailing blank. "abcdef" has 6
    // characters and the last name has 21, so both fall just outside the 7 to 20 range that every
    // route name keeps.
    for (std::string name : { "GET_STATE", "get_state ", "Get_state", "abcdef", "get_state_get_state_x" }) {
        SCOPED_TRACE(name);
        auto answer = core.invoke(name);
        EXPECT_FALSE(answer.ok);
        // The text comes from the framework's own not-found answer, not from any route.
        EXPECT_EQ(answer.error, "Command " + name + " not found");
    }
}

TEST_F(CoreCommands, AFailingArgumentAnswersItsTextAndChangesNothing)
{
    // Gives team t one member a with session s1, so the check after the loop can prove that no
    // failed call cleared it.
    core.write(core.data_dir() / "config.json",
        R"({"teams":[{"id":"t","agents":[{"id":"a","session_id":"s1"}]}]})");
    core.start();
    struct Case {
        char const* name;
        Json args;
        std::string failure;
    };
    Case const cases[] = {
        { "agent missing", { { "team", "t" } },
            "invalid args `agent` for command `reset_session`: command reset_session missing required key agent" },
        { "agent as number", { { "team", "t" }, { "agent", 5 } },
            "invalid args `agent` for command `reset_session`: invalid type: integer `5`, expected a string" },
        { "team missing", { { "agent", "a" } },
            "invalid args `team` for command `reset_session`: command reset_session missing required key team" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case leaves out one key or gives it the wrong type; the error names whichever key
        // failed, agent or team.
        auto answer = core.invoke("reset_session", row.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, row.failure);
    }
    EXPECT_EQ(core.state()->config.lock()->teams[0].agents[0].session_id, "s1");
    // Since the logs folder does not exist after start, a failed call must not create it, because
    // it writes no event.
    EXPECT_FALSE(std::filesystem::exists(core.data_dir() / "logs")) << "no event was logged";
}

TEST_F(CoreCommands, StateSnapshotHasItsKeysInOrderAndTheBridgeAddress)
{
    Json usage = { { "team", "t" }, { "agent", "a" }, { "kind", "usage" },
        { "data", { { "turns", 2 }, { "input_tokens", 9 }, { "cost_usd", 0.5 } } } };
    // One usage line in the team log, written before start, is what the snapshot's status for t/a
    // is built from: turns 2 and input_tokens 9.
    core.write(core.data_dir() / "logs" / "t.jsonl", usage.dump() + "\n");
    ::setenv("VELMORA_UI", "", 1);
    core.start();

    auto answer = core.invoke("get_state");
    ASSERT_TRUE(answer.ok) << answer.error;
    auto const& snapshot = answer.value;
    std::vector<std::string> keys;
    for (auto const& [key, value] : snapshot.items())
        keys.push_back(key);
    // The snapshot is compared key by key in order, so keys must come out in insertion order.
    EXPECT_EQ(keys, (std::vector<std::string> { "config", "status", "paused", "approvals", "limits", "runs", "fs_base",
                        "data_dir", "password_file", "ui_hint" }));
    // No config.json was written, so the loaded configuration equals the default.
    EXPECT_EQ(snapshot["config"], config_to_json(default_config()));
    EXPECT_EQ(snapshot["status"]["t/a"]["usage"]["turns"], 2) << snapshot["status"].dump();
    EXPECT_EQ(snapshot["status"]["t/a"]["usage"]["input_tokens"], 9);
    EXPECT_EQ(snapshot["paused"], Json::array());
    EXPECT_EQ(snapshot["approvals"], Json::array());
    EXPECT_EQ(snapshot["limits"], Json::array());
    EXPECT_EQ(snapshot["runs"], Json::object());
    auto port = core.state()->bridge_port.copy();
    EXPECT_NE(port, 0) << "registration follows the bridge bind";
    EXPECT_TRUE(std::regex_match(snapshot["fs_base"].get<std::string>(), std::regex("http://127\\.0\\.0\\.1:[0-9]+/fs/[0-9a-f]{32}")));
    // fs_base is built from the bridge port read after start and the state's fs_token; the regex
    // above requires 32 lowercase hex digits.
    EXPECT_EQ(snapshot["fs_base"], "http://127.0.0.1:" + std::to_string(port) + "/fs/" + core.state()->fs_token);
    EXPECT_EQ(snapshot["data_dir"], core.data_dir().string());
    // A test copy keeps passwords in its data folder, and the connection editor says so.
    EXPECT_EQ(snapshot["password_file"], (core.data_dir() / "secrets.json").string());
    EXPECT_EQ(snapshot["ui_hint"], "");

    ::unsetenv("VELMORA_UI");
    EXPECT_EQ(core.invoke("get_state").value["ui_hint"], nullptr);
}

// Builds a member on top of agent_default. session_account is "acct" only when session is
// non-empty, so a member with no session also has no account. session must not be null.
Agent member(char const* id, Provider provider, char const* session, bool isolated, char const* cwd, uint64_t fresh_since)
{
    Agent agent = agent_default();
    agent.id = id;
    agent.name = id; // members of one project need names that slug apart
    agent.provider = provider;
    agent.session_id = session;
    agent.session_account = session[0] ? "acct" : "";
    agent.isolated = isolated;
    agent.cwd = cwd;
    agent.fresh_since = fresh_since;
    return agent;
}

// Each case gives the member as stored, as sent by the page and as expected after save. With the
// same provider, an empty session keeps s1 and fresh_since 7 but takes the page's cwd. A provider
// change clears the session, even the sent sX, yet keeps fresh_since 7. An isolated member keeps
// its session, isolated flag and cwd. An id missing from the stored team keeps every sent value.
TEST_F(CoreCommands, SavedConfigurationKeepsWhatTheNativeSideOwns)
{
    auto const claude = Provider::Claude;
    auto const codex = Provider::Codex;
    struct Case {
        char const* name;
        Agent current;
        Agent sent;
        Agent kept;
    };
    Case const cases[] = {
        { "same provider, page sent no session", member("m1", claude, "s1", false, "/p", 7),
            member("m1", claude, "", false, "/q", 0), member("m1", claude, "s1", false, "/q", 7) },
        { "provider changed", member("m2", claude, "s2", false, "/p", 7), member("m2", codex, "sX", false, "/p", 0),
            member("m2", codex, "", false, "/p", 7) },
        { "isolated keeps its worktree", member("m3", codex, "s3", true, "/wt/m3", 0),
            member("m3", codex, "", false, "/elsewhere", 0), member("m3", codex, "s3", true, "/wt/m3", 0) },
        { "new member keeps the page's values", member("zz", claude, "", false, "", 0),
            member("m4", claude, "s4", true, "/x", 3), member("m4", claude, "s4", true, "/x", 3) },
    };
    Config current = default_config();
    Team team;
    team.id = "t";
    Config sent = default_config();
    Team sent_team;
    sent_team.id = "t";
    sent_team.name = "โปรเจกต์";
    // Members are pushed in case order on both sides, so saved member i is compared with case i.
    for (auto const& row : cases) {
        team.agents.push_back(row.current);
        sent_team.agents.push_back(row.sent);
    }
    current.teams.push_back(team);
    sent.teams.push_back(sent_team);
    Team new_team;
    new_team.id = "n";
    // Team n is absent from the stored configuration, so its member's sN session and isolated flag
    // must survive unchanged.
    new_team.agents.push_back(member("m1", codex, "sN", true, "/n", 5));
    sent.teams.push_back(new_team);

    std::string written;
    // The stored configuration reaches disk before start, so it is what save_config merges
    // against.
    serialize_config(current, written);
    core.write(core.data_dir() / "config.json", written);
    core.start();

    auto answer = core.invoke("save_config", { { "config", config_to_json(sent) } });
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, nullptr);

    Config saved = *core.state()->config.lock();
    ASSERT_EQ(saved.teams.size(), 2u);
    EXPECT_EQ(saved.teams[0].name, "โปรเจกต์");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(agent_to_json(saved.teams[0].agents[i]), agent_to_json(cases[i].kept));
    }
    EXPECT_EQ(saved.teams[1], new_team) << "a member of a new project keeps what the page sent";

    // A successful save emits a config event whose body equals the merged configuration, not the
    // one the page sent.
    auto event = core.app().wait_event("config");
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, config_to_json(saved));
    EXPECT_TRUE(std::filesystem::exists(core.data_dir() / "config.json"));
}

TEST_F(CoreCommands, AConfigurationTheReaderRefusesLeavesEverythingAsItWas)
{
    core.start();
    auto before = *core.state()->config.lock();
    // "Claude" is refused because only the lowercase spellings are accepted, as the expected error
    // text shows.
    auto answer = core.invoke("save_config", { { "config", { { "teams", { { { "id", "t" }, { "agents", { { { "provider", "Claude" } } } } } } } } } });
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "invalid args `config` for command `save_config`: unknown variant `Claude`, expected `claude` or `codex`");
    EXPECT_EQ(*core.state()->config.lock(), before);
    // No config.json existed before, and the refused save must not create one.
    EXPECT_FALSE(std::filesystem::exists(core.data_dir() / "config.json"));
}

TEST_F(CoreCommands, ResetSessionStartsTheMemberAfreshAndLogsIt)
{
    core.write(core.data_dir() / "config.json",
        R"({"teams":[{"id":"t","cwd":")" + core.home().string() + R"(","agents":[{"id":"a","name":"Dev","session_id":"s1","session_account":"x"}]}]})");
    core.write(core.home() / ".velmora" / "memory" / "Dev.md", "old conversation");
    core.start();

    // Resetting a member the team does not have still answers ok, and it also writes a log line.
    for (auto const& [team, agent] : { std::pair { "t", "a" }, std::pair { "t", "nobody" } }) {
        SCOPED_TRACE(agent);
        auto answer = core.invoke("reset_session", { { "team", team }, { "agent", agent } });
        ASSERT_TRUE(answer.ok) << answer.error;
    }
    auto member = core.state()->config.lock()->teams[0].agents[0];
    EXPECT_EQ(member.session_id, "");
    EXPECT_EQ(member.session_account, "");
    // A reset clears session and account and sets fresh_since to a value above 0.
    EXPECT_GT(member.fresh_since, 0u);
    EXPECT_FALSE(std::filesystem::exists(core.home() / ".velmora" / "memory" / "Dev.md"));

    auto log = read_file(core.data_dir() / "logs" / "t.jsonl");
    ASSERT_TRUE(log.ok()) << log.error().message;
    // One line per reset call, two in all.
    EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 2) << "an unknown member is logged too";
    EXPECT_NE(log->find("เริ่มบทสนทนาใหม่ (ไม่นำประวัติเดิมไปด้วย)"), std::string::npos);
}

TEST_F(CoreCommands, ClaudeServersAreOfferedWithoutStoringThem)
{
    core.start();
    struct Case {
        char const* name;
        // Besides the missing file, invalid JSON and an mcpServers that is not an object each
        // answer an empty array without error. Entries keep their file order. Non-string values
        // become "": the number in args is dropped, env A becomes "", and url 3 becomes "". An
        // entry that is not an object yields empty fields.
        std::optional<std::string> file; // none: no file at all
        Json expected;                   // servers without their fresh ids
    };
    Case const cases[] = {
        { "no file", std::nullopt, Json::array() },
        { "not JSON", "{", Json::array() },
        { "no servers object", R"({"mcpServers": []})", Json::array() },
        { "entries in file order",
            R"({"mcpServers": {"zeta": {"command": "npx", "args": ["a", 1, "b"], "env": {"Z": "1", "A": 2}, "url": 3},
                               "alpha": "not an object"}})",
            { { { "name", "zeta" }, { "command", "npx" }, { "args", { "a", "b" } }, { "env", { { "A", "" }, { "Z", "1" } } },
                  { "url", "" } },
                { { "name", "alpha" }, { "command", "" }, { "args", Json::array() }, { "env", Json::object() }, { "url", "" } } } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        // Removing the file before each case keeps one case's file from leaking into the next.
        std::filesystem::remove(core.home() / ".claude.json");
        if (row.file)
            core.write(core.home() / ".claude.json", *row.file);
        auto answer = core.invoke("import_claude_mcp");
        ASSERT_TRUE(answer.ok) << answer.error;
        Json servers = answer.value;
        for (auto& server : servers) {
            // Each answered server gets a fresh id in the UUID version 4 text form; it is checked,
            // then erased so the rest can be compared exactly.
            EXPECT_TRUE(std::regex_match(server["id"].get<std::string>(),
                std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
            server.erase("id");
        }
        EXPECT_EQ(servers, row.expected);
    }
    // Importing only answers the servers; the configuration's list stays empty.
    EXPECT_TRUE(core.state()->config.lock()->mcp_servers.empty());
}

TEST_F(CoreCommands, AProjectFolderIsResolvedThroughLinksOrNotAtAll)
{
    auto real = core.home() / "real";
    auto gone = core.home() / "gone";
    std::filesystem::create_directories(real / "sub");
    std::filesystem::create_directories(gone);
    std::filesystem::create_directory_symlink(real, core.home() / "link");
    Json teams = Json::array();
    // real/sub/.. and the link both lead to real. An empty cwd, and a folder deleted after start,
    // lead to no folder.
    for (auto const& [id, cwd] : std::vector<std::pair<std::string, std::string>> {
             { "plain", (real / "sub" / "..").string() },
             { "link", (core.home() / "link").string() },
             { "empty", "" },
             { "gone", gone.string() },
         })
        teams.push_back({ { "id", id }, { "cwd", cwd } });
    core.write(core.data_dir() / "config.json", Json { { "teams", teams } }.dump());
    core.start();
    std::filesystem::remove_all(gone); // start-up wrote its project file there

    struct Case {
        char const* team;
        std::optional<std::filesystem::path> folder;
    };
    Case const cases[] = {
        { "plain", real },
        { "link", real },
        { "empty", std::nullopt },
        { "gone", std::nullopt },
        { "unknown", std::nullopt },
        { "PLAIN", std::nullopt },
    };
    // The resolved folder is expected in canonical form, with links and ".." resolved, so it is
    // compared with real's canonical path.
    auto canonical_real = std::filesystem::canonical(real);
    for (auto const& row : cases) {
        SCOPED_TRACE(row.team);
        auto folder = resolve_project_dir(*core.state(), row.team);
        ASSERT_EQ(folder.has_value(), row.folder.has_value());
        if (folder) {
            EXPECT_EQ(*folder, canonical_real);
        }
    }
}

} // namespace
} // namespace velmora
