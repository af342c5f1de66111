/*
 * Checks the messages that the core writes to the page through a TestApp's headless back end.
 * These are events emitted from many threads, command replies, and replies given as ready-made
 * JSON text. Each test reads the page_messages log after a final round trip and parses every line.
 * It matches events by their payload and replies by their id. The tests check that lines arrive
 * whole and in order for each sender, that each command id gets exactly one answer, which is the
 * first one given, and that a text answer leaves as the same bytes as the equivalent value.
 */
#include "desktop/testing/test_app.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <stdexcept>

namespace velmora::desktop {
namespace {

using testing::TestApp;

// Turns each logged line into a Json, so the tests compare structure rather than raw text.
std::vector<Json> parsed(std::vector<std::string> const& texts)
{
    std::vector<Json> messages;
    for (auto const& text : texts)
        messages.push_back(Json::parse(text));
    return messages;
}

TEST(PageChannel, EventsFromEightThreadsArriveWholeInPerThreadOrderWithRepliesWhereTheyWereSent)
{
    constexpr int threads = 8;
    constexpr int per_thread = 300;
    // With 149, each thread resolves its reply right after emitting seq 149, so the page must see
    // exactly 150 of that thread's ticks (0 to 149) before its reply.
    constexpr int reply_after = 149;
    // Long, non-ASCII payloads make a torn or mixed-up serialization visible.
    std::string const filler = std::string(300, 'x') + "ข้อความทดสอบ…";
    // Shared pointers keep both latches alive inside the copied task lambdas. start releases all
    // eight tasks together, and finished lets the test wait until every task has emitted its last
    // tick.
    auto start = std::make_shared<std::latch>(threads);
    auto finished = std::make_shared<std::latch>(threads);

    TestApp test({ .handler = [&filler, start, finished](App const& app, CommandCall& call) {
        if (call.name == "ping") {
            call.reply.resolve(nullptr);
            return CommandOutcome::Handled;
        }
        // All eight tasks wait for each other, so they emit at the same time.
        app.spawn_task([&filler, start, finished, app, thread = call.args["thread"].get<int>(), reply = call.reply] {
            start->arrive_and_wait();
            for (int seq = 0; seq < per_thread; ++seq) {
                app.emit("tick", { { "thread", thread }, { "seq", seq }, { "filler", filler } });
                if (seq == reply_after)
                    reply.resolve({ { "thread", thread } });
            }
            finished->count_down();
        });
        return CommandOutcome::Handled;
    } });

    // Maps each burst command's id to the thread number it carried, so a reply line can be traced
    // back to its task.
    std::map<uint64_t, int> thread_of_reply;
    for (int thread = 0; thread < threads; ++thread)
        thread_of_reply[test.send("burst", { { "thread", thread } })] = thread;
    finished->wait();
    // Everything emitted so far reaches the page before this answer.
    ASSERT_TRUE(test.invoke("ping").ok);

    // next[t] counts thread t's ticks seen so far, so it is also the seq that t's next tick must
    // carry.
    std::vector<int> next(threads, 0);
    int replies = 0;
    for (auto const& message : parsed(test.backend().page_messages())) {
        // Reply lines carry an id, while event lines carry event and payload instead.
        if (message.contains("id")) {
            auto found = thread_of_reply.find(message["id"].get<uint64_t>());
            if (found == thread_of_reply.end())
                continue; // the ping
            int thread = found->second;
            SCOPED_TRACE("reply of thread " + std::to_string(thread));
            EXPECT_EQ(message, Json({ { "id", found->first }, { "ok", true }, { "value", { { "thread", thread } } } }));
            EXPECT_EQ(next[thread], reply_after + 1) << "the reply must sit between the events it was sent between";
            ++replies;
            continue;
        }
        ASSERT_EQ(message["event"], "tick");
        int thread = message["payload"]["thread"].get<int>();
        Json expected = { { "thread", thread }, { "seq", next[thread] }, { "filler", filler } };
        ASSERT_EQ(message["payload"], expected);
        ++next[thread];
    }
    EXPECT_EQ(replies, threads);
    // Every thread must have delivered all 300 ticks, with none lost or repeated.
    EXPECT_EQ(next, std::vector<int>(threads, per_thread));
}

TEST(PageChannel, EveryCommandIsAnsweredExactlyOnceWithTheFirstAnswer)
{
    struct Case {
        std::string name;
        Json args;
        bool ok;
        Json value;
        std::string error;
    };
    // Each row is sent and its answer awaited before the next row, so the expected value is the
    // first answer given. twice gives 1, reject_then_resolve gives its rejection, and
    // text_then_value gives the text. nope and answer_then_not_handled both return NotHandled: the
    // first is reported as not found, while the second keeps the answer it already gave.
    std::vector<Case> const cases {
        { "twice", Json::object(), true, 1, {} },
        { "reject_then_resolve", Json::object(), false, nullptr, "เชื่อมต่อไม่ได้" },
        { "nope", Json::object(), false, nullptr, "Command nope not found" },
        { "answer_then_not_handled", Json::object(), true, 5, {} },
        { "silent", Json::object(), false, nullptr, "Command silent ended without an answer" },
        { "throws", Json::object(), false, nullptr, "Command throws failed: boom" },
        { "later_in_task", Json::object(), true, "from a task", {} },
        { "dropped_in_task", Json::object(), false, nullptr, "Command dropped_in_task ended without an answer" },
        { "twice", Json::array({ 1 }), false, nullptr, "invalid args for command `twice`: the arguments are not a JSON object" },
        { "echo", nullptr, true, Json::object(), {} },
        { "as_text", Json::object(), true, { { "rows", { { 1, "ก" } } } }, {} },
        { "text_then_value", Json::object(), true, "first", {} },
        // Invalid UTF-8 from a tool must not cost the answer.
        { "invalid_utf8", Json::object(), true, "a\xEF\xBF\xBD" "b", {} },
    };

    TestApp test({ .handler = [](App const& app, CommandCall& call) {
        auto const& reply = call.reply;
        if (call.name == "twice") {
            reply.resolve(1);
            reply.resolve(2);
            reply.reject("late");
        } else if (call.name == "reject_then_resolve") {
            reply.reject("เชื่อมต่อไม่ได้");
            reply.resolve(3);
        } else if (call.name == "answer_then_not_handled") {
            reply.resolve(5);
            return CommandOutcome::NotHandled;
        } else if (call.name == "silent") {
        } else if (call.name == "throws") {
            throw std::runtime_error("boom");
        } else if (call.name == "later_in_task") {
            app.spawn_task([reply] {
                reply.resolve("from a task");
                reply.resolve("again");
            });
        } else if (call.name == "dropped_in_task") {
            // The task ends without resolving its copy of reply, and the row expects the "ended
            // without an answer" error for it.
            app.spawn_task([reply] { });
        } else if (call.name == "invalid_utf8") {
            // 0xFF is not valid UTF-8; the row expects that byte to be replaced while the answer
            // itself still arrives.
            reply.resolve("a\xff" "b");
        } else if (call.name == "as_text") {
            reply.resolve(JsonText { R"({"rows":[[1,"ก"]]})" });
        } else if (call.name == "text_then_value") {
            reply.resolve(JsonText { R"("first")" });
            reply.resolve(2);
        } else if (call.name == "echo") {
            reply.resolve(call.args);
        } else {
            return CommandOutcome::NotHandled;
        }
        return CommandOutcome::Handled;
    } });

    // Keeps each row's command id in row order, so answers can be counted per id afterwards.
    std::vector<uint64_t> ids;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name + " " + row.args.dump());
        uint64_t id = test.send(row.name, row.args);
        ids.push_back(id);
        auto answer = test.wait_answer(id);
        EXPECT_EQ(answer.ok, row.ok);
        EXPECT_EQ(answer.value, row.value);
        EXPECT_EQ(answer.error, row.error);
    }
    // A second answer would have been queued right behind the first; one more round trip
    // flushes everything sent before it.
    ASSERT_TRUE(test.invoke("echo").ok);
    std::map<uint64_t, int> answers;
    for (auto const& message : parsed(test.backend().page_messages()))
        ++answers[message["id"].get<uint64_t>()];
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(answers[ids[i]], 1);
    }
}

