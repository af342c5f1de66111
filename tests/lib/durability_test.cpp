// What the application does when the disk is full or read-only, after a crash that cut a log
// line, and how it keeps its data folder private.
#include "accounts/accounts.h"
#include "config/config_file.h"
#include "config/record_reader.h"
#include "config/views.h"
#include "core_app.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner/pending.h"
#include "runner/one_member_team.h"
#include "runner/turn/turn_folder.h"
#include "support/scratch_mount.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

using testing::CoreApp;
using testing::ScratchDir;
using testing::ScratchMount;

constexpr char const* config_not_saved = "บันทึกการตั้งค่าลงดิสก์ไม่สำเร็จ (";
constexpr char const* message_not_saved = "ข้อความส่งถึงสมาชิกแล้ว แต่บันทึกลงดิสก์ไม่ได้ (";

mode_t mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

Config one_member_config(std::string name = "ทีม")
{
    Config config = testing::one_member_team();
    config.teams.front().name = std::move(name);
    config.settings.claude_path = "/nonexistent/claude";
    return config;
}

Json config_argument(std::string name)
{
    return Json { { "config", config_to_json(one_member_config(std::move(name))) } };
}

std::string bytes_of(std::filesystem::path const& path)
{
    auto bytes = read_file(path);
    return bytes.ok() ? *bytes : std::string();
}

std::vector<std::filesystem::path> set_aside_copies(std::filesystem::path const& dir)
{
    std::vector<std::filesystem::path> copies;
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("config.broken-"))
            copies.push_back(entry.path());
    }
    return copies;
}

struct DiskTrouble {
    char const* name;
    std::function<bool(ScratchMount&)> break_disk;
    std::function<bool(ScratchMount&)> mend_disk;
};

std::vector<DiskTrouble> disk_troubles()
{
    return {
        { "a full disk", [](ScratchMount& mount) { return mount.fill(); },
            [](ScratchMount& mount) { return std::filesystem::remove(mount.path() / "filler"); } },
        { "a read-only disk", [](ScratchMount& mount) { return mount.set_read_only(true); },
            [](ScratchMount& mount) { return mount.set_read_only(false); } },
    };
}

// The page must never hear "saved" for a change the next start would not have. The change
// itself stays in use, and the files on disk keep their last good content.
TEST(DiskTrouble, ASaveThatDidNotReachTheDiskIsNeverAnsweredAsSuccess)
{
    for (auto const& trouble : disk_troubles()) {
        SCOPED_TRACE(trouble.name);
        auto mount = ScratchMount::tmpfs(1 << 20);
        if (!mount.ok())
            GTEST_SKIP() << mount.error().message;
        auto data_dir = mount->path() / "data";
        ASSERT_TRUE(write_config_file(data_dir / "config.json", one_member_config()).ok());
        CoreApp core(data_dir);
        core.start();
        // Paused, so the messages wait in the queue where the test can count them.
        ASSERT_TRUE(core.invoke("set_paused", { { "team", "t1" }, { "paused", true } }).ok);
        auto first = core.invoke("send_user", { { "team", "t1" }, { "agent", "a" }, { "text", "หนึ่ง" } });
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_EQ(first.value, Json(nullptr));
        auto saved_config = bytes_of(data_dir / "config.json");
        auto saved_pending = bytes_of(data_dir / "pending.json");

        ASSERT_TRUE(trouble.break_disk(*mount));
        auto refused = core.invoke("save_config", config_argument("ชื่อใหม่"));
        ASSERT_FALSE(refused.ok);
        EXPECT_TRUE(refused.error.starts_with(config_not_saved)) << refused.error;
        EXPECT_EQ(bytes_of(data_dir / "config.json"), saved_config);
        EXPECT_EQ(core.state()->config.copy().teams.at(0).name, "ชื่อใหม่") << "the change stays in use";

        auto second = core.invoke("send_user", { { "team", "t1" }, { "agent", "a" }, { "text", "สอง" } });
        ASSERT_TRUE(second.ok) << "delivered, so sending it again would deliver it twice";
        EXPECT_EQ(second.value["saved"], false);
        EXPECT_TRUE(second.value["notice"].get<std::string>().starts_with(message_not_saved)) << second.value;
        EXPECT_EQ(core.invoke("get_state").value["status"]["t1/a"]["queued"], 2);
        EXPECT_EQ(bytes_of(data_dir / "pending.json"), saved_pending);

        ASSERT_TRUE(trouble.mend_disk(*mount));
        EXPECT_TRUE(core.invoke("save_config", config_argument("ชื่อใหม่")).ok);
        auto third = core.invoke("send_user", { { "team", "t1" }, { "agent", "a" }, { "text", "สาม" } });
        EXPECT_EQ(third.value, Json(nullptr));
        EXPECT_EQ(parse_config_text(bytes_of(data_dir / "config.json")).value().teams.at(0).name, "ชื่อใหม่");
        EXPECT_EQ(parse_pending(bytes_of(data_dir / "pending.json")).value().at("t1/a").size(), 3u);
        // A line the full disk cut short does not swallow the entries logged after it.
        auto lines = next_line(bytes_of(data_dir / "logs" / "t1.jsonl"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Json::parse(lines.back())["text"], "สาม");
    }
}

// A configuration the program cannot read is the owner's to rescue: it is moved aside, which
// needs no free space, and never overwritten, not even when moving it failed.
TEST(DiskTrouble, AnUnreadableConfigurationIsNeverOverwritten)
{
    struct Case {
        char const* name;
        size_t size;
        bool read_only;
        char const* said;
    };
    Case const cases[] = {
        { "a large file on a nearly full disk", 600 * 1024, false, "original kept aside" },
        { "a read-only disk", 2000, true, "original could not be kept aside" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto mount = ScratchMount::tmpfs(1 << 20);
        if (!mount.ok())
            GTEST_SKIP() << mount.error().message;
        auto data_dir = mount->path() / "data";
        std::filesystem::create_directories(data_dir);
        auto original = "{\"teams\": [" + std::string(row.size, ' ') + "broken";
        ASSERT_TRUE(write_file_atomic(data_dir / "config.json", original, 0600).ok());
        if (row.read_only) {
            ASSERT_TRUE(mount->set_read_only(true));
        } else {
            // About 220 KB left: too little for a copy of the original.
            ASSERT_TRUE(mount->fill());
            auto filler = mount->path() / "filler";
            std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 220 * 1024);
        }

        CoreApp core(data_dir);
        ::testing::internal::CaptureStderr();
        core.start();
        auto said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(row.said), std::string::npos) << said;
        EXPECT_EQ(core.state()->config.copy(), default_config());

        if (row.read_only) {
            EXPECT_FALSE(core.invoke("save_config", config_argument("ใหม่")).ok);
            EXPECT_EQ(bytes_of(data_dir / "config.json"), original);
            ASSERT_TRUE(mount->set_read_only(false));
        }
        auto saved = core.invoke("save_config", config_argument("ใหม่"));
        EXPECT_TRUE(saved.ok) << saved.error;
        auto copies = set_aside_copies(data_dir);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(bytes_of(copies[0]), original);
        EXPECT_EQ(parse_config_text(bytes_of(data_dir / "config.json")).value().teams.at(0).name, "ใหม่");
    }
}

