#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The text in single quotes for the shell, each "'" inside written as "'\''".
std::string shell_quote(std::string_view text);

/// With an account folder: "export <variable>=<quoted folder>", a line feed, then the command;
/// without one, the command unchanged.
std::string with_home_export(std::optional<std::string> const& home, std::string_view variable,
    std::string const& command);

/// Where the owner goes back to when a job is done: the button of the page that started it,
/// named by its label.
enum class ReturnTo {
    Welcome,           // an install, offered only on the welcome screen
    WelcomeOrAccounts, // a login, offered on the welcome screen and in the accounts view
    GitView,           // the GitHub login of the git view
};

/// The whole text of a job's script file: banner, the job's script, and a closing note that
/// names the button to press on return.
std::string terminal_script_text(std::string_view banner, std::string_view script, ReturnTo return_to);

/// Writes `<config folder>/scripts/<id>.command` (mode 0755) and opens it in a terminal window
/// of the user: the program named by VELMORA_TERMINAL, else the first terminal emulator found
/// on `path_env`. Returns once the terminal has been started; the job runs there on its own.
Status run_in_terminal_window(std::filesystem::path const& config_dir, std::string const& path_env,
    std::string const& id, std::string_view banner, std::string_view script, ReturnTo return_to);

} // namespace velmora
