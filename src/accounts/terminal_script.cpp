#include "accounts/terminal_script.h"

#include "accounts/provider_cli.h"
#include "base/fs.h"
#include "base/text.h"
#include "tools/child_process.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// A terminal emulator and the option before the script that makes it run one program.
struct Terminal {
    char const* program;
    char const* option; // nullptr: the script alone
};

// x-terminal-emulator is the system's chosen one on Debian and its relatives; the rest are
// tried in turn where it is missing.
constexpr std::array<Terminal, 9> terminals { {
    { "x-terminal-emulator", "-e" },
    { "gnome-terminal", "--" },
    { "konsole", "-e" },
    { "xfce4-terminal", "-x" },
    { "mate-terminal", "-x" },
    { "kitty", nullptr },
    { "alacritty", "-e" },
    { "foot", nullptr },
    { "xterm", "-e" },
} };

std::optional<std::string> find_program(std::string const& name, std::string const& path_env)
{
    for (auto const& folder : split_search_path(path_env)) {
        if (folder.empty())
            continue;
        auto candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<std::vector<std::string>> terminal_command(std::string const& path_env, std::string const& script)
{
    if (auto chosen = env_text("VELMORA_TERMINAL"))
        return std::vector<std::string> { *chosen, script };
    for (auto const& terminal : terminals) {
        auto program = find_program(terminal.program, path_env);
        if (!program)
            continue;
        std::vector<std::string> command { *program };
        if (terminal.option)
            command.push_back(terminal.option);
        command.push_back(script);
        return command;
    }
    return make_error("ไม่พบโปรแกรม terminal ในเครื่องนี้ — ติดตั้งสักตัว (เช่น sudo apt install xterm) "
                      "หรือตั้งตัวแปร VELMORA_TERMINAL เป็นโปรแกรม terminal ที่มีอยู่ แล้วเปิด Velmora ใหม่");
}

// A terminal emulator lives as long as its window. It is started from a short-lived shell in a
// session of its own, so the application neither waits for the window nor takes it down with it.
Status launch_detached(std::vector<std::string> const& command, std::string const& path_env)
{
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = { "-c", "\"$@\" </dev/null >/dev/null 2>&1 &", "sh" };
    options.args.insert(options.args.end(), command.begin(), command.end());
    options.set_env("PATH", path_env);
    options.grouping = Grouping::NewSession;
    auto shell = TRY(spawn(options));
    TRY(shell.wait());
    return Ok {};
}

// The labels are the page's own, so the owner finds the button they are told to press.
std::string closing_note(ReturnTo return_to)
{
    switch (return_to) {
    case ReturnTo::Welcome:
        return "เสร็จแล้ว — กลับไปที่ Velmora แล้วกด \"↻ ตรวจอีกครั้ง\" (ปิดหน้าต่างนี้ได้)";
    case ReturnTo::WelcomeOrAccounts:
        return "เสร็จแล้ว — กลับไปที่ Velmora แล้วกด \"↻ ตรวจสอบอีกครั้ง\" ในหน้าบัญชี AI หรือ \"↻ ตรวจอีกครั้ง\" "
               "ในหน้าเริ่มต้น (ปิดหน้าต่างนี้ได้)";
    case ReturnTo::GitView:
        return "เสร็จแล้ว — กลับไปที่ Velmora แล้วกด \"↻\" ในหน้า Git (ปิดหน้าต่างนี้ได้)";
    }
    return {};
}

} // namespace

std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string with_home_export(std::optional<std::string> const& home, std::string_view variable,
    std::string const& command)
{
    if (!home)
        return command;
    return "export " + std::string(variable) + "=" + shell_quote(*home) + "\n" + command;
}

std::string terminal_script_text(std::string_view banner, std::string_view script, ReturnTo return_to)
{
    std::string text;
    // bash stands in for the login zsh of other systems; both read the user's login profile.
    text += "#!/bin/bash -l\n";
    text += "clear\n";
    text += "echo " + shell_quote("== Velmora: " + std::string(banner) + " ==") + "\n";
    text += "echo\n";
    text += script;
    text += "\n";
    text += "echo\n";
    text += "echo " + shell_quote(closing_note(return_to)) + "\n";
    // Terminal emulators here close their window as soon as the script ends; waiting for Enter
    // leaves the outcome on screen until the user has read it.
    text += "read -r _\n";
    return text;
}

Status run_in_terminal_window(std::filesystem::path const& config_dir, std::string const& path_env,
    std::string const& id, std::string_view banner, std::string_view script, ReturnTo return_to)
{
    auto folder = config_dir / "scripts";
    TRY(create_private_folders(folder));
    auto file = folder / (id + ".command");
    TRY(write_file_atomic(file, terminal_script_text(banner, script, return_to), 0755));
    if (::chmod(file.c_str(), 0755) != 0)
        return make_error(os_error_text(errno));
    auto command = TRY(terminal_command(path_env, file.string()));
    return launch_detached(command, path_env);
}

} // namespace velmora
