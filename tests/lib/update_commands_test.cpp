// The update and self-test report commands through the dispatcher, on a build's own settings:
// nothing here reaches an update server.
#include "core_app.h"
#include "lib/selftest/report_slot.h"
#include "manifest/app_manifest.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::CoreApp;

std::string const not_configured = "Velmora ชุดนี้ไม่ได้ตั้งค่าการอัปเดตไว้ จึงตรวจหารุ่นใหม่ไม่ได้";

bool build_has_update_key()
{
    return !manifest::updater_settings()["pubkey"].get<std::string>().empty();
}

class UpdateCommands : public ::testing::Test {
protected:
    UpdateCommands() { core.start(); }
    ~UpdateCommands() override { ::unsetenv("VELMORA_UPDATE_URL"); }

    // The answer of update_check when updates are switched off, with the running version.
    static std::string switched_off()
    {
        return R"({"current":")" + desktop::testing::TestApp::default_context().version + R"(","available":false,"disabled":true})";
    }

    // The answer of a command as one text: its value as JSON, or "error: " and its failure.
    std::string answer(std::string_view command)
    {
        auto reply = core.invoke(command);
        return reply.ok ? reply.value.dump() : "error: " + reply.error;
    }

    CoreApp core;
};

TEST_F(UpdateCommands, AnswerFromTheBuildsSettingsWithoutAServer)
{
    // Test and developer builds name no update server: with the build's key updates are
    // switched off, without it they are not configured at all.
    if (build_has_update_key()) {
        EXPECT_EQ(answer("update_check"), switched_off());
        EXPECT_EQ(answer("update_install"), "error: ใช้รุ่นล่าสุดอยู่แล้ว");
    } else {
        EXPECT_EQ(answer("update_check"), "error: " + not_configured);
        EXPECT_EQ(answer("update_install"), "error: " + not_configured);
    }
}

TEST_F(UpdateCommands, TakeTheTestCopysAddressOnlyInATestCopy)
{
    struct Case {
        char const* name;
        char const* url;
        bool test_copy;
        std::string expected;
    };
    Case const cases[] = {
        { "not a URL", "not a url", true, "error: VELMORA_UPDATE_URL: " },
        { "plain http", "http://127.0.0.1:9/updates/latest.json", true,
            "error: อัปเดตไม่สำเร็จ (The configured updater endpoint must use a secure protocol like `https`.)" },
        { "outside a test copy", "not a url", false, build_has_update_key() ? switched_off() : "error: " + not_configured },
    };
    auto const data_dir = core.data_dir().string();
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        ::setenv("VELMORA_UPDATE_URL", row.url, 1);
        if (!row.test_copy)
            ::unsetenv("VELMORA_DATA_DIR");
        auto checked = answer("update_check");
        EXPECT_TRUE(checked.starts_with(row.expected)) << checked;
        if (row.expected.starts_with("error: ")) {
            // A failed installation leaves the single-flight flag clear: the next one fails the
            // same way, not as "already updating".
            for (int attempt = 0; attempt < 2; ++attempt)
                EXPECT_TRUE(answer("update_install").starts_with(row.expected)) << answer("update_install");
        }
        ::setenv("VELMORA_DATA_DIR", data_dir.c_str(), 1);
    }
}

TEST_F(UpdateCommands, SelftestReportFillsTheSlotOnlyWithAText)
{
    clear_selftest_report();
    EXPECT_EQ(answer("selftest_report"), "error: invalid args `text` for command `selftest_report`: command selftest_report missing required key text");
    EXPECT_FALSE(take_selftest_report());
    auto reply = core.invoke("selftest_report", { { "text", "first" } });
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, nullptr);
    ASSERT_TRUE(core.invoke("selftest_report", { { "text", "ส่งแล้ว" } }).ok);
    ASSERT_FALSE(core.invoke("selftest_report", { { "text", 3 } }).ok);
    EXPECT_EQ(take_selftest_report(), "ส่งแล้ว");
    EXPECT_FALSE(take_selftest_report()) << "taking empties the slot";
}

} // namespace
} // namespace velmora
