#pragma once

#include "support/patience.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace velmora::test {

/// Whether `pid` has ended: no longer there, or a zombie whose new parent has not reaped it yet.
inline bool process_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

/// Processes of the group `group` that have not ended (zombies count as ended: they only wait
/// for a parent to reap them).
inline int live_members_of_group(pid_t group)
{
    int live = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid pgrp ...; comm may hold blanks, so read after the last ')'.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t process_group = 0;
        rest >> state >> parent >> process_group;
        if (process_group == group && state != 'Z')
            ++live;
    }
    return live;
}

/// Waits up to `limit` for `pid` to end; a killed process takes a moment to go.
inline bool wait_until_ended(pid_t pid, std::chrono::milliseconds limit = velmora::testing::patience)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process_ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// A fresh folder under /tmp, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/velmora-tools-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

    /// Writes a file with `mode` and returns its path.
    std::filesystem::path write(std::string const& name, std::string const& contents, mode_t mode = 0755) const
    {
        auto file = m_path / name;
        std::ofstream(file, std::ios::binary) << contents;
        ::chmod(file.c_str(), mode);
        return file;
    }

private:
    std::filesystem::path m_path;
};

/// Reads a pid that a test script wrote to `file`, waiting up to `limit` for the write to land;
/// 0 when none did.
inline pid_t read_pid_file(std::filesystem::path const& file, std::chrono::milliseconds limit = velmora::testing::patience)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0)
            return pid;
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace velmora::test
