/*
 * Checks, row by row, how application_data_dir builds a folder from XDG_DATA_HOME, HOME and an
 * identifier, setting both variables in the process environment before each call. An empty
 * expected path means the call must fail with a non-empty message.
 */
#include "desktop/app_data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace velmora::desktop {
namespace {

// An absent value removes the variable, which is a different case from setting it to an empty
// string; the table covers both.
void set_or_unset(char const* name, std::optional<std::string> const& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

TEST(AppDataDir, FollowsXdgDataHomeWhenAbsoluteElseHome)
{
    struct Case {
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::string identifier;
        std::string expected; // empty: an error
    };
    // An absolute XDG_DATA_HOME such as /data gives /data/dev.velmora. A relative or empty one
    // falls back to HOME plus .local/share. A missing or empty HOME, or an empty identifier, must
    // fail.
    std::vector<Case> const cases {
        { "/data", "/home/owner", "dev.velmora", "/data/dev.velmora" },
        { "relative/data", "/home/owner", "dev.velmora", "/home/owner/.local/share/dev.velmora" },
        { "", "/home/owner", "dev.velmora", "/home/owner/.local/share/dev.velmora" },
        { std::nullopt, "/home/owner", "dev.velmora", "/home/owner/.local/share/dev.velmora" },
        { "relative", std::nullopt, "dev.velmora", "" },
        { std::nullopt, "", "dev.velmora", "" },
        { "/data", "/home/owner", "", "" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.xdg_data_home.value_or("(unset)") + " | " + row.home.value_or("(unset)") + " | " + row.identifier);
        // Both variables are rewritten for every row, so no row inherits the previous row's
        // environment.
        set_or_unset("XDG_DATA_HOME", row.xdg_data_home);
        set_or_unset("HOME", row.home);
        auto folder = application_data_dir(row.identifier);
        if (row.expected.empty()) {
            ASSERT_FALSE(folder.ok());
            EXPECT_FALSE(folder.error().message.empty());
        } else {
            ASSERT_TRUE(folder.ok()) << folder.error().message;
            EXPECT_EQ(folder->string(), row.expected);
        }
    }
}

} // namespace
} // namespace velmora::desktop
