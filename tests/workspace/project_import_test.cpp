/*
 * These tests cover import_project, which turns a folder holding .velmora/project.json into a new
 * team, and export_history, which writes a team's log into .velmora/history.jsonl. The fixture
 * config has one MCP server "github" with a secret and one team "taken01" rooted at base/existing;
 * these are used to test name and id collisions. The checks cover how the team and servers are
 * rebuilt, what requested permissions are withheld and then reported in one info notice, how
 * history becomes the team log, defaults for ill-typed fields, refusals that change nothing, and
 * an export/import round trip between two harnesses.
 */
#include "base/fs.h"
#include "config/views.h"
#include "runner/event_log.h"
#include "runner_harness.h"
#include "workspace/history_export.h"
#include "workspace/imported_history.h"
#include "workspace/project_import.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RunnerHarness;

class ProjectImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An existing server named "github". The import must keep its command and secret rather
        // than take the file's version.
        McpServer github;
        github.id = "m-gh";
        github.name = "github";
        github.command = "gh-mcp";
        github.env = { { "TOKEN", "secret" } };
        // An existing team. Its id "taken01" forces a fresh id on import, and its folder is reused
        // by the export test and the "open already" case.
        Team existing;
        existing.id = "taken01";
        existing.cwd = (base() / "existing").string();
        fs::create_directories(existing.cwd);
        // Both lists are replaced while the config lock is held.
        auto config = state().config.lock();
        config->mcp_servers = { github };
        config->teams = { existing };
    }

    AppState& state() { return *m_harness.state(); }
    // The data dir is canonicalised so expected paths compare equal to the resolved paths that
    // import stores.
    fs::path base() const { return fs::canonical(m_harness.data_dir()); }
    fs::path repo() const { return base() / "work" / "repo"; }

    static void write(fs::path const& path, std::string_view text)
    {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(write_file_atomic(path, text, 0644).ok());
    }
    static std::string contents(fs::path const& path) { return read_file(path).value(); }
    fs::path log_file(std::string const& team) { return state().logs_dir / (team + ".jsonl"); }
    // Counts the app events sent so far with the given name.
    size_t events_named(std::string const& name)
    {
        size_t count = 0;
        for (auto const& message : m_harness.app().events())
            count += message["event"] == name;
        return count;
    }

    // Imports `file` as the project file of a folder of its own; the answer, null when refused.
    Json import_file(std::string const& file)
    {
        // Each call gets its own folder through m_files, so repeated imports never collide with an
        // earlier one as "open already".
        auto folder = base() / ("file" + std::to_string(m_files++)) / "repo";
        write(folder / ".velmora" / "project.json", file);
        auto answer = import_project(state(), folder.string());
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        // A refused import records a test failure and returns a null Json.
        return answer.ok() ? *answer : Json();
    }

    RunnerHarness m_harness;
    int m_files { 0 };
};

