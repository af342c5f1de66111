#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace velmora::testing {

/// The value of a VELMORA_TEST_* variable that scripts/servers/start.sh exports for a running
/// test server. When it is missing the calling test is skipped while developing, but fails
/// when VELMORA_REQUIRE_TEST_SERVERS is set (scripts/test.sh sets it), so CI never passes a
/// database test that did not run.
inline std::optional<std::string> test_server_variable(char const* name)
{
    if (char const* value = std::getenv(name); value && *value)
        return std::string(value);
    return std::nullopt;
}

/// A lower-case name no other test running now uses, for databases, tables and key prefixes on
/// the shared test servers.
inline std::string unique_name(std::string const& prefix)
{
    static std::atomic<int> counter { 0 };
    return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

inline bool test_servers_required()
{
    char const* required = std::getenv("VELMORA_REQUIRE_TEST_SERVERS");
    return required && *required && std::string(required) != "0";
}

} // namespace velmora::testing

/// Reads the variable into `target` or leaves the test (skip while developing, fail in CI).
#define VELMORA_NEED_TEST_SERVER(target, name)                                                  \
    do {                                                                                        \
        auto _velmora_value = ::velmora::testing::test_server_variable(name);                  \
        if (!_velmora_value) {                                                                  \
            if (::velmora::testing::test_servers_required())                                    \
                FAIL() << name << " is not set: the test server did not start";                 \
            GTEST_SKIP() << name << " is not set (source scripts/servers/start.sh)";            \
        }                                                                                       \
        target = *_velmora_value;                                                               \
    } while (0)
