// The whole update of a real installation: `cmake --install` into a temporary prefix, the
// installed application in page-host mode asked to check and install a signed release from the
// loopback update server, and the restart proven by what the new executable writes.
#include "support/patience.h"
#include "update/page_host_client.h"
#include "update/update_fixture.h"

#include "tools/child_process.h"

#include <gtest/gtest.h>
#include <thread>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<Json> reply_to(testing::PageHostClient& page, uint64_t id, std::chrono::seconds timeout = testing::patience)
{
    return page.wait_for([id](Json const& message) { return message.contains("id") && message["id"] == id; }, timeout);
}

TEST(InstallAndRestart, ReplacesTheInstalledFolderAndStartsTheNewExecutable)
{
    testing::ScratchDir dir;
    auto prefix = dir.path() / "apps" / "velmora";
    testing::run_program({ "cmake", "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string() });
    // The desktop module lies in lib/ of the same folder, and the member reader beside the
    // executable, so an update replaces them all together.
    ASSERT_EQ(testing::listing(prefix),
        (std::vector<std::string> { "dev.velmora.app.desktop", "lib", "velmora", "velmora-member-read", "velmora.png" }));
    ASSERT_EQ(testing::listing(prefix / "lib"), (std::vector<std::string> { "velmora-desktop.so" }));
    auto entry = testing::read_text(prefix / "dev.velmora.app.desktop");
    EXPECT_NE(entry.find("Exec=" + (prefix / "velmora").string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Comment=Velmora - สั่งทีม AI (Claude + ChatGPT/Codex) แบบแบ่งหน้าที่\n"), std::string::npos) << entry;

    // The release: a new application whose executable records how it was started.
    testing::UpdateServer server(dir.path() / "server");
    auto key = testing::SigningKey::from_secret_key(VELMORA_UPDATE_TEST_SIGNING_KEY);
    auto release = dir.path() / "release" / "velmora";
    testing::make_application_folder(release, "echo \"restarted $0 $*\" > \"$VELMORA_TEST_MARKER\"", 1 << 20);
    auto archive = server.root() / "velmora-0.7.0.tar.gz";
    testing::make_archive(release, archive);
    auto signature = key.sign(archive, "timestamp:1714557600\tfile:velmora-0.7.0.tar.gz\tversion:0.7.0");
    testing::write_text(server.root() / "latest.json",
        testing::release_json("0.7.0", server.url("velmora-0.7.0.tar.gz"), signature, "linux-x86_64-app"));

    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "data");
    SpawnOptions options;
    options.program = (prefix / "velmora").string();
    options.args = { "--kept-on-restart" };
    options.set_env("VELMORA_DATA_DIR", (dir.path() / "data").string());
    options.set_env("VELMORA_UPDATE_URL", server.url("latest.json"));
    options.set_env("SSL_CERT_FILE", server.ca_file().string());
    options.set_env("VELMORA_PAGE_ADDRESS_FILE", (dir.path() / "address").string());
    options.set_env("VELMORA_TEST_MARKER", (dir.path() / "marker").string());
    options.set_env("HOME", (dir.path() / "home").string());
    options.set_env("SHELL", "/bin/sh");
    options.unset_env("DISPLAY");
    options.unset_env("WAYLAND_DISPLAY");
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Inherit;
    auto app = spawn(options);
    ASSERT_TRUE(app.ok()) << app.error().message;

    testing::PageHostClient page((dir.path() / "address").string(), testing::patience);
    page.call(1, "update_check");
    auto checked = reply_to(page, 1);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->dump(), R"({"id":1,"ok":true,"value":{"current":"0.6.0","available":true,"version":"0.7.0","notes":"Faster","date":1714557600000}})");
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "pending.json"));

    // Two installations at once: one goes on, the other is refused at once.
    page.call(2, "update_install");
    page.call(3, "update_install");
    auto first = reply_to(page, 2, 120s);
    auto second = reply_to(page, 3, 120s);
    ASSERT_TRUE(first && second);
    int refused = 0;
    int installed = 0;
    for (auto const* answer : { &*first, &*second }) {
        if ((*answer)["ok"] == false && (*answer)["error"] == "กำลังอัปเดตอยู่แล้ว")
            ++refused;
        if ((*answer)["ok"] == true && (*answer)["value"].is_null())
            ++installed;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(installed, 1);

    // The new executable runs in the old one's place, with its arguments, once the old one has
    // gone through its ordinary exit (which saves the pending messages).
    std::optional<ExitStatus> status;
    for (auto deadline = std::chrono::steady_clock::now() + testing::patience; !status && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        auto waited = app->try_wait();
        ASSERT_TRUE(waited.ok());
        status = *waited;
    }
    ASSERT_TRUE(status) << "the application did not restart into the new executable";
    EXPECT_TRUE(status->success()) << exit_status_text(*status);
    EXPECT_EQ(testing::read_text(dir.path() / "marker"), "restarted " + (prefix / "velmora").string() + " --kept-on-restart\n");
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "pending.json"));
    EXPECT_EQ(testing::listing(prefix), (std::vector<std::string> { "dev.velmora.app.desktop", "padding.bin", "velmora", "velmora.png" }));
    EXPECT_EQ(testing::listing(prefix.parent_path()), (std::vector<std::string> { "velmora" }));

    // Progress: downloads with growing counts, then the installation, then the restart.
    std::vector<Json> updates;
    for (auto const& message : page.messages()) {
        if (message.value("event", "") == "update")
            updates.push_back(message["payload"]);
    }
    ASSERT_GE(updates.size(), 3u);
    uint64_t previous = 0;
    for (size_t i = 0; i + 2 < updates.size(); ++i) {
        SCOPED_TRACE(updates[i].dump());
        ASSERT_EQ(updates[i]["state"], "download");
        EXPECT_EQ(updates[i]["total"], fs::file_size(archive));
        EXPECT_GT(updates[i]["done"].get<uint64_t>(), previous);
        EXPECT_LE(updates[i]["done"].get<uint64_t>(), fs::file_size(archive));
        previous = updates[i]["done"];
    }
    EXPECT_GE(updates.size(), 4u) << "a download of a second reports its progress";
    EXPECT_EQ(updates[updates.size() - 2].dump(), R"({"state":"install"})");
    EXPECT_EQ(updates.back().dump(), R"({"state":"restart","version":"0.7.0"})");
}

} // namespace
} // namespace velmora
