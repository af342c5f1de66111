#include "core_app.h"
#include "support/patience.h"
#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace velmora {
namespace {

using testing::ScratchDir;

enum class Mode { Crew, Desktop };

bool has_broken_copy(std::filesystem::path const& dir)
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().filename().string().starts_with("config.broken-"))
            return true;
    }
    return false;
}

// Starts the real executable with `argv0` as its program text and `args`, standard input closed
// at once, and finds out which mode it chose: the crew server ends when its input ends, while
// the desktop application loads its data folder, where an unreadable config.json leaves a copy.
Mode run_and_observe(std::string const& argv0, std::vector<std::string> args, std::filesystem::path const& bin_dir)
{
    ScratchDir root;
    auto data = root.path() / "data";
    std::filesystem::create_directories(data);
    {
        std::ofstream(data / "config.json") << "{";
    }
    SpawnOptions options;
    options.program = argv0;
    options.args = std::move(args);
    options.set_env("PATH", bin_dir.string() + ":/usr/bin:/bin");
    options.set_env("VELMORA_DATA_DIR", data.string());
    options.set_env("VELMORA_HEADLESS", "1");
    options.set_env("HOME", root.path().string());
    options.set_env("XDG_DATA_HOME", (root.path() / "xdg").string());
    options.set_env("SHELL", "/bin/sh");
    options.unset_env("DISPLAY");
    options.unset_env("WAYLAND_DISPLAY");
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Null;
    options.grouping = Grouping::NewGroup;
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);

    auto deadline = std::chrono::steady_clock::now() + testing::patience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ended = child->try_wait();
        if (ended.ok() && *ended) {
            EXPECT_TRUE((*ended)->success()) << exit_status_text(**ended);
            EXPECT_FALSE(has_broken_copy(data));
            EXPECT_FALSE(std::filesystem::exists(root.path() / "xdg")) << "the crew server touches no data folder";
            return Mode::Crew;
        }
        if (has_broken_copy(data))
            return Mode::Desktop; // dropping the child ends it and its group
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the process neither ended nor started the desktop application");
}

TEST(ProcessEntry, TheCrewServerIsChosenByAnArgumentExactlyEqualToTheOption)
{
    char const* binary = std::getenv("VELMORA_BINARY");
    ASSERT_NE(binary, nullptr);
    ScratchDir bin;
    // A program file itself named like the option: its argument 0 selects the crew server.
    std::filesystem::create_symlink(binary, bin.path() / "--mcp-bridge");
    std::filesystem::create_symlink(binary, bin.path() / "velmora");

    struct Case {
        char const* name;
        std::string argv0;
        std::vector<std::string> args;
        Mode mode;
    };
    Case const cases[] = {
        { "the option alone", "velmora", { "--mcp-bridge" }, Mode::Crew },
        { "the option after others", "velmora", { "x", "--mcp-bridge", "y" }, Mode::Crew },
        { "the program named like the option", "--mcp-bridge", {}, Mode::Crew },
        { "no arguments", "velmora", {}, Mode::Desktop },
        { "a longer option", "velmora", { "--mcp-bridge=1" }, Mode::Desktop },
        { "other letter case", "velmora", { "--MCP-BRIDGE" }, Mode::Desktop },
        { "without the hyphens", "velmora", { "mcp-bridge" }, Mode::Desktop },
        { "a trailing blank", "velmora", { "--mcp-bridge " }, Mode::Desktop },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run_and_observe(row.argv0, row.args, bin.path()), row.mode);
    }
}

} // namespace
} // namespace velmora
