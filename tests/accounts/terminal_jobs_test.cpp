/*
 * Tests the jobs that open a terminal window. auth_action and gh_login write a bash script into
 * the data folder's scripts directory and hand its path to a terminal program, and shell_quote
 * keeps the paths inside those scripts literal. The TerminalJobs fixture sets VELMORA_TERMINAL to
 * a recording script that saves its arguments and a copy of the script it was handed; seen() waits
 * for that copy, so each test checks both the file on disk and what the terminal received. A
 * logout opens no terminal: it runs the tool directly and answers with what the tool printed.
 */
#include "account_fixtures.h"
#include "accounts/auth_actions.h"
#include "accounts/terminal_script.h"
#include "runner_harness.h"
#include "tools/capture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora {
namespace {

using testing::claude_logged_in;
using testing::put_file;
using testing::real_cli;
using testing::RunnerHarness;
using testing::shell_script;
using testing::TempDir;

namespace fs = std::filesystem;

// The answer that every successful terminal job returns.
std::string const opened = "เปิดหน้าต่าง Terminal แล้ว ทำตามขั้นตอนในนั้น";

// The last words of each script name the button, by its label on the page that started the job.
std::string const after_install = "เสร็จแล้ว — กลับไปที่ Velmora แล้วกด \"↻ ตรวจอีกครั้ง\" (ปิดหน้าต่างนี้ได้)";
// The closing line is chosen by the kind of job: installs, provider logins and the GitHub login
// each have their own.
std::string const after_login = "เสร็จแล้ว — กลับไปที่ Velmora แล้วกด \"↻ ตรวจสอบอีกครั้ง\" ในหน้าบัญชี AI หรือ "
                                "\"↻ ตรวจอีกครั้ง\" ในหน้าเริ่มต้น (ปิดหน้าต่างนี้ได้)";
std::string const after_github = "เสร็จแล้ว — กลับไปที่ Velmora แล้วกด \"↻\" ในหน้า Git (ปิดหน้าต่างนี้ได้)";

// The script file as the user's terminal receives it, written out line by line.
std::string script_file(std::string const& banner, std::string const& job, std::string const& closing)
{
    // The script runs under bash -l, a login shell. It clears the screen, shows the banner, runs
    // the job and prints the closing line. It then waits on read, so the window stays open until
    // Enter is pressed.
    return "#!/bin/bash -l\n"
           "clear\n"
           "echo '== Velmora: "
        + banner + " =='\n" + "echo\n" + job + "\n" + "echo\n" + "echo '" + closing + "'\n" + "read -r _\n";
}

// A single quote inside the text becomes '\'': close the quotes, add an escaped quote, open them
// again. Every other character, including $, backticks, double quotes and backslashes, is left as
// it is.
TEST(ShellQuote, EverythingStaysLiteralInsideTheQuotes)
{
    struct Case {
        char const* text;
        char const* quoted;
    } const cases[] = {
        { "", "''" },
        { "/usr/bin/codex", "'/usr/bin/codex'" },
        { "Bob's Tools/codex", "'Bob'\\''s Tools/codex'" },
        { "$(rm x) `y` \"z\" \\", "'$(rm x) `y` \"z\" \\'" },
        { "''", "''\\'''\\'''" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(shell_quote(row.text), row.quoted);
        // The shell reads back exactly the text.
        SpawnOptions echo;
        echo.program = "/bin/sh";
        // printf %s prints its argument with no newline added, so the output must equal the
        // original text exactly.
        echo.args = { "-c", std::string("printf %s ") + row.quoted };
        echo.stdout_mode = Stdio::Pipe;
        auto child = spawn(echo);
        ASSERT_TRUE(child.ok());
        auto output = capture_output(*child, std::chrono::steady_clock::now() + testing::patience, { 1u << 20 });
        EXPECT_EQ(output->out, row.text);
    }
}

// The application's state with two accounts, and a terminal that only records what it was
// asked to open.
class TerminalJobs : public ::testing::Test {
protected:
    // harness is built from accounts_config in the initializer list; the recorder is set up
    // afterwards, in the body.
    TerminalJobs() : harness(accounts_config())
    {
        // The recorder copies the script to .tmp and then renames it to .seen, so seen() never
        // reads a half-written copy. Its arguments go to .args, one per line.
        recorder = shell_script(tools.path() / "terminal",
            "printf '%s\\n' \"$@\" > \"$0.args\"; cp \"$1\" \"$0.tmp\" && mv \"$0.tmp\" \"$0.seen\"");
        ::setenv("VELMORA_TERMINAL", recorder.c_str(), 1);
    }
    ~TerminalJobs() override { ::unsetenv("VELMORA_TERMINAL"); }

    static Config accounts_config()
    {
        Config config;
        // The codex path holds a space and a single quote, and the claude account home holds a
        // space, so the scripts show shell_quote at work.
        config.settings.codex_path = "/opt/Bob's Tools/codex";
        config.settings.claude_path = "/usr/local/bin/claude";
        config.settings.accounts = { { "cl1", "claude", "งาน", "/h/cl 1" }, { "cx1", "codex", "บ้าน", "/h/cx1" } };
        return config;
    }

    // What the terminal was given to open, once it has run; none when nothing came in time.
    std::optional<std::string> seen(std::chrono::milliseconds timeout = testing::patience)
    {
        // Returns none on timeout. Removing .seen after reading it means the next job's copy is
        // waited for on its own.
        if (!RunnerHarness::wait_until([&] { return fs::exists(recorder + ".seen"); }, timeout))
            return std::nullopt;
        auto text = read_file(recorder + ".seen");
        fs::remove(recorder + ".seen");
        return text.ok() ? std::optional(*text) : std::nullopt;
    }

    fs::path scripts() { return harness.data_dir() / "scripts"; }

    TempDir tools;
    std::string recorder;
    RunnerHarness harness;
};

TEST_F(TerminalJobs, EachJobWritesItsScriptAndOpensItInATerminal)
{
    // The codex path as shell_quote writes it into the script.
    std::string const codex = "'/opt/Bob'\\''s Tools/codex'";
    std::string const claude = "'/usr/local/bin/claude'";
    // The script name depends only on the provider and the kind of job, so login and login_api
    // share the provider's -login file. A named account exports its folder as CLAUDE_CONFIG_DIR or
    // CODEX_HOME before the tool runs. An empty account runs the tool with the machine's own
    // login.
    struct Case {
        char const* provider;
        char const* action;
        char const* account;
        char const* id;
        std::string banner;
        std::string job;
        std::string closing;
    } const cases[] = {
        { "claude", "login", "cl1", "claude-login", "เข้าสู่ระบบ Claude (แพ็กเกจ Pro/Max/Team)",
            "export CLAUDE_CONFIG_DIR='/h/cl 1'\n" + claude + " auth login --claudeai", after_login },
        { "claude", "login", "", "claude-login", "เข้าสู่ระบบ Claude (แพ็กเกจ Pro/Max/Team)",
            claude + " auth login --claudeai", after_login },
        { "claude", "login_api", "cl1", "claude-login", "เข้าสู่ระบบ Claude ด้วย Anthropic Console (จ่ายตาม API)",
            "export CLAUDE_CONFIG_DIR='/h/cl 1'\n" + claude + " auth login --console", after_login },
        { "codex", "login", "cx1", "codex-login", "เข้าสู่ระบบ ChatGPT", "export CODEX_HOME='/h/cx1'\n" + codex + " login",
            after_login },
        { "codex", "login_api", "", "codex-login", "ใช้ OpenAI API key",
            "read -rsp 'วาง OpenAI API key แล้วกด Enter: ' K\necho\nprintf %s \"$K\" | " + codex
                + " login --with-api-key\nunset K",
            after_login },
        { "codex", "install", "cx1", "codex-install", "ติดตั้ง Codex CLI (ChatGPT)",
            "if command -v npm >/dev/null; then npm install -g @openai/codex; elif command -v brew >/dev/null; then "
            "brew install codex; else echo 'ต้องมี Node.js (npm) หรือ Homebrew ก่อน — ติดตั้ง npm ด้วยตัวจัดการแพ็กเกจของเครื่องนี้ "
            "(เช่น sudo apt install npm) แล้วลองติดตั้งอีกครั้ง'; fi",
            after_install },
        { "claude", "install", "", "claude-install", "ติดตั้ง Claude Code", "curl -fsSL https://claude.ai/install.sh | bash",
            after_install },
        { "git", "install", "", "git-install", "ติดตั้ง Git ด้วยตัวจัดการแพ็กเกจของระบบ (apt / dnf / pacman)",
            "if command -v apt-get >/dev/null; then sudo apt-get install -y git; elif command -v dnf >/dev/null; then "
            "sudo dnf install -y git; elif command -v pacman >/dev/null; then sudo pacman -S --needed git; else echo "
            "'ไม่พบ apt-get, dnf หรือ pacman — ติดตั้ง Git ด้วยตัวจัดการแพ็กเกจของเครื่องนี้'; fi",
            after_install },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.provider) + " " + row.action + " " + row.account);
        auto answer = auth_action(*harness.state(), row.provider, row.action, row.account);
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        EXPECT_EQ(*answer, opened);
        auto file = scripts() / (std::string(row.id) + ".command");
        EXPECT_EQ(testing::text_of(file), script_file(row.banner, row.job, row.closing));
        // The script is checked for mode 0755 so that the terminal can run it directly.
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_EQ(seen(), script_file(row.banner, row.job, row.closing));
        // The terminal gets the script path as its only argument.
        EXPECT_EQ(testing::text_of(recorder + ".args"), file.string() + "\n");
    }

