/*
 * Keeps the newest terminal output and a running byte count, changed and read together under one
 * lock.
 */
#include "terminal/terminal_buffer.h"

#include "base/base64.h"

namespace velmora {

uint64_t TerminalBuffer::append(std::string_view bytes)
{
    std::lock_guard lock(m_mutex);
    m_data.append(bytes);
    if (m_data.size() > capacity)
        m_data.erase(0, m_data.size() - capacity);
    // Counts every appended byte, trimmed ones included, so `end` keeps growing past `capacity`.
    m_end += bytes.size();
    return m_end;
}

TerminalBuffer::Replay TerminalBuffer::replay()
{
    std::lock_guard lock(m_mutex);
    return Replay { encode_base64(m_data), m_end };
}

} // namespace velmora
