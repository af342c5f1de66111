#include "project/run_output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

std::vector<std::string> lines_of(std::vector<std::string_view> const& chunks)
{
    std::vector<std::string> lines;
    RunOutputLines splitter([&](std::string line) { lines.push_back(std::move(line)); });
    for (auto chunk : chunks)
        splitter.feed(chunk);
    splitter.finish();
    return lines;
}

// Every chunking of the same output must give the same lines, so each row is fed whole and
// one byte at a time.
std::vector<std::string> bytewise(std::string_view output)
{
    std::vector<std::string_view> chunks;
    for (size_t i = 0; i < output.size(); ++i)
        chunks.push_back(output.substr(i, 1));
    return lines_of(chunks);
}

TEST(RunOutputLines, CutsAtLineFeedsAndCleansEachLine)
{
    using Lines = std::vector<std::string>;
    struct Case {
        char const* name;
        std::string_view output;
        Lines expected;
    };
    Case const cases[] = {
        { "colour around a word", "\x1b[32mok\x1b[0m\n", { "ok" } },
        { "carriage return and line feed", "one\r\ntwo\r\n", { "one", "two" } },
        { "a progress display stays one line", "10%\r50%\r100%\n", { "10%\r50%\r100%" } },
        { "empty lines count", "a\n\n\nb\n", { "a", "", "", "b" } },
        { "a last line without line feed", "a\nrest", { "a", "rest" } },
        { "a lone carriage return at the end stays", "a\r", { "a\r" } },
        { "no output", "", {} },
        { "invalid UTF-8 is replaced, later lines still come", "a\xff" "b\n\xc3\nok\n",
            { "a\xef\xbf\xbd" "b", "\xef\xbf\xbd", "ok" } },
        { "Thai and emoji pass through", "สวัสดี 🙂\n", { "สวัสดี 🙂" } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lines_of({ row.output }), row.expected);
        EXPECT_EQ(bytewise(row.output), row.expected);
    }
}

TEST(RunOutputLines, RemovesEscapeSequencesAndKeepsEveryOtherCharacter)
{
    struct Case {
        std::string_view line;
        std::string expected;
    };
    Case const cases[] = {
        { "\x1b[1;31mred\x1b[0m plain", "red plain" },
        { "\x1b[2K\x1b[1Gdone", "done" },
        { "cut \x1b[12;4", "cut " },          // no letter follows: removed to the end
        { "end\x1b", "end" },                 // an ESC at the end
        { "\x1b(Bx", "(Bx" },                 // ESC before anything else: only the ESC goes
        { "\x1b]0;title\x07rest", "]0;title\x07rest" },
        { "tab\there\x01", "tab\there\x01" }, // other control characters stay
        { "\x1b[31mไทย\x1b[0m", "ไทย" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(strip_terminal_escapes(row.line), row.expected);
    }
}

TEST(RunOutputLines, AnOverlongLineContinuesOnNewLinesWithoutLosingAByte)
{
    size_t const limit = RunOutputLines::max_line_bytes;
    // A three-byte character straddles the bound: it must move whole to the next piece.
    std::string line = std::string(limit - 1, 'x') + "ก" + std::string(limit, 'y') + "z";
    auto lines = lines_of({ line + "\nnext\n" });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(limit - 1, 'x'));
    EXPECT_EQ(lines[1].substr(0, 3), "ก");
    EXPECT_EQ(lines[0] + lines[1] + lines[2], line);
    EXPECT_LE(lines[1].size(), limit);
    EXPECT_EQ(lines[3], "next");

    // The same when the line arrives in pieces and never ends: memory stays bounded as it goes.
    std::vector<std::string> streamed;
    RunOutputLines splitter([&](std::string piece) { streamed.push_back(std::move(piece)); });
    std::string chunk(8192, 'q');
    for (size_t fed = 0; fed < 3 * limit; fed += chunk.size())
        splitter.feed(chunk);
    EXPECT_EQ(streamed.size(), 2u) << "two whole pieces before the output ends";
    splitter.finish();
    size_t total = 0;
    for (auto const& piece : streamed) {
        EXPECT_LE(piece.size(), limit);
        total += piece.size();
    }
    EXPECT_EQ(total, 3 * limit);
}

} // namespace
} // namespace velmora