    ASSERT_TRUE(gh_login(*harness.state()).ok());
    EXPECT_EQ(seen(), script_file("เข้าสู่ระบบ GitHub", "gh auth login", after_github));
    EXPECT_TRUE(fs::exists(scripts() / "github-login.command"));
}

TEST_F(TerminalJobs, BothLoginsOfAProviderShareOneFile)
{
    // Both codex logins write codex-login.command. The later login_api job replaces the first
    // file, so only the API-key job is left.
    ASSERT_TRUE(auth_action(*harness.state(), "codex", "login", "cx1").ok());
    ASSERT_TRUE(auth_action(*harness.state(), "codex", "login_api", "").ok());
    std::vector<std::string> files;
    for (auto const& entry : fs::directory_iterator(scripts()))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string> { "codex-login.command" });
    EXPECT_NE(read_file(scripts() / "codex-login.command")->find("login --with-api-key"), std::string::npos);
}

// An account id that is not stored is refused with the account error, even with a valid action.
// Providers and actions are matched exactly, case included, and an empty action is unknown.
TEST_F(TerminalJobs, UnknownAccountsAndActionsWriteNothing)
{
    struct Case {
        char const* provider;
        char const* action;
        char const* account;
        char const* error;
    } const cases[] = {
        { "codex", "install", "nope", "ไม่พบบัญชีนี้" },
        { "claude", "logout", "nope", "ไม่พบบัญชีนี้" },
        { "git", "login", "", "unknown action" },
        { "gh", "install", "", "unknown action" },
        { "codex", "Login", "", "unknown action" },
        { "claude", "", "cl1", "unknown action" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.provider) + " " + row.action);
        auto answer = auth_action(*harness.state(), row.provider, row.action, row.account);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().message, row.error);
    }
    // No failing call creates the scripts directory or starts the terminal; the test waits 300 ms
    // for a copy that must not come.
    EXPECT_FALSE(fs::exists(scripts()));
    EXPECT_FALSE(seen(std::chrono::milliseconds(300)));
}

