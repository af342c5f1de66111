#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

/// Cuts a byte stream into lines as it arrives: a line ends at "\n", which is removed together
/// with a "\r" right before it. A line longer than the bound is dropped whole (a tool that
/// prints an endless line must not take all memory); the lines after it are kept.
class LineSplitter {
public:
    static constexpr size_t default_max_line_bytes = 64 * 1024 * 1024;

    explicit LineSplitter(size_t max_line_bytes = default_max_line_bytes) : m_max_line_bytes(max_line_bytes) {}

    /// Takes the next bytes of the stream; calls `on_line(std::string_view)` for each line they end.
    template<typename OnLine>
    void feed(std::string_view bytes, OnLine&& on_line)
    {
        while (!bytes.empty()) {
            auto end = bytes.find('\n');
            auto piece = bytes.substr(0, end);
            if (!m_dropping) {
                if (m_line.size() + piece.size() > m_max_line_bytes) {
                    m_dropping = true;
                    m_line.clear();
                } else if (end != std::string_view::npos && m_line.empty()) {
                    // The whole line is in this chunk: hand it over without copying.
                    emit(piece, on_line);
                } else {
                    m_line.append(piece);
                }
            }
            if (end == std::string_view::npos)
                return;
            if (!m_dropping && !m_line.empty())
                emit(m_line, on_line);
            m_line.clear();
            m_dropping = false;
            bytes.remove_prefix(end + 1);
        }
    }

    /// Ends the stream: a last line without "\n" still counts.
    template<typename OnLine>
    void finish(OnLine&& on_line)
    {
        if (!m_dropping && !m_line.empty())
            emit(m_line, on_line);
        m_line.clear();
        m_dropping = false;
    }

private:
    template<typename OnLine>
    static void emit(std::string_view line, OnLine& on_line)
    {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        on_line(line);
    }

    size_t m_max_line_bytes;
    std::string m_line;
    bool m_dropping { false };
};

} // namespace velmora
