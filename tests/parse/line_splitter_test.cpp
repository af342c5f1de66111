/*
 * Checks that LineSplitter rebuilds lines across arbitrary chunk boundaries, removes a line's
 * ending line feed or carriage return plus line feed, passes empty lines through, flushes a last
 * line that has no line feed, and drops any line longer than its byte bound while keeping the
 * lines after it.
 */
#include "parse/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// One table row: the chunks are fed in order, lines is what the callback must receive, and bound
// is the splitter's maximum line length in bytes.
struct SplitCase {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    size_t bound { LineSplitter::default_max_line_bytes };
};

TEST(LineSplitter, CutsLinesAcrossChunksAndDropsOverlongOnes)
{
    std::vector<SplitCase> cases = {
        { "whole lines in one chunk", { "a\nb\r\n" }, { "a", "b" } },
        { "a line cut anywhere", { "ab", "c\r", "\nd" }, { "abc", "d" } },
        { "a last line without a line feed", { "x\ny" }, { "x", "y" } },
        { "empty lines come through", { "\n\r\n" }, { "", "" } },
        { "a carriage return inside a line stays", { "a\rb\n" }, { "a\rb" } },
        { "an overlong line is dropped, the next kept", { "12345", "6789\nok\n" }, { "ok" }, 6 },
        { "an overlong line in one chunk", { "1234567\nok" }, { "ok" }, 6 },
        { "a line of exactly the bound is kept", { "123", "456\n" }, { "123456" }, 6 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LineSplitter splitter(c.bound);
        std::vector<std::string> lines;
        auto keep = [&](std::string_view line) { lines.emplace_back(line); };
        for (auto const& chunk : c.chunks)
            splitter.feed(chunk, keep);
        // finish must follow the last feed, or a final line without a line feed, like the y in
        // "x\ny", would never reach keep.
        splitter.finish(keep);
        EXPECT_EQ(lines, c.lines);
    }
}

} // namespace
} // namespace velmora