TEST_F(TerminalJobs, WithoutASettingTheFirstTerminalOnTheSearchPathOpensTheScript)
{
    ::unsetenv("VELMORA_TERMINAL");
    auto bin = tools.path() / "bin";
    // Both programs are on the search path, but only x-terminal-emulator is expected to run, and
    // it receives -e followed by the script path.
    auto xterm = shell_script(bin / "xterm", "printf '%s\\n' \"$@\" > \"$0.args\"");
    auto chosen = shell_script(bin / "x-terminal-emulator", "printf '%s\\n' \"$@\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0.args\"");
    harness.state()->path_env = bin.string() + ":/usr/bin:/bin";
    ASSERT_TRUE(gh_login(*harness.state()).ok());
    // x-terminal-emulator writes to .tmp and then renames, so once .args exists it holds the full
    // list of arguments.
    ASSERT_TRUE(RunnerHarness::wait_until([&] { return fs::exists(chosen + ".args"); }));
    EXPECT_EQ(testing::text_of(chosen + ".args"), "-e\n" + (scripts() / "github-login.command").string() + "\n");
    EXPECT_FALSE(fs::exists(xterm + ".args"));

    // With no terminal on the search path, gh_login fails with the error checked below.
    harness.state()->path_env = "/nonexistent";
    auto none = gh_login(*harness.state());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "ไม่พบโปรแกรม terminal ในเครื่องนี้ — ติดตั้งสักตัว (เช่น sudo apt install xterm) "
                                    "หรือตั้งตัวแปร VELMORA_TERMINAL เป็นโปรแกรม terminal ที่มีอยู่ แล้วเปิด Velmora ใหม่");
}

