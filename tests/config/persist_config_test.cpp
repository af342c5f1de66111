/*
 * Tests persist_config, which takes the state's current configuration and does three things with
 * it: writes config.json, writes the team's project.json under its folder's .velmora directory,
 * and sends a config event through the application's loop. The fixture gives each test a temporary
 * folder that holds a project directory, and a config path inside a data folder that does not
 * exist yet. The concurrency test checks that saves made at the same time reach the file and the
 * page in the order the configurations were made.
 */
#include "runner/persist_config.h"

#include "base/fs.h"
#include "config/record_reader.h"
#include "config/views.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "support/patience.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace velmora {
namespace {

class PersistConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmora-persist-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable array.
        m_dir = mkdtemp(pattern);
        std::filesystem::create_directory(m_dir / "project");
        m_state = std::make_unique<AppState>(m_app.app());
        m_state->config_path = m_dir / "data" / "config.json";
    }
    void TearDown() override
    {
        // The state is released before its folder is removed, and it also goes before m_app, which
        // it was built from.
        m_state.reset();
        std::filesystem::remove_all(m_dir);
    }

    Config with_project(std::string name) const
    {
        Config config = default_config();
        Team team;
        team.id = "t1";
        team.name = std::move(name);
        team.cwd = (m_dir / "project").string();
        config.teams.push_back(team);
        return config;
    }

    // Events travel through the application's loop; wait until `count` config events arrived.
    std::vector<Json> config_events(size_t count)
    {
        std::vector<Json> payloads;
        // Each poll rebuilds the list from scratch because events() returns every message so far.
        // The result of eventually is ignored, so callers check the count themselves.
        testing::eventually([&] {
            payloads.clear();
            for (auto const& message : m_app.events()) {
                if (message["event"] == "config")
                    payloads.push_back(message["payload"]);
            }
            return payloads.size() >= count;
        });
        return payloads;
    }

    std::filesystem::path m_dir;
    desktop::testing::TestApp m_app { {} };
    std::unique_ptr<AppState> m_state;
};

TEST_F(PersistConfig, SavesTheFileSyncsTheProjectAndSendsTheSameDocument)
{
    Config config = with_project("ทีมแรก");
    *m_state->config.lock() = config;
    persist_config(*m_state);

    // A round trip through the parser shows the saved file holds the same configuration that was
    // stored.
    auto saved = parse_config_text(read_file(m_state->config_path).value());
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, config);
    auto project = Json::parse(read_file(m_dir / "project" / ".velmora" / "project.json").value());
    EXPECT_EQ(project["name"], "ทีมแรก");
    auto events = config_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], config_to_json(config));
}

TEST_F(PersistConfig, AFailedSaveIsReportedOnStandardErrorAndTheRestStillHappens)
{
    // A plain file where the data folder belongs makes the save of data/config.json fail with
    // ENOTDIR.
    ASSERT_TRUE(write_file_atomic(m_dir / "data", "a file where the data folder should be", 0600).ok());
    *m_state->config.lock() = with_project("ยังซิงก์ได้");
    ::testing::internal::CaptureStderr();
    persist_config(*m_state);
    // The error is one line with the prefix "save config: ".
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "save config: Not a directory\n");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "project" / ".velmora" / "project.json"));
    EXPECT_EQ(config_events(1).size(), 1u);
}

// Every thread changes the configuration and saves, as workers and commands do. Whatever the
// interleaving, no save may fail on another's temporary file, the page must receive the
// configurations in the order they were made (the brief only grows), and the file and the last
// event must hold the final configuration: an older snapshot may never overtake a newer one.
TEST_F(PersistConfig, ConcurrentSavesEndWithTheNewestConfiguration)
{
    *m_state->config.lock() = with_project("start");
    constexpr int threads = 8;
    constexpr int saves_per_thread = 10;
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> savers;
    for (int t = 0; t < threads; ++t) {
        savers.emplace_back([&, t] {
            for (int i = 0; i < saves_per_thread; ++i) {
                {
                    // The brief grows by one digit on every save (t is 0 to 7), so its length
                    // orders the configurations. The agent count changes too, so the saved
                    // documents differ in size. The lock is released before saving.
                    auto config = m_state->config.lock();
                    config->teams[0].brief += std::to_string(t);
                    config->teams[0].agents.resize(static_cast<size_t>(i % 7));
                }
                persist_config(*m_state);
            }
        });
    }
    for (auto& saver : savers)
        saver.join();
    // Empty standard error means that no save failed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Taken after every thread has joined, so this is the newest configuration.
    Config final_config = m_state->config.copy();
    auto saved = parse_config_text(read_file(m_state->config_path).value());
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, final_config);
    auto events = config_events(threads * saves_per_thread);
    ASSERT_EQ(events.size(), static_cast<size_t>(threads * saves_per_thread));
    // The brief starts empty, so after 80 saves it has 80 characters. Each event's brief may be no
    // shorter than the one before it.
    for (size_t i = 1; i < events.size(); ++i) {
        auto before = events[i - 1]["teams"][0]["brief"].get<std::string>().size();
        auto after = events[i]["teams"][0]["brief"].get<std::string>().size();
        EXPECT_LE(before, after) << "event " << i << " carries an older configuration";
    }
    EXPECT_EQ(events.back(), config_to_json(final_config));
    auto project = Json::parse(read_file(m_dir / "project" / ".velmora" / "project.json").value());
    EXPECT_EQ(project["brief"], final_config.teams[0].brief);
}

} // namespace
} // namespace velmora
