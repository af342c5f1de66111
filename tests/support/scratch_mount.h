#pragma once

#include "base/fs.h"
#include "base/result.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace velmora::testing {

/// A small memory file system mounted on a fresh folder of its own for one test, to show what
/// the application does when the disk is full or read-only. Unmounted and removed when dropped
/// (lazily, should something still hold it).
class ScratchMount {
public:
    /// A tmpfs of `bytes` bytes; a failure names why, for the skip message of a test that
    /// runs where it cannot mount (mounting needs root).
    static Result<ScratchMount> tmpfs(size_t bytes)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-mount-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return make_error("cannot make a mount point: " + os_error_text(errno));
        auto options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("velmora-test", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            int error = errno;
            ::rmdir(pattern.c_str());
            return make_error("cannot mount a tmpfs here (" + os_error_text(error) + "); it needs root");
        }
        return ScratchMount(pattern, options);
    }

    ScratchMount(ScratchMount&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
        , m_options(std::move(other.m_options))
    {
    }
    ScratchMount& operator=(ScratchMount&&) = delete;
    ~ScratchMount()
    {
        if (m_path.empty())
            return;
        if (::umount(m_path.c_str()) != 0)
            ::umount2(m_path.c_str(), MNT_DETACH);
        ::rmdir(m_path.c_str());
    }

    std::filesystem::path const& path() const { return m_path; }

    /// Makes the whole file system read-only, or writable again.
    bool set_read_only(bool read_only)
    {
        unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
        return ::mount("velmora-test", m_path.c_str(), "tmpfs", flags, m_options.c_str()) == 0;
    }

    /// Fills every free byte with one file named `name`, so the next write that needs space
    /// fails with ENOSPC; removing that file frees the space again.
    bool fill(std::string const& name = "filler")
    {
        auto path = m_path / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::string block(4096, 'f');
        while (write_all(fd, block) == 0) {
        }
        // The last page may have taken part of a block; a single byte fills what is left.
        while (write_all(fd, "f") == 0) {
        }
        ::close(fd);
        return true;
    }

private:
    ScratchMount(std::filesystem::path path, std::string options)
        : m_path(std::move(path))
        , m_options(std::move(options))
    {
    }

    std::filesystem::path m_path;
    std::string m_options;
};

} // namespace velmora::testing