TEST_F(TerminalJobs, TheApiKeyScriptHandsTheKeyToTheToolAndNowhereElse)
{
    // This codex script saves its arguments and everything it reads on stdin, so the test can see
    // exactly what the job handed it.
    auto codex = shell_script(tools.path() / "codex", "printf '%s ' \"$@\" > \"$0.args\"; cat > \"$0.stdin\"");
    harness.state()->config.lock()->settings.codex_path = codex;
    ASSERT_TRUE(auth_action(*harness.state(), "codex", "login_api", "cx1").ok());

    SpawnOptions terminal;
    // The script is run with bash directly, as the terminal would run it, and the test writes to
    // its stdin in place of a person typing.
    terminal.program = "/bin/bash";
    terminal.args = { (scripts() / "codex-login.command").string() };
    terminal.stdin_mode = Stdio::Pipe;
    terminal.stdout_mode = Stdio::Pipe;
    terminal.stderr_mode = Stdio::Pipe;
    terminal.set_env("HOME", tools.path().string());
    auto child = spawn(terminal);
    ASSERT_TRUE(child.ok());
    std::string typed = "sk-secret-123\n\n"; // the key, then Enter on the closing line
    ASSERT_EQ(::write(child->stdin_pipe().get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // Closing the write end gives the script end of input after the two lines.
    child->stdin_pipe().reset();
    auto output = capture_output(*child, std::chrono::steady_clock::now() + testing::patience, { 1u << 20 });
    ASSERT_TRUE(output.ok());
    ASSERT_TRUE(output->status && output->status->success()) << output->err;

    // The key reaches codex only on stdin, without a trailing newline, and appears neither in
    // codex's arguments nor in the terminal's output: read -s hides it and printf %s passes it on.
    EXPECT_EQ(testing::text_of(codex + ".stdin"), "sk-secret-123");
    EXPECT_EQ(testing::text_of(codex + ".args"), "login --with-api-key ");
    EXPECT_EQ(output->out.find("sk-secret"), std::string::npos);
    EXPECT_EQ(output->err.find("sk-secret"), std::string::npos);
    EXPECT_NE(output->out.find("== Velmora: ใช้ OpenAI API key =="), std::string::npos);
}

TEST_F(TerminalJobs, ALogoutRunsTheToolAndAnswersWhatItSaid)
{
    ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
    ::setenv("HOME", tools.path().c_str(), 1);
    // Logs codex in with a test API key under codex_home, so that the logout has an auth.json to
    // remove.
    auto codex_home = tools.path() / "codex-home";
    fs::create_directories(codex_home);
    SpawnOptions login;
    login.program = "/bin/sh";
    login.args = { "-c", "printf sk-test | \"$0\" login --with-api-key >/dev/null 2>&1", real_cli("codex") };
    login.set_env("CODEX_HOME", codex_home.string());
    ASSERT_TRUE(spawn(login).value().wait().value().success());
    auto claude_home = tools.path() / "claude-home";
    fs::create_directories(claude_home);
    auto failing = shell_script(tools.path() / "failing", "echo 'error: no such login' >&2; exit 1");

    struct Case {
        char const* name;
        char const* provider;
        std::string executable;
        std::string home;
        std::optional<std::string> answer; // none: the error "รันไม่ได้"
        fs::path gone;                     // a file the logout removes
    } const cases[] = {
        { "codex", "codex", real_cli("codex"), codex_home.string(), "Successfully logged out", codex_home / "auth.json" },
        { "claude", "claude", real_cli("claude"), claude_home.string(), "Successfully logged out from your Anthropic account.",
            {} },
        { "a failed logout answers its words", "codex", failing, codex_home.string(), "error: no such login", {} },
        { "a tool that cannot start", "claude", (tools.path() / "missing").string(), claude_home.string(), std::nullopt,
            {} },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        {
            // The lock is held in its own block so that it is released before auth_action runs.
            auto config = harness.state()->config.lock();
            config->settings.codex_path = row.executable;
            // Both paths are set to the row's executable, so one setting serves whichever provider
            // the row names.
            config->settings.claude_path = row.executable;
            config->settings.accounts = { { "acc", row.provider, "A", row.home } };
        }
        // A fixed search path keeps node reachable for the real tools.
        harness.state()->path_env = "/usr/bin:/bin";
        auto answer = auth_action(*harness.state(), row.provider, "logout", "acc");
        if (!row.answer) {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error().message, "รันไม่ได้");
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // The answer is the tool's output, matched as a substring. A failing exit still answers
        // with its words rather than an error, as the third row shows.
        EXPECT_NE(answer->find(*row.answer), std::string::npos) << *answer;
        if (!row.gone.empty()) {
            EXPECT_FALSE(fs::exists(row.gone));
        }
    }
}

} // namespace
} // namespace velmora
