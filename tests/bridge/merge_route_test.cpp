/*
 * Builds a git project on branch main with one commit, starts the bridge, isolates member bob of
 * team t1 into his own worktree and commits bob.txt there, then posts /merge requests and checks
 * each exact JSON reply. The rows are run in order and share state: the successful merge moves
 * bob's commit into the project, so the next merge finds nothing new. Clearing the team's boss id
 * afterwards changes every outcome.
 */
#include "bridge_app.h"
#include "lib/app_state.h"
#include "tools/run_git.h"
#include "workspace/member_isolation.h"
#include "workspace/project_dir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::BridgeApp;

// Expected reply text whenever the sender is not the team's boss; in t1, merges from alice succeed
// while bob gets this text.
std::string const boss_only = "เฉพาะ boss เท่านั้นที่รวมงานได้ แจ้ง boss แทน";

TEST(BridgeMerge, OnlyTheBossMergesAndTheMemberIsFoundLikeItsIdWouldFindIt)
{
    BridgeApp bridge;
    auto git = [&](std::filesystem::path const& folder, std::vector<std::string> args) {
        // Every git step must succeed; the command's output is printed when one fails.
        auto result = run_git("/usr/local/bin:/usr/bin:/bin", folder, "git", args, 30);
        ASSERT_TRUE(result.ok) << result.out;
    };
    auto commit = [&](std::filesystem::path const& folder, std::string const& name) {
        bridge.core().write(folder / name, name + "\n");
        git(folder, { "add", "--", name });
        // The identity is passed with -c, so the commit works without any global git name or
        // email.
        git(folder, { "-c", "user.name=Owner", "-c", "user.email=owner@example.invalid", "commit", "-q", "-m", name });
    };
    git(bridge.project(), { "init", "-q", "-b", "main" });
    commit(bridge.project(), "README.md");
    bridge.start();
    auto& state = *bridge.state();
    // After isolation, bob's work lives in a worktree under the data folder, in a folder named
    // Bob, which the next line commits into.
    ASSERT_TRUE(set_isolated(state, resolve_project_dir(state, "t1"), "t1", "bob", true).ok());
    commit(bridge.core().data_dir() / "worktrees" / "t1" / "Bob", "bob.txt");

    struct Case {
        std::string team;
        std::string agent;
        std::string member;
        bool ok;
        std::string text;
    };
    auto run = [&](std::vector<Case> const& cases) {
        for (auto const& row : cases) {
            SCOPED_TRACE(row.team + " " + row.agent + " " + row.member);
            // The HTTP status is 200 for every row; refusals show up only as ok false in the body.
            auto reply = bridge.post("/merge", row.team, row.agent, Json { { "member", row.member } });
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, (Json { { "ok", row.ok }, { "text", row.text } }.dump()));
        }
    };
    // " @BOB" must find the same member as the id bob. The first successful merge reports one
    // changed file, and the plain "bob" row after it has nothing left to merge.
    run({
        { "t1", "bob", "bob", false, boss_only },
        { "t9", "alice", "bob", false, "unauthorized" },
        { "t1", "alice", "nobody", false, "ไม่มีสมาชิกชื่อ 'nobody'" },
        { "t1", "alice", " @BOB", true, "รวมงานของ Bob เข้า main แล้ว (1 file changed, 1 insertion(+))" },
        { "t1", "alice", "bob", true, "Bob ไม่มีงานใหม่ให้รวม" },
    });
    // The merged commit reached the project's own checkout, not only bob's worktree.
    EXPECT_TRUE(std::filesystem::exists(bridge.project() / "bob.txt"));

    // A project without a boss: no member merges, and a request that names no member as its
    // sender is no member's.
    state.config.lock()->teams.at(0).boss_id = "";
    run({
        { "t1", "alice", "bob", false, boss_only },
        { "t1", "", "bob", false, "unauthorized" },
    });
}

} // namespace
} // namespace velmora
