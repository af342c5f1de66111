/*
 * Asks a provider's tool whether an account is logged in and shapes the answer as a JSON object.
 * The codex check reads the tool's plain output, while the claude check parses the JSON the tool
 * prints. provider_login_status chooses between the two by provider name.
 * install_failover_login_check registers a callback with the failover that runs the same check and
 * reduces it to its logged_in flag.
 */
#include "accounts/login_status.h"

#include "accounts/provider_cli.h"
#include "base/json_members.h"
#include "runner/failover.h"
#include "base/unicode_case.h"

namespace velmora {
Json codex_login_status(std::string const& executable, std::string const& search_path,
    std::optional<std::string> const& home)
{
    auto run = run_provider_cli(executable, { "login", "status" }, search_path, home_variable("CODEX_HOME", home));
    auto output = run ? run->output : std::string();
    // Counts as logged in only when the run started, exited with status 0 and its lowercased
    // output lacks "not logged in". A run that cannot start gives an empty detail and false.
    bool logged_in = run && run->success && to_lower_unicode(output).find("not logged in") == std::string::npos;
    // Matches the output's own casing, and "ChatGPT" is tested before "API", so output that
    // mentions both reads as chatgpt.
    char const* method = output.find("ChatGPT") != std::string::npos ? "chatgpt"
        : output.find("API") != std::string::npos                  ? "api_key"
                                                                   : "";
    Json status = Json::object();
    status["logged_in"] = logged_in;
    status["method"] = method;
    status["detail"] = output;
    return status;
}

Json claude_auth_status(std::string const& executable, std::string const& search_path,
    std::optional<std::string> const& home)
{
    auto run = run_provider_cli(executable, { "auth", "status", "--json" }, search_path,
        home_variable("CLAUDE_CONFIG_DIR", home));
    // The exit status says nothing here: the tool exits with 1 when it is logged out.
    Json document = run ? Json::parse(run->output, nullptr, false) : Json(nullptr);
    auto logged_in = json_member(document, "loggedIn");
    Json status = Json::object();
    // Only a real boolean true counts, so a missing field, a string "true", or output that failed
    // to parse all read as logged out.
    status["logged_in"] = logged_in.is_boolean() && logged_in.get<bool>();
    status["account"] = json_member(document, "email");
    status["plan"] = json_member(document, "subscriptionType");
    status["method"] = json_member(document, "authMethod");
    status["org"] = json_member(document, "orgName");
    return status;
}

Json provider_login_status(std::string const& provider, std::string const& executable,
    std::string const& search_path, std::optional<std::string> const& home)
{
    // Any provider other than "codex" gets the claude check.
    if (provider == "codex")
        return codex_login_status(executable, search_path, home);
    return claude_auth_status(executable, search_path, home);
}

void install_failover_login_check()
{
    set_login_check([](std::string const& provider, std::string const& command, std::string const& path_env,
                        std::optional<std::string> const& home) {
        auto status = provider_login_status(provider, command, path_env, home);
        // Both checks always store a boolean in logged_in, so comparing it with true gives the
        // flag.
        return status["logged_in"] == true;
    });
}

} // namespace velmora