TEST_F(ProjectImport, RebuildsTheProjectItsServersAndItsHistory)
{
    // The file mixes valid fields with wrong types: brief is a number, the tool list and the args
    // list contain numbers, "mcp" is a string, a database is a bare string, and a duplicate server
    // named "search" appears.
    write(repo() / ".velmora" / "project.json", R"json({
      "velmora": 1, "id": "abc12345", "boss": "Lead", "cc_mode": "", "max_hops": 0, "rules": "กฎ",
      "brief": 5, "run_cmd": "npm start", "preview_url": "http://localhost:3000",
      "agents": [
        {"id": "lead", "name": "Lead", "role": "boss", "provider": "codex", "model": "gpt-5", "effort": "high",
         "permission": "read-only", "color": "", "allowed_tools": ["Bash", 3], "mcp": ["github", "search", "nowhere"]},
        {"name": "Dev", "provider": "Codex", "color": "#123456", "mcp": "search"}
      ],
      "mcp_servers": [
        {"name": "github", "command": "other", "env_keys": ["OTHER"]},
        {"name": "search", "command": "npx", "args": ["-y", 7], "env_keys": ["REGION", "API_KEY"], "url": "u"},
        {"name": "search", "command": "second"}
      ],
      "databases": [{"id": "d1", "name": "main", "kind": "sqlite", "path": "app.db", "ai": "read"}, "junk",
        {"id": "d2", "port": "5432"}]
    })json");
    // Three lines: a valid object, a line that is not JSON ending in CRLF, and a last line with no
    // trailing line feed.
    std::string const history = "{\"id\":1,\"team\":\"abc12345\",\"kind\":\"text\"}\nnot json\r\n{\"id\":2}";
    write(repo() / ".velmora" / "history.jsonl", history);

    // The path contains a "." segment, yet the stored cwd is the normalised repo path.
    auto answer = import_project(state(), (base() / "work" / "." / "repo").string());
    ASSERT_TRUE(answer.ok()) << answer.error().message;

    auto config = state().config.copy();
    ASSERT_EQ(config.teams.size(), 2u);
    ASSERT_EQ(config.mcp_servers.size(), 2u);
    auto const& search = config.mcp_servers[1];
    // The new server gets a 36-character id. Argument 7 becomes "", env keys arrive with empty
    // values, the first "search" wins, and "github" is not replaced.
    EXPECT_EQ(search.id.size(), 36u);
    McpServer expected_search { search.id, "search", "npx", { "-y", "" }, { { "API_KEY", "" }, { "REGION", "" } }, "u" };
    EXPECT_EQ(search, expected_search);
    EXPECT_EQ(config.mcp_servers[0].command, "gh-mcp") << "a server of that name exists already";

    auto const& team = config.teams[1];
    ASSERT_EQ(team.agents.size(), 2u);
    Agent lead = agent_default();
    lead.id = "lead";
    lead.name = "Lead";
    lead.role = "boss";
    lead.provider = Provider::Codex;
    lead.model = "gpt-5";
    // The lead keeps id, name, role, provider, model and effort. Its empty color falls back to the
    // default.
    lead.effort = "high";
    // Anyone may have written the file: what it asks for is left for the owner to grant.
    Agent dev = agent_default();
    // Dev had no id, so it gets a generated 8-character one, and its explicit color is kept.
    dev.id = team.agents[1].id;
    dev.name = "Dev";
    dev.color = "#123456";
    EXPECT_EQ(dev.id.size(), 8u);
    // Only d1 survives among the databases, and its requested "ai" read is reset to "off".
    DbConn db { "d1", "main", "sqlite", "app.db", "", 0, "", "", false, "off" };
    Team expected;
    expected.id = "abc12345";
    expected.name = "repo";
    expected.cwd = repo().string();
    // boss "Lead" is resolved from a member name to that member's id. brief and the empty cc_mode
    // take their defaults.
    expected.boss_id = "lead";
    expected.max_hops = 0;
    expected.rules = "กฎ";
    expected.run_cmd = "npm start";
    expected.preview_url = "http://localhost:3000";
    expected.dbs = { db };
    expected.agents = { lead, dev };
    EXPECT_EQ(team, expected);
    EXPECT_EQ(answer->dump(), team_to_json(expected).dump());

    // It keeps its id, so it becomes the log byte for byte; only the missing last line feed is
    // added, so the next event starts a line of its own.
    EXPECT_EQ(contents(log_file("abc12345")).substr(0, history.size() + 1), history + "\n");
    // There is one notice with no agent and empty data. It lists the secret keys to fill in and
    // the grants withheld; the unknown server "nowhere" is not named.
    auto infos = m_harness.log("abc12345", "info");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]["text"],
        "นำเข้าโปรเจกต์แล้ว — ต้องใส่ค่าลับของ MCP เอง: search (REGION, API_KEY)\n"
        "ยังไม่ได้ให้สิทธิ์ที่ .velmora/project.json ขอไว้ เพราะใครก็แก้ไฟล์นี้ได้ ถ้าไว้ใจ ให้เองได้: "
        "Lead — permission read-only, อนุญาตล่วงหน้า Bash, MCP github, search (⚙ ตั้งค่าโปรเจกต์); "
        "ฐานข้อมูล main — ai read (▤ ข้อมูล)");
    EXPECT_EQ(infos[0]["agent"], "");
    EXPECT_EQ(infos[0]["data"], Json::object());

    // Events reach the page from the emitting queue, not within the call itself.
    ASSERT_TRUE(m_harness.app().wait_event("config"));
    EXPECT_EQ(events_named("config"), 1u);
    // The config file is saved and holds the new team.
    EXPECT_NE(contents(state().config_path).find("abc12345"), std::string::npos);
    auto rewritten = Json::parse(contents(repo() / ".velmora" / "project.json"));
    EXPECT_EQ(rewritten["brief"], "") << "the file is rewritten from the imported project";

    // Importing the same folder again is refused and leaves the config as it was.
    auto again = import_project(state(), repo().string());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "โฟลเดอร์นี้เปิดเป็นโปรเจกต์อยู่แล้ว");
    EXPECT_EQ(state().config.copy(), config);
}

