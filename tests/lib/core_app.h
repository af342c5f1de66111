#pragma once

#include "base/fs.h"
#include "desktop/testing/test_app.h"
#include "lib/app_state.h"
#include "lib/core_hooks.h"
#include "support/files_and_programs.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora::testing {

/// The real application core (dispatcher, start-up, shutdown) on the headless back end, with its
/// data directory, HOME and login shell pointed into a temporary folder so nothing of the
/// machine's own user leaks in. Write files into `data_dir()` before `start()`.
class CoreApp {
public:
    /// With the data directory in a folder of the caller's (a test's own mount, say) instead of
    /// the temporary folder.
    explicit CoreApp(std::optional<std::filesystem::path> chosen_data_dir = std::nullopt)
        : m_data_dir(chosen_data_dir.value_or(m_root.path() / "data"))
    {
        std::filesystem::create_directories(data_dir());
        std::filesystem::create_directories(home());
        ::setenv("VELMORA_DATA_DIR", data_dir().c_str(), 1);
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("SHELL", "/bin/sh", 1);
        ::unsetenv("VELMORA_HEADLESS");
        ::unsetenv("VELMORA_UI");
    }

    void start()
    {
        auto hooks = core_hooks();
        m_app.emplace(desktop::testing::TestApp::Options {
            .handler = hooks.commands,
            .setup = hooks.setup,
            .on_run_event = hooks.run_events,
        });
        // The first answer means start-up has run and registered the state.
        auto answer = m_app->invoke("get_state");
        if (!answer.ok)
            throw std::runtime_error("start-up failed: " + answer.error);
    }

    desktop::testing::TestApp& app() { return *m_app; }
    std::shared_ptr<AppState> state() { return m_app->app().try_state<AppState>(); }

    desktop::testing::TestApp::Answer invoke(std::string_view command, Json args = Json::object())
    {
        return m_app->invoke(command, std::move(args));
    }

    std::filesystem::path data_dir() const { return m_data_dir; }
    std::filesystem::path home() const { return m_root.path() / "home"; }

    void write(std::filesystem::path const& path, std::string_view contents)
    {
        std::filesystem::create_directories(path.parent_path());
        if (auto written = write_file_atomic(path, contents, 0600); !written.ok())
            throw std::runtime_error(written.error().message);
    }

private:
    ScratchDir m_root;
    std::filesystem::path m_data_dir;
    std::optional<desktop::testing::TestApp> m_app;
};

} // namespace velmora::testing
