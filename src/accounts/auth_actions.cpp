#include "accounts/auth_actions.h"

#include "accounts/provider_cli.h"
#include "accounts/terminal_script.h"
#include "lib/app_state.h"

#include <optional>

namespace velmora {
namespace {

struct Job {
    char const* id;
    char const* banner;
    std::string script;
    ReturnTo return_to;
};

// On Linux Homebrew has no casks and there is no desktop app that brings the CLI along, so the
// fallback is the formula, and the owner is told how to get npm.
constexpr char const* codex_installer = "if command -v npm >/dev/null; then npm install -g @openai/codex; "
                                        "elif command -v brew >/dev/null; then brew install codex; "
                                        "else echo 'ต้องมี Node.js (npm) หรือ Homebrew ก่อน — ติดตั้ง npm ด้วยตัวจัดการแพ็กเกจของเครื่องนี้ (เช่น sudo apt install npm) แล้วลองติดตั้งอีกครั้ง'; fi";

constexpr char const* claude_installer = "curl -fsSL https://claude.ai/install.sh | bash";

// Git comes from the system's package manager; on a system with none of the three the owner
// is told so instead of the window ending as if git had been installed.
constexpr char const* git_installer = "if command -v apt-get >/dev/null; then sudo apt-get install -y git; "
                                      "elif command -v dnf >/dev/null; then sudo dnf install -y git; "
                                      "elif command -v pacman >/dev/null; then sudo pacman -S --needed git; "
                                      "else echo 'ไม่พบ apt-get, dnf หรือ pacman — ติดตั้ง Git ด้วยตัวจัดการแพ็กเกจของเครื่องนี้'; fi";

// bash's "read -p" stands in for zsh's "read 'K?prompt'"; the key never reaches the screen,
// the command line or the shell's history.
std::string codex_api_key_script(std::string const& codex)
{
    return std::string("read -rsp 'วาง OpenAI API key แล้วกด Enter: ' K\n") + "echo\n" + "printf %s \"$K\" | " + codex
        + " login --with-api-key\n" + "unset K";
}

std::optional<Job> terminal_job(std::string const& provider, std::string const& action,
    std::optional<std::string> const& home, std::string const& codex, std::string const& claude)
{
    if (provider == "codex") {
        if (action == "install")
            return Job { "codex-install", "ติดตั้ง Codex CLI (ChatGPT)", codex_installer, ReturnTo::Welcome };
        if (action == "login")
            return Job { "codex-login", "เข้าสู่ระบบ ChatGPT", with_home_export(home, "CODEX_HOME", codex + " login"),
                ReturnTo::WelcomeOrAccounts };
        if (action == "login_api")
            return Job { "codex-login", "ใช้ OpenAI API key", with_home_export(home, "CODEX_HOME", codex_api_key_script(codex)),
                ReturnTo::WelcomeOrAccounts };
    }
    if (provider == "claude") {
        if (action == "install")
            return Job { "claude-install", "ติดตั้ง Claude Code", claude_installer, ReturnTo::Welcome };
        if (action == "login")
            return Job { "claude-login", "เข้าสู่ระบบ Claude (แพ็กเกจ Pro/Max/Team)",
                with_home_export(home, "CLAUDE_CONFIG_DIR", claude + " auth login --claudeai"), ReturnTo::WelcomeOrAccounts };
        if (action == "login_api")
            return Job { "claude-login", "เข้าสู่ระบบ Claude ด้วย Anthropic Console (จ่ายตาม API)",
                with_home_export(home, "CLAUDE_CONFIG_DIR", claude + " auth login --console"), ReturnTo::WelcomeOrAccounts };
    }
    if (provider == "git" && action == "install")
        return Job { "git-install", "ติดตั้ง Git ด้วยตัวจัดการแพ็กเกจของระบบ (apt / dnf / pacman)", git_installer,
            ReturnTo::Welcome };
    return std::nullopt;
}

} // namespace

Result<std::string> auth_action(AppState& state, std::string const& provider, std::string const& action,
    std::string const& account)
{
    auto settings = clone_settings(state.config.lock()->settings);
    std::optional<std::string> home;
    if (!account.empty()) {
        for (auto const& candidate : settings.accounts) {
            if (candidate.id == account) {
                home = candidate.home;
                break;
            }
        }
        if (!home)
            return make_error("ไม่พบบัญชีนี้");
    }
    auto codex = shell_quote(settings.codex_path);
    auto claude = shell_quote(settings.claude_path);

    if (auto job = terminal_job(provider, action, home, codex, claude)) {
        TRY(run_in_terminal_window(
            state.config_path.parent_path(), state.path_env, job->id, job->banner, job->script, job->return_to));
        return std::string("เปิดหน้าต่าง Terminal แล้ว ทำตามขั้นตอนในนั้น");
    }

    std::optional<CliRun> run;
    if (provider == "codex" && action == "logout")
        run = run_provider_cli(settings.codex_path, { "logout" }, state.path_env, home_variable("CODEX_HOME", home));
    else if (provider == "claude" && action == "logout")
        run = run_provider_cli(settings.claude_path, { "auth", "logout" }, state.path_env,
            home_variable("CLAUDE_CONFIG_DIR", home));
    else
        return make_error("unknown action");
    if (!run)
        return make_error("รันไม่ได้");
    // A logout that fails still answers with what the tool said: the page shows it as it is.
    return run->output;
}

Status gh_login(AppState& state)
{
    return run_in_terminal_window(state.config_path.parent_path(), state.path_env, "github-login", "เข้าสู่ระบบ GitHub",
        "gh auth login", ReturnTo::GitView);
}

} // namespace velmora