TEST_F(ProjectImport, ATakenIdGivesAFreshIdAndRetagsEveryHistoryLine)
{
    // "taken01" is already used, so the import must pick a fresh id and write the history under
    // it.
    write(repo() / ".velmora" / "project.json", R"({"id": "taken01", "name": "Shop"})");
    write(repo() / ".velmora" / "history.jsonl",
        "{\"id\":1,\"team\":\"taken01\",\"kind\":\"text\",\"text\":\"สวัสดี\\u0001\"}\r\n"
        "\n"
        "{\"kind\":\"info\"}\n"
        "null\n"
        "42\n"
        "\"text\"\n"
        "[1,2]\n"
        "{broken\n"
        "{\"id\":2,\"team\":\"x\",\"z\":[]}");

    auto answer = import_project(state(), repo().string());
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    auto id = (*answer)["id"].get<std::string>();
    // The fresh id has 8 characters.
    EXPECT_EQ(id.size(), 8u);
    EXPECT_NE(id, "taken01");
    EXPECT_EQ((*answer)["name"], "Shop");
    EXPECT_EQ(contents(log_file(id)),
        "{\"id\":1,\"team\":\"" + id + "\",\"kind\":\"text\",\"text\":\"สวัสดี\\u0001\"}\n"
        "{\"kind\":\"info\",\"team\":\"" + id + "\"}\n"
        "{\"team\":\"" + id + "\"}\n"
        "{\"id\":2,\"team\":\"" + id + "\",\"z\":[]}\n");
    // No log is written under the old id.
    EXPECT_FALSE(fs::exists(log_file("taken01")));
}

TEST_F(ProjectImport, FieldsOfTheWrongKindTakeTheirDefaults)
{
    struct Case {
        char const* file;
        char const* key;
        Json value;
    };
    // The name defaults to the folder name "repo", cc_mode to "passive" and max_hops to 12. -1,
    // 7.0 and "7" are rejected; 0 is kept; 4294967301, which is 2^32 + 5, yields 5. An agents
    // object gives an empty list, and an unknown boss gives an empty boss_id. A color of "red" or
    // null becomes "#7c8cff".
    Case const cases[] = {
        { "{}", "name", "repo" },
        { R"({"name": 3})", "name", "repo" },
        { "{}", "cc_mode", "passive" },
        { R"({"cc_mode": "wake"})", "cc_mode", "wake" },
        { "{}", "max_hops", 12 },
        { R"({"max_hops": -1})", "max_hops", 12 },
        { R"({"max_hops": 0})", "max_hops", 0 },
        { R"({"max_hops": 7.0})", "max_hops", 12 },
        { R"({"max_hops": "7"})", "max_hops", 12 },
        { R"({"max_hops": 4294967301})", "max_hops", 5 },
        { R"({"agents": {"name": "x"}})", "agents", Json::array() },
        { R"({"boss": "Nobody", "agents": [{"id": "a", "name": "A"}]})", "boss_id", "" },
        { R"({"agents": [{"id": "a", "name": "A", "provider": "claude", "color": "red"}]})", "agents",
            Json::parse(R"([{"id":"a","name":"A","role":"","provider":"claude","model":"","effort":"","cwd":"",
              "permission":"","color":"#7c8cff","mcp":[],"session_id":"","session_account":"","allowed_tools":[],
              "fresh_since":0,"isolated":false}])") },
        { R"({"agents": [{"id": "a", "name": "A", "provider": "claude", "color": null}]})", "agents",
            Json::parse(R"([{"id":"a","name":"A","role":"","provider":"claude","model":"","effort":"","cwd":"",
              "permission":"","color":"#7c8cff","mcp":[],"session_id":"","session_account":"","allowed_tools":[],
              "fresh_since":0,"isolated":false}])") },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(import_file(row.file)[row.key], row.value);
    }
}

