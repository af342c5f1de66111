#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

/// A terminal's replay buffer: the last output bytes and the running count of every byte
/// the terminal ever produced, so a page that redraws from it can tell which live chunks it
/// already holds. Shared by the session and its reader; every call takes the buffer's lock.
class TerminalBuffer {
public:
    static constexpr size_t capacity = 400'000;

    /// What a redraw starts from: the base64 of the kept bytes and the count they end at.
    struct Replay {
        std::string data;
        uint64_t end { 0 };
    };

    /// Appends one chunk, keeps the last `capacity` bytes and returns the new running count.
    uint64_t append(std::string_view bytes);

    /// The kept bytes in base64 and the running count, read together.
    Replay replay();

private:
    std::mutex m_mutex;
    std::string m_data;
    uint64_t m_end { 0 };
};

} // namespace velmora
