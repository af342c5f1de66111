/*
 * Tests reading of project event logs stored one JSON object per line: next_line splitting text
 * into lines, load_history_tail returning the last entries of a project's log, and get_events
 * returning them as a JSON array. The tail tests check results against a fixture file and against
 * a forward parse of a generated log. get_events is driven through a RunnerHarness whose state
 * receives entries written by log_team_event. Lines that fail to parse yield no entry but still
 * count toward the requested number of lines.
 */
#include "base/fs.h"
#include "runner/event_log.h"
#include "runner/history.h"
#include "runner_harness.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace velmora {
namespace {

using testing::TempDir;

// Falls back to the current directory when VELMORA_SOURCE_DIR is unset, so fixtures resolve either
// from the source tree or from the folder the variable names.
std::filesystem::path fixture(char const* name)
{
    char const* source = std::getenv("VELMORA_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/runner/fixtures" / name;
}

// Reduces entries to their "id" values, so a comparison shows only which entries came back and in
// what order.
std::vector<uint64_t> ids(std::vector<Json> const& entries)
{
    std::vector<uint64_t> out;
    for (auto const& entry : entries)
        out.push_back(entry["id"].get<uint64_t>());
    return out;
}

// A trailing line feed ends the last line rather than starting an empty one, so "" gives no lines
// and "\n" gives one empty line. A carriage return is dropped only directly before a line feed, so
// "a\rb\n" and a final "last\r" keep theirs.
TEST(NextLine, SplitsOnLineFeedsDroppingCarriageReturnsBeforeThem)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } const cases[] = {
        { "", {} },
        { "\n", { "" } },
        { "a", { "a" } },
        { "a\n", { "a" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\n\nb", { "a", "", "b" } },
        { "a\rb\n", { "a\rb" } },
        { "last\r", { "last\r" } },
    };
    for (auto const& row : cases) {
        // Traces the text as a JSON string, so a carriage return or line feed shows escaped in a
        // failure message.
        SCOPED_TRACE(Json(row.text).dump());
        EXPECT_EQ(next_line(row.text), row.lines);
    }
}

// The fixture's final line is cut short. It takes one of the requested places but yields no entry:
// a count of 3 gives ids 15 and 16, a count of 1 gives nothing, and 1500 gives all 16 entries in
// file order.
TEST(HistoryTail, ReadsTheLastEntriesOfAFixtureLogSkippingTheCutOne)
{
    TempDir dir;
    // The copy names the file after the project id, so "t1" resolves to t1.jsonl inside the folder
    // passed to load_history_tail.
    std::filesystem::copy_file(fixture("team_log.jsonl"), dir.path() / "t1.jsonl");
    struct Case {
        size_t count;
        std::vector<uint64_t> ids;
    } const cases[] = {
        { 0, {} },
        { 1, {} }, // the cut last line takes the only place
        { 3, { 15, 16 } },
        { 1500, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(ids(load_history_tail(dir.path(), "t1", row.count)), row.ids);
    }
    // A project with no log file gives an empty list, not an error.
    EXPECT_TRUE(load_history_tail(dir.path(), "missing", 10).empty());
}

// The tail is read backwards in blocks; compare it with reading the whole file forwards on a
// log whose lines straddle block edges, including lines longer than a block, empty lines,
// CRLF endings, invalid UTF-8 and a missing final line feed.
TEST(HistoryTail, MatchesAForwardReadAcrossBlockEdges)
{
    TempDir dir;
    // The fixed seed makes the generated log the same on every run.
    std::mt19937 random(7);
    std::string text;
    uint64_t id = 0;
    for (int i = 0; i < 300; ++i) {
        // Shape 0 (one draw in 40) adds an empty line, 1 a line with invalid UTF-8 and the fixed
        // id 999999, 2 a line with 70000 to 78999 padding bytes, 3 a CRLF-ended line, and the rest
        // lines with 0 to 899 padding bytes.
        int shape = static_cast<int>(random() % 40);
        if (shape == 0) {
            text += "\n";
        } else if (shape == 1) {
            text += "{\"id\":999999,\"text\":\"\xff\xfe\"}\n";
        } else {
            auto padding = std::string(shape == 2 ? 70'000 + random() % 9000 : random() % 900, 'x');
            text += "{\"id\":" + std::to_string(++id) + ",\"pad\":\"" + padding + "\"}" + (shape == 3 ? "\r\n" : "\n");
        }
    }
    // The last entry has no final line feed, and its id is one past the previous numbered line.
    text += "{\"id\":" + std::to_string(++id) + "}";
    ASSERT_TRUE(write_file_atomic(dir.path() / "big.jsonl", text, 0600).ok());

    // The forward reference takes the last count lines of the whole split text and keeps each one
    // that parses.
    auto lines = next_line(text);
    // A count of 1 covers only the unterminated last line. lines.size() and lines.size() + 9 must
    // both equal a full read.
    for (size_t count : { size_t(1), size_t(2), size_t(5), size_t(64), size_t(333), lines.size(), lines.size() + 9 }) {
        SCOPED_TRACE(count);
        std::vector<Json> expected;
        // Clamps the start index at 0 when count exceeds the number of lines, which avoids
        // unsigned underflow.
        for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
            // With exceptions off, malformed text returns a discarded value instead of throwing.
            auto value = Json::parse(lines[i], nullptr, false);
            if (!value.is_discarded())
                expected.push_back(value);
        }
        EXPECT_EQ(ids(load_history_tail(dir.path(), "big", count)), ids(expected));
    }
}

// Five logged entries come back oldest first, limited to the last two. A count of 0 or an unknown
// project gives an empty array. Ids that are empty, hold a slash, start with a dot or contain a
// NUL byte are refused.
TEST(HistoryTail, GetEventsAnswersAnArrayAndRefusesUnsafeProjectIds)
{
    testing::RunnerHarness harness;
    auto& state = *harness.state();
    for (int i = 0; i < 5; ++i)
        log_team_event(state, "t1", "a", "info", "entry " + std::to_string(i));
    auto last_two = get_events(state, "t1", 2);
    ASSERT_TRUE(last_two.ok());
    ASSERT_EQ(last_two->size(), 2u);
    EXPECT_EQ((*last_two)[0]["text"], "entry 3");
    EXPECT_EQ((*last_two)[1]["text"], "entry 4");
    EXPECT_EQ(get_events(state, "t1", 0)->dump(), "[]");
    EXPECT_EQ(get_events(state, "never", 10)->dump(), "[]");
    // The explicit length keeps the NUL byte, which a plain literal would cut off.
    for (std::string unsafe : std::vector<std::string> { "", "../t1", ".t1", "a/b", std::string("t\0", 2) }) {
        SCOPED_TRACE(Json(unsafe).dump());
        EXPECT_FALSE(get_events(state, unsafe, 10).ok());
    }
}

} // namespace
} // namespace velmora