TEST_F(ProjectImport, TellsTheOwnerWhatIsLeftToGrantAndNothingElse)
{
    // Common prefix of the notice about requested grants that were left for the owner.
    std::string const head = "นำเข้าโปรเจกต์แล้ว — ยังไม่ได้ให้สิทธิ์ที่ .velmora/project.json ขอไว้ เพราะใครก็แก้ไฟล์นี้ได้ ถ้าไว้ใจ ให้เองได้: ";
    struct Case {
        char const* file;
        std::vector<std::string> notices;
    };
    // The first row requests nothing grantable (empty permission, empty tool name, unknown server,
    // ai "off"), so no notice is logged at all. The second row joins members with "; ". The third
    // row reports a database.
    Case const cases[] = {
        { R"({"agents": [{"name": "A", "permission": "", "allowed_tools": [""], "mcp": ["unknown"]}],
              "databases": [{"id": "d", "name": "db", "ai": "off"}]})",
            {} },
        { R"({"agents": [{"name": "A", "permission": "bypassPermissions"}, {"name": "B", "mcp": ["github"]}]})",
            { head + "A — permission bypassPermissions (⚙ ตั้งค่าโปรเจกต์); B — MCP github (⚙ ตั้งค่าโปรเจกต์)" } },
        { R"({"databases": [{"id": "d", "name": "orders", "kind": "postgres", "ai": "ask"}]})",
            { head + "ฐานข้อมูล orders — ai ask (▤ ข้อมูล)" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.file);
        auto answer = import_file(row.file);
        ASSERT_TRUE(answer.is_object());
        std::vector<std::string> notices;
        for (auto const& entry : m_harness.log(answer["id"].get<std::string>(), "info"))
            notices.push_back(entry["text"]);
        EXPECT_EQ(notices, row.notices);
        // Whatever a file asked for, no imported member holds a permission, tool or MCP server,
        // and no database has ai "read".
        for (auto const& member : answer["agents"]) {
            EXPECT_EQ(member["permission"], "");
            EXPECT_EQ(member["allowed_tools"], Json::array());
            EXPECT_EQ(member["mcp"], Json::array());
        }
        for (auto const& connection : answer["dbs"])
            EXPECT_NE(connection["ai"], "read");
    }
}

TEST_F(ProjectImport, RefusedImportsChangeNothing)
{
    // A real project.json and history outside the folders, used as link targets. Its project.json
    // must stay unchanged.
    auto elsewhere = base() / "elsewhere";
    write(elsewhere / "project.json", R"({"name": "x"})");
    write(elsewhere / "history.jsonl", "{}\n");
    auto unsafe = [](char const* name) {
        return std::string("ชื่อ \"") + name + "\" ใช้เป็นชื่อไฟล์หรือโฟลเดอร์ไม่ได้ (ต้องไม่ว่าง ไม่มี / และไม่ขึ้นต้นด้วย .)";
    };
    std::string const no_data = "โฟลเดอร์นี้ยังไม่มีข้อมูล Velmora (.velmora/project.json) — สร้างเป็นโปรเจกต์ใหม่แทนได้";
    std::string const link = "เป็นลิงก์ที่ชี้ไปที่อื่น จึงไม่เปิดตาม (ไฟล์ในโฟลเดอร์ .velmora ต้องเป็นไฟล์จริง)";
    // Builds a prepare step that writes the given text as the folder's project.json.
    auto project_file = [](std::string text) {
        return [text](fs::path const& folder) { write(folder / ".velmora" / "project.json", text); };
    };
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> prepare;
        std::string failure;
    };
    // Each row prepares a folder so that import must refuse it with the given message. A
    // project.json that is a folder or not UTF-8 reads as "no data". JSON errors carry their
    // position. The size cap is met by an 8 MiB rules string plus its wrapper.
    Case const cases[] = {
        { "no folder", [](fs::path const&) {}, "ไม่พบโฟลเดอร์" },
        { "no project file", [](fs::path const& folder) { fs::create_directories(folder); }, no_data },
        { "project file is a folder", [](fs::path const& folder) { fs::create_directories(folder / ".velmora" / "project.json"); }, no_data },
        { "not UTF-8", project_file("{\"name\": \"\xff\"}"), no_data },
        { "not JSON", project_file("{\"id\": }"), "อ่าน project.json ไม่ได้: expected value at line 1 column 8" },
        { "not an object", project_file("[1]"), "อ่าน project.json ไม่ได้: ต้องเป็น JSON object" },
        { "too large", project_file("{\"rules\": \"" + std::string(8u << 20, 'x') + "\"}"), "อ่าน project.json ไม่ได้: ไฟล์ใหญ่เกิน 8 MB" },
        { "project file is a link",
            [&](fs::path const& folder) {
                fs::create_directories(folder / ".velmora");
                fs::create_symlink(elsewhere / "project.json", folder / ".velmora" / "project.json");
            },
            "อ่าน project.json ไม่ได้: " + link },
        { ".velmora is a link",
            [&](fs::path const& folder) {
                fs::create_directories(folder);
                fs::create_symlink(elsewhere, folder / ".velmora");
            },
            "อ่าน project.json ไม่ได้: " + link },
        { "history is a link",
            [&](fs::path const& folder) {
                write(folder / ".velmora" / "project.json", "{}");
                fs::create_symlink(elsewhere / "history.jsonl", folder / ".velmora" / "history.jsonl");
            },
            "อ่าน .velmora/history.jsonl ไม่ได้: " + link },
        { "history is a pipe",
            [&](fs::path const& folder) {
                write(folder / ".velmora" / "project.json", "{}");
                ASSERT_EQ(::mkfifo((folder / ".velmora" / "history.jsonl").c_str(), 0600), 0);
            },
            "อ่าน .velmora/history.jsonl ไม่ได้: ไม่ใช่ไฟล์ธรรมดา" },
        { "unsafe project id", project_file(R"({"id": "../../evil"})"), "รหัสทีม: " + unsafe("../../evil") },
        { "unsafe member id", project_file(R"({"agents": [{"id": "a/b", "name": "A"}]})"), "รหัสสมาชิก: " + unsafe("a/b") },
        { "member without a name", project_file(R"({"name": "P", "agents": [{"id": "a"}]})"),
            "สมาชิกในทีม \"P\" ต้องมีชื่อ (ชื่อใช้ตั้งชื่อ branch โฟลเดอร์งาน และไฟล์บันทึกของสมาชิก)" },
        { "folder open already", [&](fs::path const& folder) {
             fs::create_directories(folder.parent_path());
             fs::create_symlink(base() / "existing", folder);
             write(folder / ".velmora" / "project.json", "{}");
         },
            "โฟลเดอร์นี้เปิดเป็นโปรเจกต์อยู่แล้ว" },
    };
    auto const before = state().config.copy();
    int row_number = 0;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto folder = base() / ("row" + std::to_string(row_number++)) / "repo";
        row.prepare(folder);
        auto answer = import_project(state(), folder.string());
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, row.failure);
        // Each refusal leaves the config exactly as it was.
        EXPECT_EQ(state().config.copy(), before);
    }
    // Across all refusals no config event is sent, no log folder or config.json is created, and
    // the link target is not rewritten.
    EXPECT_EQ(events_named("config"), 0u);
    EXPECT_FALSE(fs::exists(state().logs_dir));
    EXPECT_FALSE(fs::exists(base() / "config.json"));
    EXPECT_EQ(contents(elsewhere / "project.json"), R"({"name": "x"})");
}

