/*
 * Tests how a member's turn is prepared before the tool starts. That covers building the stdin
 * prompt from the inbox batch, the data recorded on the prompt log entry, a handoff file carried
 * into fresh conversations, the task list restored on resume, the team system text for isolated
 * members and their boss, merging the base branch into a member's git worktree, committing after a
 * Done turn, and choosing or creating the work folder. Each test runs a tool script that by
 * default only reports a finished result. It then inspects the logged prompt entry, the stdin the
 * script recorded, or files left behind. IsolatedProject sets up a git project and three members
 * and must be built before the turn runs.
 */
#include "turn_fixture.h"

#include "runner/event_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace velmora::testing {
namespace {

using Kind = TurnOutcome::Kind;

// A tool that reports a finished turn and nothing else.
std::string const finished = R"(echo '{"type":"result","is_error":false,"result":"ok"}')";

// Returns the first prompt entry. If there is none it records a failure and returns an empty
// object, so the caller's checks fail without stopping the test.
Json prompt_entry(TurnFixture& fixture)
{
    for (auto const& entry : fixture.log()) {
        if (entry["kind"] == "prompt")
            return entry;
    }
    ADD_FAILURE() << "no prompt entry";
    return Json::object();
}

void use_tool(TurnFixture& fixture, std::string const& body = finished)
{
    // Each call writes a new script under the same name and points the Claude path at it, so a
    // later call replaces the tool for later turns.
    fixture.state().config.lock()->settings.claude_path = fixture.fake_tool("tool", body).string();
}

// Builds a message from any sender. It always sets wake; resumed marks it as left over from an
// interrupted turn.
Inbox message(std::string from, std::string text, bool resumed = false)
{
    Inbox inbox;
    inbox.from = std::move(from);
    inbox.text = std::move(text);
    inbox.resumed = resumed;
    inbox.wake = true;
    return inbox;
}

struct BatchCase {
    std::string name;
    std::vector<Inbox> batch;
    std::string prompt;
    // The expected data["from"]: the senders in batch order, with the owner shown as "you".
    Json from;
};

TEST(MemberTurn, BuildsThePromptFromTheBatch)
{
    Inbox attached = from_owner("look");
    attached.attachments = { ".velmora/attachments/a.png", "/abs/b.txt" };
    // A single owner message has no header. Once there are two, each one gets the owner header.
    // System notices and member messages get their own headers, and a CC sender is used as its
    // header unchanged. Two resumed messages still add the interrupt note only once, at the top. A
    // relative attachment path is shown under the work folder, while an absolute one stays as is.
    std::vector<BatchCase> cases = {
        { "one owner message goes without a header", { from_owner("hello") }, "hello", { "you" } },
        { "two owner messages both get one", { from_owner("a"), from_owner("b") }, "[จากเจ้าของ]\na\n\n[จากเจ้าของ]\nb",
            { "you", "you" } },
        { "notices, members and copies",
            { message("system", "note"), message("Ann", "hi"), message("CC: Ann → Lead", "fyi") },
            "[ระบบ Velmora]\nnote\n\n[จาก Ann]\nhi\n\n[CC: Ann → Lead]\nfyi", { "system", "Ann", "CC: Ann → Lead" } },
        { "an interrupted batch starts with the note, once",
            { message("Ann", "one", true), from_owner("two"), message("Ann", "three", true) },
            "[ระบบ Velmora]\nรอบทำงานก่อนหน้าถูกขัดจังหวะ (แอปปิดหรือโควต้าหมดกลางคัน) ตรวจดูว่าทำอะไรไปแล้วบ้างในโฟลเดอร์งาน (git status / ไฟล์ที่มี) แล้วทำต่อจากจุดนั้น อย่าเริ่มใหม่ทั้งหมด\n\n"
            "[จาก Ann]\none\n\n[จากเจ้าของ]\ntwo\n\n[จาก Ann]\nthree",
            { "Ann", "you", "Ann" } },
        { "attachments are listed below the owner's text", { attached },
            "look\n\n[ไฟล์แนบจากเจ้าของ — เปิดดูด้วยเครื่องมืออ่านไฟล์/ดูรูปก่อนตอบ]\n- {work}/.velmora/attachments/a.png\n- /abs/b.txt",
            { "you" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TurnFixture fixture;
        use_tool(fixture);
        ASSERT_EQ(fixture.run(c.batch).kind, Kind::Done);
        auto entry = prompt_entry(fixture);
        auto expected = c.prompt;
        // 6 is the length of "{work}", the placeholder for the project folder in the expected
        // text.
        if (auto at = expected.find("{work}"); at != std::string::npos)
            expected.replace(at, 6, fixture.project_dir().string());
        EXPECT_EQ(entry["text"], expected);
        // For Claude the tool's stdin is exactly the logged prompt text.
        EXPECT_EQ(fixture.recorded("tool.stdin"), expected);
        auto const& data = entry["data"];
        Json keys = Json::array();
        for (auto const& [key, value] : data.items())
            keys.push_back(key);
        // The key order is compared exactly, so adding or reordering a key in the prompt data
        // breaks this check.
        EXPECT_EQ(keys, Json::parse(R"(["system","provider","model","effort","account","resume","handoff","from","cwd"])"));
        EXPECT_EQ(data["from"], c.from);
        EXPECT_EQ(data["cwd"], fixture.project_dir().string());
        EXPECT_EQ(data["provider"], "claude");
        // handoff is 0 because no memory file exists.
        EXPECT_EQ(data["handoff"], 0);
    }
}

TEST(MemberTurn, CarriesContextIntoAFreshConversationOnly)
{
    {
        SCOPED_TRACE("a fresh conversation with only a handoff file starts with the file");
        TurnFixture fixture;
        use_tool(fixture);
        // The handoff file is named after the member's name "Dev", not its id "m1".
        std::filesystem::create_directories(fixture.project_dir() / ".velmora" / "memory");
        std::ofstream(fixture.project_dir() / ".velmora" / "memory" / "Dev.md") << "งานก่อนหน้า: ok";
        fixture.run({ from_owner("next") });
        auto entry = prompt_entry(fixture);
        EXPECT_EQ(entry["text"], "งานก่อนหน้า: ok\n\nnext");
        // Worked: the Thai word has 11 code points of 3 UTF-8 bytes each, plus ": ok" gives 15
        // characters. Counted in bytes it would be 37.
        EXPECT_EQ(entry["data"]["handoff"], 15) << "characters, not bytes";
    }
    {
        SCOPED_TRACE("a resumed conversation gets its last plan back and no context");
        TurnFixture fixture;
        use_tool(fixture);
        log_team_event(fixture.state(), "t1", "m1", "todo", "", Json::parse(R"({"items":[{"text":"old","status":"pending"}]})"));
        log_team_event(fixture.state(), "t1", "m2", "todo", "", Json::parse(R"({"items":[{"text":"not mine","status":"pending"}]})"));
        log_team_event(fixture.state(), "t1", "m1", "text", "earlier answer");
        log_team_event(fixture.state(), "t1", "m1", "todo", "", Json::parse(R"({"items":[{"text":"plan","status":"in_progress"}]})"));
        fixture.run({ from_owner("go on") }, /*resume=*/true);
        auto entry = prompt_entry(fixture);
        EXPECT_EQ(entry["text"], "go on");
        EXPECT_EQ(entry["data"]["resume"], true);
        EXPECT_EQ(Json(fixture.member_run().tasks), Json::parse(R"([{"text":"plan","status":"in_progress"}])"));

        SCOPED_TRACE("and a fresh one empties the task list");
        // Same fixture and the same live record, but with no resume, so the restored list is
        // cleared.
        fixture.run({ from_owner("anew") });
        EXPECT_TRUE(fixture.member_run().tasks.empty());
    }
}

void git(std::filesystem::path const& folder, std::string const& args)
{
    // The identity options let commits work without any global git configuration; all output is
    // discarded.
    auto command = "git -C '" + folder.string() + "' -c user.name=t -c user.email=t@t " + args + " >/dev/null 2>&1";
    // A failing command fails the test, but the ASSERT only returns from this helper, so the
    // caller keeps going.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void write(std::filesystem::path const& path, std::string const& text)
{
    // Creates missing parent folders first, so a file can be written into a folder that does not
    // yet exist.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A project with a git history, a boss "Lead" and two isolated members "Dev" (the one whose turn
// runs) and "Ann", whose worktrees live in the data directory.
struct IsolatedProject {
    explicit IsolatedProject(TurnFixture& fixture)
    {
        // The base commit puts shared.txt on main, so a worktree has a file to check and to
        // conflict on.
        auto project = fixture.project_dir();
        git(project, "init -q -b main");
        write(project / "shared.txt", "base\n");
        git(project, "add -A");
        git(project, "commit -q -m base");
        // Dev's worktree lives under the data directory, not under the project folder.
        worktree = fixture.state().data_dir / "worktrees" / "t1" / "Dev";
        auto& team = fixture.team();
        team.name = "Shop";
        // The surrounding spaces are expected to be trimmed in the system text ("Sell things.").
        team.brief = "  Sell things.  ";
        team.rules = "Be kind.\nTest first.";
        team.dbs = { DbConn { "d1", "main", "sqlite", "/x.db", "", 0, "", "", false, "off" },
            DbConn { "d2", "logs", "sqlite", "/y.db", "", 0, "", "", false, "read" } };
        Agent& dev = team.agents.front();
        dev.isolated = true;
        dev.cwd = worktree.string();
        Agent lead;
        lead.id = "m0";
        lead.name = "Lead";
        // Lead's role has two lines. Other members see only the first line, while Lead sees both
        // in its own system text.
        lead.role = "leads\nsecond line";
        Agent ann;
        ann.id = "m2";
        ann.name = "Ann";
        ann.isolated = true;
        ann.cwd = (fixture.state().data_dir / "worktrees" / "t1" / "Ann").string();
        // Lead goes first, so the team order is Lead, Dev, Ann, and a plain run starts Lead's
        // turn.
        team.agents.insert(team.agents.begin(), lead);
        team.agents.push_back(ann);
        team.boss_id = "m0";
    }
    std::filesystem::path worktree;
};

TEST(MemberTurn, TellsEachMemberItsTeamAndWorktree)
{
    TurnFixture fixture;
    IsolatedProject project(fixture);
    use_tool(fixture);
    // Dev is the second member; the fixture runs the first one, so put Dev first for this turn.
    std::swap(fixture.team().agents[0], fixture.team().agents[1]);
    fixture.run({ from_owner("go") });
    // Dev's own role ("writes code") comes from the fixture's member. Ann has no role, so her line
    // ends after ": ". Dev is told its own branch velmora/Dev and only Ann's branch among the
    // others.
    std::string expected = "คุณคือ \"Dev\" สมาชิกทีม \"Shop\" ที่เจ้าของ (ผู้ใช้) สั่งงานผ่านแอป Velmora\nหน้าที่ของคุณ:\nwrites code\n\nผู้ประสานงาน (boss) ของทีม: Lead\nสมาชิกในทีม:\n- Lead: leads\n- Ann: \n\nวิธีคุยกับเพื่อนร่วมทีม: ใช้เครื่องมือ MCP `crew` → `message_teammate` (ชื่อเต็มใน Claude: mcp__crew__message_teammate; to = ชื่อสมาชิก, \"boss\" หรือ \"all\") เท่านั้น ห้ามใช้เครื่องมือส่งข้อความ/สร้าง agent ตัวอื่น. ข้อความตอบกลับปกติของคุณจะถึงเจ้าของเท่านั้น ไม่ถึงเพื่อนร่วมทีม. ข้อความจากเพื่อนร่วมทีมจะมาในรูป [จาก ชื่อ]. ข้อความ [CC: ...] เป็นสำเนาให้รับทราบ ไม่ต้องตอบถ้าไม่จำเป็น. ส่งข้อความเมื่อจำเป็นเท่านั้น สั้นและชัด อย่าตอบขอบคุณกันไปมา. งานที่อยู่นอกหน้าที่ของคุณ ให้ส่งต่อให้คนที่รับผิดชอบ. เรื่องที่ต้องตัดสินใจหรือกระทบเจ้าของ ส่งให้ boss.\n\nการให้เจ้าของดูผลงาน: เจ้าของมีหน้าต่าง Preview ในแอป. อย่ารัน dev server ค้างไว้เอง (กระบวนการจะถูกปิดเมื่อจบรอบของคุณ) ให้เรียก `crew` → `set_preview` (command = คำสั่งรันโปรเจกต์ เช่น \"npm run dev\", url = ที่อยู่ที่จะเปิด เช่น \"http://localhost:3000\" หรือ path ของไฟล์ .html ในโปรเจกต์) แล้วเจ้าของจะกดรันและเปิดดูเอง.\n\nโฟลเดอร์ `.velmora/` ในโปรเจกต์เป็นข้อมูลของแอป Velmora (นิยามทีม, บันทึกงานของสมาชิก, ไฟล์แนบจากเจ้าของ) ไม่ต้องแก้ไขเอง และ commit รวมไปกับงานได้ตามปกติ.\n\nโจทย์ของโปรเจกต์ (จากเจ้าของ):\nSell things.\n\nฐานข้อมูลของโปรเจกต์: เจ้าของเปิดให้ใช้ผ่าน `crew` → `db_list` (ดูรายชื่อและโครงสร้าง) และ `db_query` (รันคำสั่ง). คำสั่งที่แก้ข้อมูลอาจต้องรอเจ้าของอนุมัติ.\n\nพื้นที่งานแยก (git worktree):\n- คุณทำงานในโฟลเดอร์ของตัวเอง (<WORKTREE>) บน branch `velmora/Dev` แก้ไฟล์ที่นี่เท่านั้น ไม่ต้อง commit หรือ push เอง: แอปจะ commit ให้เมื่อจบรอบ\n- งานของคุณจะเข้า `main` เมื่อ boss รวมให้ เมื่อพร้อมให้ตรวจ แจ้ง boss (และ reviewer ถ้ามี) พร้อมชื่อ branch\n- งานของสมาชิกอื่นอยู่บน branch แยก ยังไม่อยู่ใน `main` จนกว่าจะรวม: Ann → `velmora/Ann`. ดูได้ด้วย `git diff main...<branch>`\n\nกฎของทีม:\nBe kind.\nTest first.\n";
    // 10 is the length of "<WORKTREE>".
    expected.replace(expected.find("<WORKTREE>"), 10, project.worktree.string());
    EXPECT_EQ(prompt_entry(fixture)["data"]["system"], expected);
    // The worktree made during preparation is checked out from main, so the committed shared.txt
    // is in it.
    EXPECT_TRUE(std::filesystem::exists(project.worktree / "shared.txt")) << "the missing worktree was made";
}

TEST(MemberTurn, TheBossOfIsolatedMembersIsToldToMergeButHasNoOwnFolder)
{
    TurnFixture fixture;
    IsolatedProject project(fixture);
    use_tool(fixture);
    fixture.run({ from_owner("go") }); // Lead, the boss, is first
    // The boss gets no folder line of its own. It sees every isolated member's branch, including
    // Dev's, and the merge_work instruction.
    EXPECT_EQ(prompt_entry(fixture)["data"]["system"], "คุณคือ \"Lead\" สมาชิกทีม \"Shop\" ที่เจ้าของ (ผู้ใช้) สั่งงานผ่านแอป Velmora\nหน้าที่ของคุณ:\nleads\nsecond line\n\nผู้ประสานงาน (boss) ของทีม: Lead\nสมาชิกในทีม:\n- Dev: writes code\n- Ann: \n\nวิธีคุยกับเพื่อนร่วมทีม: ใช้เครื่องมือ MCP `crew` → `message_teammate` (ชื่อเต็มใน Claude: mcp__crew__message_teammate; to = ชื่อสมาชิก, \"boss\" หรือ \"all\") เท่านั้น ห้ามใช้เครื่องมือส่งข้อความ/สร้าง agent ตัวอื่น. ข้อความตอบกลับปกติของคุณจะถึงเจ้าของเท่านั้น ไม่ถึงเพื่อนร่วมทีม. ข้อความจากเพื่อนร่วมทีมจะมาในรูป [จาก ชื่อ]. ข้อความ [CC: ...] เป็นสำเนาให้รับทราบ ไม่ต้องตอบถ้าไม่จำเป็น. ส่งข้อความเมื่อจำเป็นเท่านั้น สั้นและชัด อย่าตอบขอบคุณกันไปมา. งานที่อยู่นอกหน้าที่ของคุณ ให้ส่งต่อให้คนที่รับผิดชอบ. เรื่องที่ต้องตัดสินใจหรือกระทบเจ้าของ ส่งให้ boss.\n\nการให้เจ้าของดูผลงาน: เจ้าของมีหน้าต่าง Preview ในแอป. อย่ารัน dev server ค้างไว้เอง (กระบวนการจะถูกปิดเมื่อจบรอบของคุณ) ให้เรียก `crew` → `set_preview` (command = คำสั่งรันโปรเจกต์ เช่น \"npm run dev\", url = ที่อยู่ที่จะเปิด เช่น \"http://localhost:3000\" หรือ path ของไฟล์ .html ในโปรเจกต์) แล้วเจ้าของจะกดรันและเปิดดูเอง.\n\nโฟลเดอร์ `.velmora/` ในโปรเจกต์เป็นข้อมูลของแอป Velmora (นิยามทีม, บันทึกงานของสมาชิก, ไฟล์แนบจากเจ้าของ) ไม่ต้องแก้ไขเอง และ commit รวมไปกับงานได้ตามปกติ.\n\nโจทย์ของโปรเจกต์ (จากเจ้าของ):\nSell things.\n\nฐานข้อมูลของโปรเจกต์: เจ้าของเปิดให้ใช้ผ่าน `crew` → `db_list` (ดูรายชื่อและโครงสร้าง) และ `db_query` (รันคำสั่ง). คำสั่งที่แก้ข้อมูลอาจต้องรอเจ้าของอนุมัติ.\n\nพื้นที่งานแยก (git worktree):\n- งานของสมาชิกอื่นอยู่บน branch แยก ยังไม่อยู่ใน `main` จนกว่าจะรวม: Dev → `velmora/Dev`, Ann → `velmora/Ann`. ดูได้ด้วย `git diff main...<branch>`\n- คุณเป็นคนรวมงาน: เมื่องานของสมาชิกผ่านการตรวจแล้ว ใช้ `crew` → `merge_work` (member = ชื่อ) เพื่อรวมเข้า `main`\n\nกฎของทีม:\nBe kind.\nTest first.\n");
}

struct MergeCase {
    std::string name;
    // Runs after a first turn has made the worktree; it receives the project folder and the
    // worktree path.
    std::function<void(std::filesystem::path const& project, std::filesystem::path const& worktree)> setup;
    std::string note; // the notice opening the prompt, if any
    std::string shared; // shared.txt in the worktree after the turn's preparation
};

TEST(MemberTurn, MergesTheBaseBranchIntoACleanWorktreeOnly)
{
    // A clean worktree takes main's newer commit. An untracked file counts as uncommitted work, so
    // nothing is merged and shared.txt stays "base". Commits on both sides that conflict make the
    // merge abort: the worktree keeps "mine" and the notice opens the prompt.
    std::vector<MergeCase> cases = {
        { "a clean worktree takes the base branch's new work",
            [](auto const& project, auto const&) {
                write(project / "shared.txt", "newer\n");
                git(project, "commit -q -am newer");
            },
            "", "newer\n" },
        { "uncommitted work is left alone",
            [](auto const& project, auto const& worktree) {
                write(project / "shared.txt", "newer\n");
                git(project, "commit -q -am newer");
                write(worktree / "mine.txt", "draft\n");
            },
            "", "base\n" },
        { "a conflict is aborted and reported",
            [](auto const& project, auto const& worktree) {
                write(project / "shared.txt", "theirs\n");
                git(project, "commit -q -am theirs");
                write(worktree / "shared.txt", "mine\n");
                git(worktree, "commit -q -am mine");
            },
            "[ระบบ Velmora]\nงานล่าสุดใน main ชนกับงานบน branch ของคุณ จึงยังไม่ได้รวมให้ ก่อนทำอย่างอื่นให้รัน `git merge main` ในโฟลเดอร์งานของคุณ แก้ conflict ให้เรียบร้อย แล้ว commit",
            "mine\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TurnFixture fixture;
        IsolatedProject project(fixture);
        std::swap(fixture.team().agents[0], fixture.team().agents[1]);
        // A first turn makes the worktree; the tool leaves it untouched.
        use_tool(fixture);
        fixture.run({ from_owner("start") });
        // In a git worktree .git is a file, not a folder, so exists() is used rather than
        // is_directory().
        ASSERT_TRUE(std::filesystem::exists(project.worktree / ".git"));
        c.setup(fixture.project_dir(), project.worktree);
        // The tool shows what the preparation left in the worktree.
        use_tool(fixture, "cat shared.txt > '" + (fixture.dir() / "seen").string() + "'\n" + finished);
        fixture.run({ from_owner("go") });
        auto prompts = fixture.log();
        std::string text;
        // The log holds both turns' prompts. The last one wins and belongs to the "go" turn.
        for (auto const& entry : prompts) {
            if (entry["kind"] == "prompt")
                text = entry["text"];
        }
        EXPECT_EQ(text, c.note.empty() ? "go" : c.note + "\n\ngo");
        EXPECT_EQ(fixture.recorded("seen"), c.shared);
    }
}

TEST(MemberTurn, CommitsAnIsolatedMembersWorkAfterADoneTurn)
{
    TurnFixture fixture;
    IsolatedProject project(fixture);
    std::swap(fixture.team().agents[0], fixture.team().agents[1]);
    use_tool(fixture,
        "echo work > result.txt\n"
        R"(echo '{"type":"assistant","message":{"content":[{"type":"text","text":"added result.txt"}]}}')" "\n" + finished);
    // The script writes result.txt in Dev's worktree, so the turn has work to commit.
    ASSERT_EQ(fixture.run({ from_owner("add the result file") }).kind, Kind::Done);
    auto summary = fixture.log_summary().dump();
    EXPECT_NE(summary.find("บันทึกงานของ Dev เป็น commit"), std::string::npos) << summary;
    // The handoff file goes to the project folder, not to the worktree.
    EXPECT_TRUE(std::filesystem::exists(fixture.project_dir() / ".velmora" / "memory" / "Dev.md")) << "handoff written";
}

TEST(MemberTurn, FindsOrMakesTheWorkFolder)
{
    {
        SCOPED_TRACE("no folder anywhere: the home folder");
        TurnFixture fixture;
        use_tool(fixture);
        // A blank team folder, with no member folder set, falls back to HOME.
        fixture.team().cwd = " ";
        auto home = fixture.dir() / "home";
        std::filesystem::create_directories(home);
        auto saved = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
        ::setenv("HOME", home.c_str(), 1);
        fixture.run({ from_owner("go") });
        saved ? ::setenv("HOME", saved->c_str(), 1) : ::unsetenv("HOME");
        EXPECT_EQ(prompt_entry(fixture)["data"]["cwd"], home.string());
    }
    {
        SCOPED_TRACE("a missing folder is made and announced");
        TurnFixture fixture;
        use_tool(fixture);
        auto folder = fixture.dir() / "new" / "deep";
        fixture.member().cwd = folder.string();
        EXPECT_EQ(fixture.run({ from_owner("go") }).kind, Kind::Done);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        // The creation notice is the very first log entry, ahead of the prompt.
        EXPECT_EQ(fixture.log_summary()[0], Json::array({ "info", "สร้างโฟลเดอร์ใหม่ " + folder.string() }));
    }
    {
        SCOPED_TRACE("a folder that cannot be made fails the turn before its prompt");
        TurnFixture fixture;
        use_tool(fixture);
        std::ofstream(fixture.dir() / "file") << "x";
        // A path under a regular file cannot be created.
        auto folder = fixture.dir() / "file" / "sub";
        fixture.member().cwd = folder.string();
        auto outcome = fixture.run({ from_owner("go") });
        EXPECT_EQ(outcome.kind, Kind::Failed);
        // rfind with position 0 checks that the message starts with the prefix plus the path; the
        // system error text after it may vary.
        EXPECT_EQ(outcome.message.rfind("สร้างโฟลเดอร์งาน " + folder.string() + " ไม่ได้: ", 0), 0u) << outcome.message;
        EXPECT_FALSE(outcome.produced_output);
        // The turn stops before anything is logged, the prompt included.
        EXPECT_TRUE(fixture.log().empty());
    }
}

} // namespace
} // namespace velmora::testing