TEST(PageChannel, AnAnswerWrittenAsTextGoesOutAsTheSameBytesAsTheValue)
{
    // Mixes non-ASCII text, null, a fraction and an escaped quote, so any difference between the
    // text path and the value path shows up in the bytes.
    Json const value = { { "columns", { "ชื่อ" } }, { "rows", { { 1, nullptr, 2.5, "a\"b" } } }, { "truncated", false } };
    TestApp test({ .handler = [&value](App const& app, CommandCall& call) {
        // From another thread, as the database commands answer.
        app.spawn_task([reply = call.reply, as_text = call.name == "text", &value] {
            if (as_text)
                reply.resolve(JsonText { value.dump() });
            else
                reply.resolve(value);
        });
        return CommandOutcome::Handled;
    } });
    auto from_text = test.send("text");
    auto from_value = test.send("value");
    ASSERT_EQ(test.wait_answer(from_text).value, value);
    ASSERT_EQ(test.wait_answer(from_value).value, value);

    // Keyed by id, because the two answers come from separate tasks and may reach the page in
    // either order.
    std::map<uint64_t, std::string> lines;
    for (auto const& text : test.backend().page_messages())
        lines[Json::parse(text)["id"].get<uint64_t>()] = text;
    // Builds the exact expected line: id, ok and value in that order with no spaces, and the value
    // serialized by dump().
    auto line = [](uint64_t id, Json const& value) { return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + value.dump() + "}"; };
    EXPECT_EQ(lines[from_text], line(from_text, value));
    EXPECT_EQ(lines[from_value], line(from_value, value));
}

} // namespace
} // namespace velmora::desktop
