#pragma once

#include <unistd.h>
#include <utility>

namespace velmora {

/// Sole owner of one file descriptor; closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    /// The descriptor, or -1 when none is held.
    int get() const { return m_fd; }

    /// Whether a descriptor is held.
    explicit operator bool() const { return m_fd >= 0; }

    /// Gives up ownership without closing.
    int release() { return std::exchange(m_fd, -1); }

    /// Closes the held descriptor (its close error is of no use to anyone) and takes `fd`.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd { -1 };
};

} // namespace velmora
