#include "tools/login_path.h"

#include "base/text.h"
#include "tools/capture.h"
#include "tools/child_process.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

std::string password_database_shell()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
        && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !entry.pw_shell || !*entry.pw_shell || !is_valid_utf8(entry.pw_shell))
        return {};
    return entry.pw_shell;
}

std::string shell_search_path(std::chrono::milliseconds timeout)
{
    SpawnOptions options;
    options.program = login_shell();
    options.args = { "-lic", "printf %s \"$PATH\"" };
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Null;
    // An interactive shell with a controlling terminal may stop itself for job control; in a
    // session of its own it has none, and the time-out can end everything it started.
    options.grouping = Grouping::NewSession;
    auto child = spawn(options);
    if (!child)
        return {};
    // A search path is a line of text; a start-up file that prints without end must not hold
    // start-up's memory. Past the bound it counts as printing nothing.
    constexpr OutputLimit path_limit { 1u << 20, OutputLimit::Past::Fail };
    auto captured = capture_output(*child, std::chrono::steady_clock::now() + timeout, path_limit);
    if (!captured || !captured->status)
        return {};
    return trim_unicode_whitespace(decode_utf8_lossy(captured->out));
}

} // namespace

std::string login_shell()
{
    if (auto shell = env_text("SHELL"))
        return *shell;
    if (auto shell = password_database_shell(); !shell.empty())
        return shell;
    return "/bin/sh";
}

std::string capture_login_path(std::chrono::milliseconds timeout)
{
    std::string fallback = env_text("HOME").value_or("")
        + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    std::string captured = shell_search_path(timeout);
    if (captured.empty())
        return fallback;
    return captured + ":" + fallback;
}

} // namespace velmora
