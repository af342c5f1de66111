#pragma once

#include "base/result.h"
#include "tools/unique_fd.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

/// Keystrokes a terminal has not taken yet. A page write never waits for a shell that is busy
/// (it runs on the main thread): what the terminal does not accept at once waits here, and the
/// terminal's reader thread hands it over, in order, as the terminal makes room.
class TerminalInput {
public:
    /// A queue with its wake-up pipe; the system's error text when the pipe cannot be made.
    static Result<std::shared_ptr<TerminalInput>> create();

    /// Writes what the non-blocking terminal `fd` takes now and keeps the rest behind anything
    /// already waiting; fails when the terminal refuses the write itself, and refuses the whole
    /// write (a Thai text) when what waits would grow beyond 4 MiB.
    Status write(int fd, std::string_view bytes);

    /// Hands waiting bytes to `fd` as far as it takes them; a terminal that refuses them (its
    /// shell is gone) drops them. Reader thread.
    void flush(int fd);

    /// Whether bytes wait (the reader then also waits for room on the terminal).
    bool waiting() const;

    /// The descriptor that becomes readable when bytes start to wait, and the way to empty it.
    int wake_fd() const { return m_wake_read.get(); }
    void clear_wake();

private:
    TerminalInput(UniqueFd wake_read, UniqueFd wake_write);

    // Writes from the front of `bytes` until the terminal is full; the count written, or the
    // errno of a refused write.
    static Result<size_t> write_some(int fd, std::string_view bytes);

    mutable std::mutex m_lock;
    std::string m_pending;
    UniqueFd m_wake_read;
    UniqueFd m_wake_write;
};

} // namespace velmora
