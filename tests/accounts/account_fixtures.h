#pragma once

#include "base/fs.h"
#include "base/json.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::testing {

/// The pinned provider tool ("claude" or "codex") that the test suite installs with npm.
inline std::string real_cli(std::string_view name)
{
    return (std::filesystem::path(VELMORA_TEST_SOURCE_DIR) / "tests/cli/node_modules/.bin" / name).string();
}

/// The whole file, or "" when it cannot be read.
inline std::string text_of(std::filesystem::path const& path)
{
    auto text = read_file(path);
    return text.ok() ? *text : std::string();
}

/// Writes a file, creating its folder.
inline void put_file(std::filesystem::path const& path, std::string_view text, mode_t mode = 0600)
{
    std::filesystem::create_directories(path.parent_path());
    if (auto written = write_file_atomic(path, text, mode); !written.ok())
        throw std::runtime_error(written.error().message);
}

/// An executable /bin/sh script.
inline std::string shell_script(std::filesystem::path const& path, std::string_view body)
{
    put_file(path, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
    return path.string();
}

/// A claude configuration folder holding a stored subscription login, as `claude auth login`
/// leaves it; the tool reports it without asking the network.
inline void claude_logged_in(std::filesystem::path const& home)
{
    put_file(home / ".credentials.json",
        R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-test","refreshToken":"sk-ant-ort01-test",)"
        R"("expiresAt":4102444800000,"scopes":["user:inference","user:profile"],"subscriptionType":"max"}})");
    put_file(home / ".claude.json",
        R"({"oauthAccount":{"accountUuid":"u1","emailAddress":"owner@example.com","organizationUuid":"o1",)"
        R"("organizationName":"Example Org"}})");
}

/// A codex home holding a ChatGPT login, as `codex login` leaves it.
inline void codex_chatgpt_login(std::filesystem::path const& home)
{
    // An unsigned token whose claims say {"email":"owner@example.com", plan "plus"}: the tool only
    // reads them to describe the login.
    std::string token = "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0."
                        "eyJlbWFpbCI6Im93bmVyQGV4YW1wbGUuY29tIiwiaHR0cHM6Ly9hcGkub3BlbmFpLmNvbS9hdXRoIjp7ImNoYXRncHRfcGxhbl90eXBlIjoicGx1cyJ9fQ"
                        ".sig";
    Json auth { { "OPENAI_API_KEY", nullptr },
        { "tokens", { { "id_token", token }, { "access_token", "at" }, { "refresh_token", "rt" }, { "account_id", "a1" } } },
        { "last_refresh", "2099-01-01T00:00:00Z" } };
    put_file(home / "auth.json", auth.dump());
}

} // namespace velmora::testing
