#pragma once

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace velmora::testing {

/// Whether some connection holds SQLite's shared lock on a file (a read lock on its shared byte
/// range): a statement reading the file is under way. An open-file-description lock sees the
/// record locks of this very process too, which is where the members' connections take theirs
/// when they read in the test's process. The descriptor stays open for the probe's life:
/// closing any descriptor of a file drops this process's record locks on it.
class SqliteReadLockProbe {
public:
    explicit SqliteReadLockProbe(std::filesystem::path const& file)
        : m_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~SqliteReadLockProbe() { ::close(m_fd); }
    SqliteReadLockProbe(SqliteReadLockProbe const&) = delete;
    SqliteReadLockProbe& operator=(SqliteReadLockProbe const&) = delete;

    bool held() const
    {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000 + 2; // SQLite's shared range starts two bytes past its pending byte
        lock.l_len = 510;
        return ::fcntl(m_fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    }

private:
    int m_fd;
};

} // namespace velmora::testing
