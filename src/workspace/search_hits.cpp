#include "workspace/search_hits.h"

#include "base/text.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora {
namespace {

// Bounds on the parts of a line before its text. No path the tools print comes near them; a
// line that passes one is no "path:line:text" line and is skipped.
constexpr size_t max_path_bytes = 64 * 1024;
constexpr size_t max_number_bytes = 32;

// How much of `data` ends in whole UTF-8 sequences: a lead byte among the last three whose
// sequence needs more bytes than are there is left for the next piece. Decoding it together
// with what follows gives what decoding the whole line would.
size_t whole_sequences(std::string_view data)
{
    size_t size = data.size();
    for (size_t back = 1; back <= std::min<size_t>(3, size); ++back) {
        auto byte = static_cast<unsigned char>(data[size - back]);
        if (byte < 0x80)
            return size;
        if (byte >= 0xC0) {
            size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return needed > back ? size - back : size;
        }
    }
    return size;
}

} // namespace

void ClippedText::feed(std::string_view bytes)
{
    // Once a visible character lies past the cut, nothing later changes the answer.
    if (m_cut || bytes.empty())
        return;
    std::string joined;
    if (!m_carry.empty()) {
        joined = m_carry;
        joined += bytes;
        bytes = joined;
    }
    size_t whole = whole_sequences(bytes);
    std::string carry(bytes.substr(whole));
    take_decoded(decode_utf8_lossy(bytes.substr(0, whole)));
    m_carry = std::move(carry);
}

void ClippedText::take_decoded(std::string_view text)
{
    auto const* data = reinterpret_cast<uint8_t const*>(text.data());
    auto size = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < size && !m_cut) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, size, c);
        bool white = c >= 0 && u_isUWhiteSpace(c);
        if (!m_started && white)
            continue;
        m_started = true;
        if (m_kept_chars < m_max_chars) {
            m_kept.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
            ++m_kept_chars;
            if (!white)
                m_kept_to_last_visible = m_kept.size();
        } else if (!white) {
            m_cut = true;
        }
    }
}

std::string ClippedText::take()
{
    if (!m_cut && !m_carry.empty())
        take_decoded(decode_utf8_lossy(m_carry));
    std::string text = m_cut ? m_kept + "…" : m_kept.substr(0, m_kept_to_last_visible);
    m_carry.clear();
    m_kept.clear();
    m_kept_chars = 0;
    m_kept_to_last_visible = 0;
    m_started = false;
    m_cut = false;
    return text;
}

bool SearchHitReader::feed(std::string_view piece)
{
    while (!piece.empty() && m_hits.size() < search_hit_limit) {
        auto line_end = piece.find('\n');
        auto bytes = piece.substr(0, line_end);
        m_line_started = true;
        while (!bytes.empty() && m_part != Part::Text && m_part != Part::Skip) {
            auto colon = bytes.find(':');
            auto& field = m_part == Part::Path ? m_path : m_number;
            size_t bound = m_part == Part::Path ? max_path_bytes : max_number_bytes;
            if (field.size() + std::min(colon, bytes.size()) > bound) {
                m_part = Part::Skip;
                break;
            }
            field.append(bytes.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            bytes.remove_prefix(colon + 1);
            m_part = m_part == Part::Path ? Part::Number : Part::Text;
        }
        if (m_part == Part::Text)
            m_text.feed(bytes);
        if (line_end == std::string_view::npos)
            break;
        end_line();
        piece.remove_prefix(line_end + 1);
    }
    return m_hits.size() < search_hit_limit;
}

void SearchHitReader::finish()
{
    if (m_line_started && m_hits.size() < search_hit_limit)
        end_line();
}

void SearchHitReader::end_line()
{
    auto text = m_text.take();
    auto number = m_part == Part::Text ? parse_unsigned(m_number) : std::nullopt;
    if (number) {
        auto path = decode_utf8_lossy(m_path);
        if (path.starts_with("./"))
            path.erase(0, 2);
        m_hits.push_back(Json { { "path", std::move(path) }, { "line", *number }, { "text", std::move(text) } });
    }
    m_part = Part::Path;
    m_line_started = false;
    m_path.clear();
    m_number.clear();
}

Json parse_search_hits(std::string_view output)
{
    SearchHitReader reader;
    reader.feed(output);
    reader.finish();
    return reader.take_hits();
}

} // namespace velmora