// A kill in the middle of an append leaves a line without its end; the first entry of the next
// start (the notice that pending work is resumed) must not be glued to it and lost.
TEST(Restart, TheRecoveryNoticeAfterACutLineStandsOnALineOfItsOwn)
{
    CoreApp core;
    ASSERT_TRUE(write_config_file(core.data_dir() / "config.json", one_member_config()).ok());
    auto whole = R"({"id":1,"ts":1,"team":"t1","agent":"a","kind":"user","text":"งาน","data":{}})";
    auto cut = R"({"id":2,"ts":2,"team":"t1","agent":"a","kind":"text","text":"ครึ่งบรรท)";
    core.write(core.data_dir() / "logs" / "t1.jsonl", std::string(whole) + "\n" + cut);
    core.write(core.data_dir() / "pending.json",
        R"({"t1/a":[{"from":"you","text":"งาน","hop":0,"wake":true,"resumed":true,"attachments":[]}]})");
    core.start();

    auto lines = next_line(bytes_of(core.data_dir() / "logs" / "t1.jsonl"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], cut);
    auto notice = Json::parse(lines[2], nullptr, false);
    ASSERT_FALSE(notice.is_discarded()) << lines[2];
    EXPECT_EQ(notice["kind"], "info");
    EXPECT_EQ(notice["text"], "กู้งานที่ค้างจากการปิดแอปครั้งก่อน");
}

// Turn folders hold a member's credential and its MCP servers' environment; a crash must not
// leave them lying around for good.
TEST(Restart, StartRemovesTheTurnFoldersOfAnEarlierRun)
{
    CoreApp core;
    core.write(core.data_dir() / "turns" / "turn-Ab12Cd" / "mcp.json", R"({"mcpServers":{}})");
    core.start();
    EXPECT_TRUE(std::filesystem::is_empty(core.data_dir() / "turns"));
}

TEST(DataFolder, EveryWayOfCreatingItMakesItPrivate)
{
    struct Case {
        char const* name;
        std::function<void(AppState&)> create;
    };
    Case const cases[] = {
        { "saving the configuration", [](AppState& state) { ASSERT_TRUE(write_config_file(state.config_path, {}).ok()); } },
        { "the first event-log entry", [](AppState& state) { log_team_event(state, "t1", "a", "info", "x"); } },
        { "saving pending messages", [](AppState& state) { ASSERT_TRUE(save_pending(state).ok()); } },
        { "adding a provider account", [](AppState& state) { ASSERT_TRUE(add_account(state, "claude", "งาน").ok()); } },
        { "a member's turn folder", [](AppState& state) { ASSERT_TRUE(TurnFolder::create(state.data_dir).ok()); } },
    };
    mode_t old_mask = ::umask(022);
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        desktop::testing::TestApp app({});
        AppState state(app.app());
        state.data_dir = dir.path() / "share" / "velmora";
        state.config_path = state.data_dir / "config.json";
        state.logs_dir = state.data_dir / "logs";
        row.create(state);
        EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
        EXPECT_EQ(mode_of(state.data_dir), 0700u);
    }
    ::umask(old_mask);
}

} // namespace
} // namespace velmora
