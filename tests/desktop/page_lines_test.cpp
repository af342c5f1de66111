#include "desktop/page_host/page_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::desktop {
namespace {

// What reached the page's stream: each write as it came, and where its bytes lay.
struct Writes {
    std::vector<std::string> texts;
    std::vector<char const*> sources;
    size_t fail_at { SIZE_MAX }; // this write (counted from 0) fails

    WriteBytes writer()
    {
        return [this](std::string_view bytes) {
            if (texts.size() == fail_at)
                return false;
            texts.emplace_back(bytes);
            sources.push_back(bytes.data());
            return true;
        };
    }

    std::string joined() const
    {
        std::string all;
        for (auto const& text : texts)
            all += text;
        return all;
    }
};

std::vector<OutgoingMessage> burst_around_an_answer(std::string const& answer)
{
    std::vector<OutgoingMessage> messages;
    messages.emplace_back(R"({"event":"a","payload":1})");
    messages.emplace_back(R"({"event":"b","payload":2})");
    messages.emplace_back(R"({"id":9,"ok":true,"value":)", answer, "}");
    messages.emplace_back(R"({"event":"c","payload":3})");
    return messages;
}

TEST(PageLines, ALongAnswerLeavesFromItsOwnBufferAndSmallMessagesGoTogether)
{
    std::string const answer = "\"" + std::string(gathered_message_limit * 3, 'x') + "\"";
    auto messages = burst_around_an_answer(answer);
    Writes writes;
    EXPECT_EQ(write_page_lines(messages, writes.writer()), messages.size());

    EXPECT_EQ(writes.joined(),
        R"({"event":"a","payload":1})" "\n" R"({"event":"b","payload":2})" "\n" R"({"id":9,"ok":true,"value":)" + answer
            + "}\n" R"({"event":"c","payload":3})" "\n");
    // The two events before the answer in one write, then the answer's pieces, the answer's
    // own text handed over where it lies, then its line end together with the last event.
    ASSERT_EQ(writes.texts.size(), 5u);
    EXPECT_EQ(writes.texts[0], R"({"event":"a","payload":1})" "\n" R"({"event":"b","payload":2})" "\n");
    EXPECT_EQ(writes.sources[2], messages[2].value.data());
    EXPECT_EQ(writes.texts[4], "\n" R"({"event":"c","payload":3})" "\n");
}

TEST(PageLines, AFailedWriteTellsFromWhichMessageOnToSendAgain)
{
    std::string const answer = "\"" + std::string(gathered_message_limit * 2, 'y') + "\"";
    struct Case {
        size_t fail_at;
        size_t written;
    };
    // Writes: [a b], head, value, tail, ["\n" c].
    Case const cases[] = { { 0, 0 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 4, 2 }, { SIZE_MAX, 4 } };
    for (auto const& row : cases) {
        SCOPED_TRACE("failing write " + std::to_string(row.fail_at));
        Writes writes;
        writes.fail_at = row.fail_at;
        EXPECT_EQ(write_page_lines(burst_around_an_answer(answer), writes.writer()), row.written);
    }
}

} // namespace
} // namespace velmora::desktop
