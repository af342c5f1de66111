#pragma once

#include "base/fs.h"
#include "lib/app_state.h"
#include "runner_harness.h"
#include "tools/run_git.h"
#include "workspace/project_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

/// A project "t1" in a real git repository (branch main, one commit) with three members: the
/// boss "Boss" (id "boss"), "Dev Lead" (id "dev") and "Ann" (id "ann"), all in the project
/// folder at first.
class WorktreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(project());
        git(project(), { "init", "-q", "-b", "main" });
        commit(project(), "README.md", "hello\n", "first");
        Team team;
        team.id = "t1";
        team.cwd = project().string();
        team.boss_id = "boss";
        team.agents = { member("boss", "Boss"), member("dev", "Dev Lead"), member("ann", "Ann") };
        m_harness.state()->config.lock()->teams = { team };
    }

    AppState& state() { return *m_harness.state(); }
    /// The canonical folder of a project, as the page commands and the bridge look it up.
    std::optional<std::filesystem::path> dir(std::string const& team) { return resolve_project_dir(state(), team); }
    std::filesystem::path project() const { return m_harness.data_dir() / "project"; }
    std::filesystem::path worktree(std::string const& slug) const { return m_harness.data_dir() / "worktrees" / "t1" / slug; }

    /// Runs git in `folder` and expects it to succeed; its output.
    std::string git(std::filesystem::path const& folder, std::vector<std::string> const& args)
    {
        auto result = run_git(m_harness.state()->path_env, folder, "git", args, 30);
        EXPECT_TRUE(result.ok) << result.out;
        return result.out;
    }

    void write(std::filesystem::path const& file, std::string const& text)
    {
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(write_file_atomic(file, text, 0644).ok());
    }

    /// Writes `name` in `folder` and commits that file as the owner.
    void commit(std::filesystem::path const& folder, std::string const& name, std::string const& text,
        std::string const& message)
    {
        write(folder / name, text);
        git(folder, { "add", "--", name });
        git(folder, { "-c", "user.name=Owner", "-c", "user.email=owner@example.invalid", "commit", "-q", "-m", message });
    }

    /// The member's record as the configuration holds it now.
    Agent record(std::string const& id)
    {
        auto const config = m_harness.state()->config.copy();
        for (auto const& each : config.teams.at(0).agents) {
            if (each.id == id)
                return each;
        }
        throw std::runtime_error("no member " + id);
    }

    RunnerHarness m_harness;
};

} // namespace velmora::testing
