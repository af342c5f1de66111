#pragma once

#include "base/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

/// The most hits one search answers.
inline constexpr size_t search_hit_limit = 400;

/// The text of a hit as the owner sees it: the line's text with Unicode white space trimmed from
/// both ends and cut to `max_chars` characters ("…" appended when cut), the bytes read as UTF-8
/// with U+FFFD for invalid ones. Built from pieces of any size, holding at most `max_chars`
/// characters, so a line of a minified file costs no more than a short one.
class ClippedText {
public:
    explicit ClippedText(size_t max_chars) : m_max_chars(max_chars) {}

    void feed(std::string_view bytes);

    /// The text so far; the clip is empty again afterwards.
    std::string take();

private:
    void take_decoded(std::string_view text);

    size_t m_max_chars;
    std::string m_carry;     // a sequence cut by the end of the last piece, finished by the next
    std::string m_kept;      // the characters after the leading white space, at most m_max_chars
    size_t m_kept_chars { 0 };
    size_t m_kept_to_last_visible { 0 }; // bytes of m_kept up to its last character that is not white space
    bool m_started { false };            // a character that is not white space has been seen
    bool m_cut { false };                // one lies beyond the first m_max_chars
};

/// Reads the output of "git grep -n" or "grep -rn" as the tool writes it: each line split at its
/// first two ":" into path (without a leading "./"), line number (digits, an optional leading
/// "+") and text (`ClippedText` of 220 characters); lines that do not read that way are skipped.
/// Holds the hits and no more of a line than its path.
class SearchHitReader {
public:
    /// Reads the next piece of output; false once `search_hit_limit` hits are in and nothing
    /// more is wanted.
    bool feed(std::string_view piece);

    /// The tool's output has ended: a last line without a line feed still counts.
    void finish();

    Json const& hits() const { return m_hits; }
    Json take_hits() { return std::move(m_hits); }

private:
    enum class Part { Path, Number, Text, Skip };

    void end_line();

    Part m_part { Part::Path };
    bool m_line_started { false };
    std::string m_path;
    std::string m_number;
    ClippedText m_text { 220 };
    Json m_hits = Json::array();
};

/// The search's answer, [{path, line, text}], from the whole output of a search tool.
Json parse_search_hits(std::string_view output);

} // namespace velmora
