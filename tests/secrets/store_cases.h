#pragma once

#include "secrets/passwords.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora::secrets_test {

// One page command against a store, and what the page should see.
struct Step {
    enum class Kind { Set, Has, Get } kind;
    std::string conn;
    std::string password;                // Set
    bool expected_has { false };         // Has
    std::optional<std::string> expected; // Get
};

// The page's view of a store through a series of commands, then what the store really holds:
// shared by both stores, which must behave alike.
inline void check_password_commands(SecretStore& store, std::string const& a, std::string const& b,
    std::function<std::set<std::string>()> const& stored_ids)
{
    using Kind = Step::Kind;
    std::string const second = "รหัส ผ่าน \"quoted\" \\ back\nline…";
    std::string const long_password(5000, 'p');
    std::vector<Step> const steps {
        { Kind::Has, a, {}, false, {} },
        { Kind::Get, a, {}, false, std::nullopt },
        { Kind::Set, a, "", false, {} }, // clearing what was never stored succeeds
        { Kind::Has, a, {}, false, {} },
        { Kind::Set, a, "first", false, {} },
        { Kind::Get, a, {}, false, "first" },
        { Kind::Set, a, second, false, {} },
        { Kind::Get, a, {}, false, second },
        { Kind::Set, b, long_password, false, {} },
        { Kind::Has, b, {}, true, {} },
        { Kind::Get, b, {}, false, long_password },
        { Kind::Set, a, "", false, {} },
        { Kind::Has, a, {}, false, {} },
        { Kind::Get, a, {}, false, std::nullopt },
        { Kind::Has, b, {}, true, {} },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        auto const& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " on " + step.conn);
        switch (step.kind) {
        case Kind::Set: {
            auto status = db_set_password(store, step.conn, step.password);
            ASSERT_TRUE(status.ok()) << status.error().message;
            break;
        }
        case Kind::Has:
            EXPECT_EQ(db_has_password(store, step.conn), step.expected_has);
            break;
        case Kind::Get:
            EXPECT_EQ(get_secret(store, step.conn), step.expected);
            break;
        }
    }
    EXPECT_EQ(stored_ids(), std::set<std::string> { b });
}

} // namespace velmora::secrets_test
