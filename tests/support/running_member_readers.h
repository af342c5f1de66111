#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::testing {

/// The member readers this process started that are still running (not yet exited), found by
/// their command in /proc.
inline std::vector<pid_t> running_member_readers()
{
    std::vector<pid_t> readers;
    auto own = std::to_string(::getpid());
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends while it is read fails the read: it is no longer running.
        std::string text;
        try {
            std::ifstream stat(entry.path() / "stat");
            text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
        } catch (std::exception const&) {
            continue;
        }
        auto close = text.rfind(')');
        if (close == std::string::npos || text.find("(velmora-member-") == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == own && state != "Z")
            readers.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return readers;
}

} // namespace velmora::testing
