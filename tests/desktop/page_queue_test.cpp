// What waits for a page that is away stays within its bytes and messages: the oldest terminal
// and run output gives way first, then the oldest other events, each marked for the page, and
// an answer never does.
#include "base/json.h"
#include "desktop/page_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::desktop {
namespace {

OutgoingMessage output(std::string const& event, std::string const& of, size_t bytes)
{
    OutgoingMessage message { R"({"event":")" + event + R"(","payload":")" + std::string(bytes, 'x') + R"("})" };
    message.output_event = event;
    message.output_of = of;
    message.is_event = true;
    return message;
}

OutgoingMessage event(int id, size_t bytes)
{
    OutgoingMessage message { R"({"event":"event","payload":{"id":)" + std::to_string(id) + R"(,"text":")" + std::string(bytes, 'x') + R"("}})" };
    message.is_event = true;
    return message;
}

OutgoingMessage answer(int id) { return OutgoingMessage { R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":null})" }; }

std::vector<std::string> texts(std::vector<OutgoingMessage> messages)
{
    std::vector<std::string> found;
    for (auto& message : messages)
        found.push_back(std::move(message).joined());
    return found;
}

TEST(PageQueue, PastTheBytesTheOldestOutputGivesWayMarkedAndEveryOtherMessageStaysInOrder)
{
    size_t const one = PageQueue::held_size(output("term", "t1", 1000));
    PageQueue queue({ .bytes = 10 * one, .messages = 1000 });
    std::vector<std::string> expected_kept;
    for (int round = 0; round < 30; ++round) {
        queue.push(answer(round));
        queue.push(output(round % 2 ? "term" : "runlog", round % 2 ? "t1" : "web", 1000));
        EXPECT_LE(queue.held_bytes(), 10 * one + 30 * PageQueue::held_size(answer(round)));
    }
    auto taken = texts(queue.take(size_t(1) << 30));
    // The marker names whose output went, then every answer in order, and only the newest output.
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(Json::parse(taken.front()), Json::parse(R"({"event":"output_dropped","payload":{"runlog":["web"],"term":["t1"]}})"));
    std::vector<int> answers;
    size_t outputs = 0;
    for (size_t index = 1; index < taken.size(); ++index) {
        auto message = Json::parse(taken[index]);
        if (message.contains("id"))
            answers.push_back(message["id"]);
        else
            ++outputs;
    }
    std::vector<int> all(30);
    for (int i = 0; i < 30; ++i)
        all[size_t(i)] = i;
    EXPECT_EQ(answers, all);
    EXPECT_GE(outputs, 1u);
    EXPECT_LT(outputs, 10u);
    EXPECT_EQ(Json::parse(taken.back())["event"], "term") << "the newest output is kept";
    EXPECT_EQ(queue.held_bytes(), 0u);
    EXPECT_TRUE(queue.empty());
    // Once told, the page is not told again.
    queue.push(answer(99));
    EXPECT_EQ(texts(queue.take(size_t(1) << 30)), std::vector<std::string> { std::move(answer(99)).joined() });
}

// Events of 2 MiB (a member's held message) with no output to drop: the oldest events go, the
// page is told to read its state again (after the output marker), and every answer stays, in
// order, however many answers there are.
TEST(PageQueue, PastTheBoundsWithoutOutputTheOldestEventsGiveWayAndNoAnswerDoes)
{
    size_t const big = size_t(2) << 20;
    size_t const one = PageQueue::held_size(event(0, big));
    PageQueue queue({ .bytes = 8 * one, .messages = 1000 });
    for (int round = 0; round < 150; ++round) {
        queue.push(answer(round));
        queue.push(event(round, big));
        if (round == 140)
            queue.push(output("term", "t1", big));
        EXPECT_LE(queue.held_bytes(), 8 * one + 150 * PageQueue::held_size(answer(round)));
    }
    auto taken = texts(queue.take(size_t(1) << 40));
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(Json::parse(taken[0]), Json::parse(R"({"event":"output_dropped","payload":{"term":["t1"]}})"));
    EXPECT_EQ(Json::parse(taken[1]), Json::parse(R"({"event":"events_dropped","payload":{}})"));
    std::vector<int> answers;
    std::vector<int> events;
    for (size_t index = 2; index < taken.size(); ++index) {
        auto message = Json::parse(taken[index]);
        if (message.contains("id"))
            answers.push_back(message["id"]);
        else
            events.push_back(message["payload"]["id"]);
    }
    ASSERT_EQ(answers.size(), 150u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(answers[size_t(i)], i);
    // Only the newest events stay, in order.
    ASSERT_FALSE(events.empty());
    EXPECT_LE(events.size(), 8u);
    EXPECT_EQ(events.back(), 149);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i], events[i - 1] + 1);
    EXPECT_TRUE(queue.empty());
}

TEST(PageQueue, PastTheNumberOfMessagesOnlyEventsGiveWay)
{
    PageQueue queue({ .bytes = size_t(1) << 30, .messages = 4 });
    for (int id = 0; id < 6; ++id)
        queue.push(answer(id));
    queue.push(output("term", "t1", 1));
    queue.push(output("term", "t2", 1));
    auto taken = texts(queue.take(size_t(1) << 30));
    ASSERT_EQ(taken.size(), 7u) << "six answers and the marker: no event fits beside them";
    EXPECT_EQ(Json::parse(taken[0])["payload"], Json::parse(R"({"term":["t1","t2"]})"));
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(Json::parse(taken[size_t(id) + 1])["id"], id);
}

TEST(PageQueue, ATakeStaysWithinItsBytesAndWhatIsGivenBackComesFirstAgain)
{
    size_t const one = PageQueue::held_size(output("term", "t1", 100));
    PageQueue queue({ .bytes = 100 * one, .messages = 1000 });
    for (int index = 0; index < 10; ++index)
        queue.push(output("term", "t1", 100));
    EXPECT_EQ(queue.take(3 * one).size(), 3u);
    EXPECT_EQ(queue.take(1).size(), 1u) << "at least one message, whatever its size";
    auto some = queue.take(2 * one);
    ASSERT_EQ(some.size(), 2u);
    size_t before = queue.held_bytes();
    queue.give_back(std::move(some));
    EXPECT_EQ(queue.held_bytes(), before + 2 * one);
    EXPECT_EQ(queue.take(100 * one).size(), 6u);
    EXPECT_TRUE(queue.empty());
}

} // namespace
} // namespace velmora::desktop
