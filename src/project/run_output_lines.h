#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

/// Turns a run's combined output, as it arrives, into the lines of its log: a line ends at
/// "\n", which is removed together with a "\r" right before it; each line is read as UTF-8
/// (an invalid sequence becomes U+FFFD) and loses its terminal escape sequences.
///
/// A line is kept whole up to `max_line_bytes`; beyond that it continues on a new log line, so
/// a command that never prints a line feed cannot take all memory, and nothing is lost.
class RunOutputLines {
public:
    static constexpr size_t max_line_bytes = 256 * 1024;
    using OnLine = std::function<void(std::string line)>;

    explicit RunOutputLines(OnLine on_line) : m_on_line(std::move(on_line)) {}

    /// Takes the next bytes of the output; hands over each line they complete.
    void feed(std::string_view bytes);

    /// Ends the output: a last line without "\n" still counts.
    void finish();

private:
    void emit(std::string_view raw);

    OnLine m_on_line;
    std::string m_pending; // bytes of the unfinished line
};

/// Removes terminal colour and cursor sequences: ESC "[" up to and including the next ASCII
/// letter (or to the end), a lone ESC before any other character (which stays), and an ESC at
/// the end. Every other character, control characters included, stays as it is.
std::string strip_terminal_escapes(std::string_view line);

} // namespace velmora
