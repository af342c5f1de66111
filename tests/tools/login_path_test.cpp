#include "tools/login_path.h"
#include "tools/process_probe.h"

#include "base/fs.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace velmora {
namespace {

using namespace std::chrono_literals;

std::string const fixed_list = "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// Sets or removes SHELL and HOME for one test and puts back what was there.
class LoginPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (char const* name : { "SHELL", "HOME" }) {
            char const* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (auto const& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    static void set(char const* name, std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    test::ScratchDir m_scratch;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(LoginPath, TheShellsPathComesFirstThenTheFixedListUnderHome)
{
    auto record = m_scratch.path() / "record";
    // The fake shell writes down how it was run: its arguments, its standard input, and whether
    // it leads its own session.
    std::string prelude = "#!/bin/sh\n"
                          "printf '%s\\n' \"$#\" \"$1\" \"$2\" \"$(readlink /proc/$$/fd/0)\" "
                          "\"$(cut -d' ' -f6 /proc/$$/stat)\" \"$$\" > '" + record.string() + "'\n"
                          "echo noise >&2\n";
    struct Case {
        std::string name;
        std::string body;
        std::string expected_head; // before the fixed list
    };
    std::vector<Case> cases = {
        { "a path", "printf '%s' /fake/bin:/usr/bin", "/fake/bin:/usr/bin:" },
        { "white space around it", "printf '\\n  /a:/b \\n'", "/a:/b:" },
        { "invalid bytes", "printf '/a\\377'", "/a\xEF\xBF\xBD:" },
        { "nothing", "true", "" },
        { "nothing but a failure", "exit 3", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = m_scratch.write("shell", prelude + c.body + "\n");
        set("SHELL", shell.string());
        set("HOME", "/home/owner");
        EXPECT_EQ(capture_login_path(testing::patience), c.expected_head + "/home/owner" + fixed_list);

        auto lines = read_file(record);
        ASSERT_TRUE(lines.ok());
        std::istringstream in(*lines);
        std::string count, first, second, input, session, pid;
        std::getline(in, count), std::getline(in, first), std::getline(in, second);
        std::getline(in, input), std::getline(in, session), std::getline(in, pid);
        EXPECT_EQ(count, "2");
        EXPECT_EQ(first, "-lic");
        EXPECT_EQ(second, "printf %s \"$PATH\"");
        EXPECT_EQ(input, "/dev/null");
        EXPECT_EQ(session, pid);
    }
}

TEST_F(LoginPath, AShellThatCannotStartGivesTheFixedListAlone)
{
    set("HOME", std::nullopt);
    for (std::string shell : { "/nonexistent/zsh", "" }) {
        SCOPED_TRACE(shell);
        set("SHELL", shell);
        EXPECT_EQ(capture_login_path(testing::patience), fixed_list);
    }
}

TEST_F(LoginPath, AHangingShellIsKilledWithItsHelpersAndTheFixedListIsUsed)
{
    auto pid_file = m_scratch.path() / "helper.pid";
    auto shell = m_scratch.write("shell",
        "#!/bin/sh\nsleep 3600 & echo $! > '" + pid_file.string() + "'\nprintf /partial\nsleep 3600\n");
    set("SHELL", shell.string());
    set("HOME", "/h");
    // The shell and its helper would outlast the whole test run: had they been waited for, the
    // test would hang instead of passing. A loaded machine may not even have started the helper
    // when a short limit ends the shell, so the limit doubles until it has.
    pid_t helper = 0;
    for (std::chrono::milliseconds limit = 500ms; helper == 0; limit *= 2) {
        ASSERT_LE(limit, testing::patience) << "the shell never started its helper";
        std::filesystem::remove(pid_file);
        EXPECT_EQ(capture_login_path(limit), "/h" + fixed_list);
        helper = test::read_pid_file(pid_file, 0ms);
    }
    EXPECT_TRUE(test::wait_until_ended(helper));
}

TEST_F(LoginPath, WithoutShellOrHomeTheUsersOwnShellRunsAndTheListStartsAtTheRoot)
{
    set("SHELL", std::nullopt);
    set("HOME", std::nullopt);
    std::string path = capture_login_path(testing::patience);
    ASSERT_TRUE(path.ends_with(fixed_list)) << path;
    std::string head = path.substr(0, path.size() - fixed_list.size());
    // The user's shell (a real login shell from the password database) printed its PATH.
    ASSERT_TRUE(head.ends_with(":")) << path;
    EXPECT_NE(head.find("/bin"), std::string::npos) << path;
}

} // namespace
} // namespace velmora
