/*
 * Restarts the running program in place on Linux. The path comes from /proc/self/exe and the
 * arguments from /proc/self/cmdline. Every descriptor above 2 is marked close-on-exec before
 * execv, which keeps the current environment. Relaunch returns only when reading the command line
 * or the exec fails.
 */
#include "desktop/relaunch.h"

#include "base/fs.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace velmora::desktop {
namespace {

// Descriptors opened without close-on-exec (by GTK, libraries or us) must not outlive the old
// program in the new one.
void close_descriptors_on_exec()
{
    // Marks descriptors 3 and up close-on-exec without closing them, so they stay usable if the
    // exec then fails. Standard input, output and error carry over. When the call fails, the loop
    // below does the same one descriptor at a time.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    long limit = ::sysconf(_SC_OPEN_MAX);
    // Counts up to 65536 when sysconf reports no limit. F_GETFD fails on numbers that are not
    // open, and those are skipped.
    for (int fd = 3; fd < (limit > 0 ? limit : 65536); ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

std::filesystem::path current_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

Error relaunch(std::filesystem::path const& executable)
{
    if (executable.empty())
        return make_error("the executable's path is unknown");
    auto command_line = read_file("/proc/self/cmdline");
    if (!command_line)
        return make_error("cannot read the command line: " + command_line.error().message);
    std::vector<std::string> arguments;
    // The arguments are NUL-separated with a trailing NUL. For "a\0-b\0" this gives ["a", "-b"],
    // and start then passes the end. A last argument without a NUL ends at npos.
    for (size_t start = 0; start < command_line->size();) {
        auto end = command_line->find('\0', start);
        if (end == std::string::npos)
            end = command_line->size();
        arguments.emplace_back(command_line->substr(start, end - start));
        start = end + 1;
    }
    // An empty command line still gives execv the executable as argv[0].
    if (arguments.empty())
        arguments.push_back(executable.string());
    // The pointers point into arguments, which must outlive execv. The list ends with the null
    // pointer execv expects.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    close_descriptors_on_exec();
    ::execv(executable.c_str(), argv.data());
    // Reached only when execv failed, and errno is read at once. The descriptors stay marked
    // close-on-exec.
    return make_error("cannot start " + executable.string() + ": " + os_error_text(errno));
}

} // namespace velmora::desktop