TEST_F(ProjectImport, ExportedHistoryTravelsWithTheFolder)
{
    auto project = base() / "existing";
    // Without a project folder, or before the team has a log, export fails with its own message.
    EXPECT_EQ(export_history(state(), std::nullopt, "nobody").error().message, "ไม่พบโฟลเดอร์โปรเจกต์");
    EXPECT_EQ(export_history(state(), project, "taken01").error().message, "ยังไม่มีประวัติ");

    log_team_event(state(), "taken01", "", "info", "แรก");
    log_team_event(state(), "taken01", "dev", "text", "สอง");
    // An earlier export replaced by a link to a file of this machine is replaced, not followed.
    auto victim = base() / "victim.txt";
    write(victim, "keep");
    fs::create_directories(project / ".velmora");
    fs::create_symlink(victim, project / ".velmora" / "history.jsonl");

    auto exported = export_history(state(), project, "taken01");
    ASSERT_TRUE(exported.ok()) << exported.error().message;
    auto destination = project / ".velmora" / "history.jsonl";
    EXPECT_EQ(*exported, destination.string());
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(contents(destination), contents(log_file("taken01")));
    EXPECT_EQ(contents(victim), "keep");
    // The first entry left in .velmora is history.jsonl.
    EXPECT_EQ(fs::directory_iterator(project / ".velmora")->path().filename(), "history.jsonl") << "no temporary file is left";

    // Another machine imports the folder: the history becomes the log of the same project id.
    write(project / ".velmora" / "project.json", R"({"id": "taken01"})");
    // A second harness has no team "taken01", so its import keeps the id and its log becomes the
    // exported history.
    RunnerHarness other;
    auto imported = import_project(*other.state(), project.string());
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    EXPECT_EQ((*imported)["id"], "taken01");
    EXPECT_EQ(contents(other.state()->logs_dir / "taken01.jsonl"), contents(destination));

    // `.velmora` as a link to a folder elsewhere is never written through.
    auto linked = base() / "linked";
    fs::create_directories(base() / "target");
    fs::create_directories(linked);
    fs::create_symlink(base() / "target", linked / ".velmora");
    // The export is refused, and the linked target folder stays empty.
    EXPECT_EQ(export_history(state(), linked, "taken01").error().message, 
        "เขียน .velmora/history.jsonl ไม่ได้: .velmora เป็นลิงก์ที่ชี้ไปที่อื่น จึงไม่เขียนตาม");
    EXPECT_TRUE(fs::is_empty(base() / "target"));
}

} // namespace
} // namespace velmora
