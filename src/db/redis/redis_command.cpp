/*
 * Turns a line typed in the query box into Redis command tokens and runs one command, answering
 * its reply as JSON text. split_redis_command walks the line one UTF-8 character at a time through
 * next_character, so multi-byte white space can separate tokens while the bytes themselves are
 * copied unchanged.
 */
#include "db/redis/redis_command.h"

#include "db/redis/redis_connection.h"
#include "db/redis/redis_value_to_json.h"

namespace velmora {
namespace {

// Decodes the UTF-8 character at `position`; a byte that starts no valid character counts as a
// character of its own, so nothing of the input is lost.
std::pair<char32_t, size_t> next_character(std::string_view text, size_t position)
{
    auto const lead = static_cast<unsigned char>(text[position]);
    // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; any other lead, or a sequence running past the end, yields U+FFFD for one byte.
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length <= 1 || position + length > text.size())
        return { length == 1 ? lead : 0xFFFD, 1 };
    char32_t code = lead & (0x7f >> length);
    for (size_t index = 1; index < length; ++index) {
        auto const follow = static_cast<unsigned char>(text[position + index]);
        if ((follow & 0xc0) != 0x80)
            return { 0xFFFD, 1 };
        code = (code << 6) | (follow & 0x3f);
    }
    return { code, length };
}

bool is_unicode_whitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
        || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

} // namespace

std::vector<std::string> split_redis_command(std::string_view line)
{
    std::vector<std::string> tokens;
    std::string token;
    // quoted marks a token that had quotes, so SET k "" splits into SET, k and an empty string.
    bool quoted = false;
    char open_quote = 0;
    size_t position = 0;
    while (position < line.size()) {
        auto [c, length] = next_character(line, position);
        std::string_view const bytes = line.substr(position, length);
        position += length;
        if (open_quote == 0) {
            if (is_unicode_whitespace(c)) {
                if (!token.empty() || quoted)
                    tokens.push_back(std::move(token));
                token.clear();
                quoted = false;
            } else if (c == '"' || c == '\'') {
                open_quote = static_cast<char>(c);
                // Quotes open inside a token too, so a"b c"d is the one token ab cd.
                quoted = true;
            } else {
                token += bytes;
            }
            continue;
        }
        if (c == static_cast<char32_t>(open_quote)) {
            open_quote = 0;
        } else if (open_quote == '"' && c == '\\') {
            // A backslash ending the line is dropped; an unclosed quote still yields its token
            // after the loop.
            if (position >= line.size())
                break;
            auto [escaped, escaped_length] = next_character(line, position);
            // Any other escaped character, such as a quote or a backslash, is kept as itself.
            if (escaped == 'n')
                token += '\n';
            else if (escaped == 't')
                token += '\t';
            else
                token += line.substr(position, escaped_length);
            position += escaped_length;
        } else {
            token += bytes;
        }
    }
    if (!token.empty() || quoted)
        tokens.push_back(std::move(token));
    return tokens;
}

Result<JsonText> run_redis_command(DbTarget const& target, std::vector<std::string> const& tokens,
    std::chrono::milliseconds command_limit, std::optional<size_t> cut_after_chars)
{
    // An empty token list fails before any connection is opened.
    if (tokens.empty())
        return make_error("พิมพ์คำสั่ง Redis ก่อน");
    auto connection = TRY(open_redis_connection(target, command_limit, cut_after_chars));
    return redis_reply_answer(TRY(connection.command(tokens)));
}

JsonText redis_reply_answer(RedisReply const& reply)
{
    JsonText answer;
    // Room for the reply's texts and the punctuation around each value, taken once: growing the
    // text by doubling would copy it several times over and touch twice the memory.
    answer.text.reserve(reply.bytes.size() + 8 * reply.nodes.size() + 16);
    JsonTextWriter out(answer.text);
    out.begin_object();
    out.key("reply");
    write_redis_value(out, reply.root());
    out.end_object();
    return answer;
}

} // namespace velmora
