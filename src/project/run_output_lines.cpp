#include "project/run_output_lines.h"

#include "base/text.h"

namespace velmora {
namespace {

constexpr char escape = '\x1b';

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where to cut an overlong line at most `limit` bytes in: before the character that would
// straddle the cut, so both pieces still decode to the same characters.
size_t piece_length(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t cut = limit;
    // A UTF-8 sequence has at most three continuation bytes.
    while (cut > limit - 3 && is_utf8_continuation(text[cut]))
        --cut;
    return is_utf8_continuation(text[cut]) ? limit : cut;
}

std::string clean_line(std::string_view raw) { return strip_terminal_escapes(decode_utf8_lossy(raw)); }

} // namespace

void RunOutputLines::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            m_pending.append(bytes);
            break;
        }
        std::string_view line = bytes.substr(0, end);
        if (!m_pending.empty()) {
            m_pending.append(line);
            line = m_pending;
        }
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        emit(line);
        m_pending.clear();
        bytes.remove_prefix(end + 1);
    }
    // An unfinished line longer than the bound goes out in pieces now rather than growing.
    while (m_pending.size() > max_line_bytes) {
        auto length = piece_length(m_pending, max_line_bytes);
        m_on_line(clean_line(std::string_view(m_pending).substr(0, length)));
        m_pending.erase(0, length);
    }
}

void RunOutputLines::finish()
{
    if (!m_pending.empty())
        emit(m_pending);
    m_pending.clear();
}

void RunOutputLines::emit(std::string_view raw)
{
    do {
        auto length = piece_length(raw, max_line_bytes);
        m_on_line(clean_line(raw.substr(0, length)));
        raw.remove_prefix(length);
    } while (!raw.empty());
}

std::string strip_terminal_escapes(std::string_view line)
{
    std::string kept;
    kept.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != escape) {
            kept += line[i];
            continue;
        }
        if (i + 1 == line.size())
            break;
        if (line[i + 1] == '[') {
            i += 2;
            while (i < line.size() && !is_ascii_letter(line[i]))
                ++i;
            continue; // `i` is on the final letter (or past the end); the loop steps over it
        }
        // The character after a lone ESC is kept as it is, even another ESC.
        kept += line[++i];
    }
    return kept;
}

} // namespace velmora
