/*
 * Drives the terminal commands (term_open, term_write, term_resize, term_buffer, term_list,
 * term_close) through a real core started by TerminalTest, then reads back the "term" and
 * "term_exit" events the page would get. chunks and output rebuild a terminal's stream from those
 * events and check that each chunk's end counts every byte so far; the replay test pairs that
 * stream with term_buffer snapshots. ScopedEnv changes variables the opened shell inherits and
 * restores them afterwards. One test checks TerminalBuffer's kept tail and running count directly.
 */
#include "base/base64.h"
#include "lib/core_app.h"
#include "support/patience.h"
#include "terminal/terminal_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace velmora {
namespace {

using testing::CoreApp;
using testing::eventually;


// A failed decode is recorded as a test failure and yields an empty string, so callers can go on
// comparing.
std::string decoded(Json const& text)
{
    auto bytes = decode_base64(text.get<std::string>());
    EXPECT_TRUE(bytes.ok()) << bytes.error().message;
    return bytes.ok() ? *bytes : std::string();
}

/// Sets (or with none, removes) an environment variable for one scope.
class ScopedEnv {
public:
    // Saves any earlier value before applying the new one, so the destructor can put back the old
    // value or remove a variable that did not exist before.
    ScopedEnv(char const* name, std::optional<std::string> const& value) : m_name(name)
    {
        if (char const* old = ::getenv(name))
            m_old = old;
        apply(value);
    }
    ~ScopedEnv() { apply(m_old); }
    // Copying is deleted so that only one object restores the variable when the scope ends.
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    // With nullopt the variable is unset rather than set to empty, which the LANG case relies on
    // to test an absent locale.
    void apply(std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

    char const* m_name;
    std::optional<std::string> m_old;
};

// One "term" event: its decoded bytes, and end, the count of all output bytes up to and including
// this chunk.
struct Chunk {
    std::string bytes;
    uint64_t end { 0 };
};

// The real core with two projects in one folder and one whose folder is gone; every test
// drives the terminal commands through the dispatcher and watches the events the page gets.
class TerminalTest : public ::testing::Test {
protected:
    // Team "gone" points to a folder that is never created, so opening its terminal exercises the
    // fallback to home; t and u share one folder but number their titles separately. The config is
    // written before core.start() so the started core sees all three teams.
    TerminalTest()
    {
        std::filesystem::create_directories(project());
        core.write(core.data_dir() / "config.json",
            Json { { "teams",
                       { { { "id", "t" }, { "cwd", project().string() } },
                           { { "id", "u" }, { "cwd", project().string() } },
                           { { "id", "gone" }, { "cwd", (core.home() / "missing").string() } } } } }
                .dump());
        core.start();
    }

    ~TerminalTest() override
    {
        if (m_stopped)
            return; // shutdown closed them; a stopped application no longer reports events
        // No shell and no reader a test opened may outlive it.
        std::vector<std::string> open;
        // Ids are gathered first so the sessions lock is released before any term_close runs.
        for (auto const& [id, session] : *core.state()->terminal_sessions.lock())
            open.push_back(id);
        for (auto const& id : open)
            core.invoke("term_close", { { "id", id } });
        // Checks every terminal a test opened, including ones it already closed, so a missing
        // term_exit fails the test that caused it.
        for (auto const& id : m_opened)
            EXPECT_TRUE(exited(id)) << id;
    }

    std::filesystem::path project() const { return core.home() / "project"; }

    // Records the id only when the open succeeded, so the destructor waits for exits of real
    // terminals only.
    Json open(std::string const& team, uint16_t cols = 80, uint16_t rows = 24)
    {
        auto answer = core.invoke("term_open", { { "team", team }, { "cols", cols }, { "rows", rows } });
        EXPECT_TRUE(answer.ok) << answer.error;
        if (answer.ok)
            m_opened.push_back(answer.value["id"].get<std::string>());
        return answer.value;
    }

    // term_write answers null on success; tests that expect a refusal call core.invoke directly
    // instead.
    void write(std::string const& id, std::string const& data)
    {
        auto answer = core.invoke("term_write", { { "id", id }, { "data", data } });
        EXPECT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.value, nullptr);
    }

    Json call(std::string const& command, Json args)
    {
        auto answer = core.invoke(command, std::move(args));
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }

    /// Every "term" chunk of the terminal so far, in order, checked field by field.
    std::vector<Chunk> chunks(std::string const& id)
    {
        std::vector<Chunk> found;
        for (auto const& event : core.app().events()) {
            // Events of other terminals are skipped; the payload must carry exactly these three
            // keys in this order, so an extra field fails the test.
            if (event["event"] != "term" || event["payload"]["id"] != id)
                continue;
            auto const& payload = event["payload"];
            std::vector<std::string> keys;
            for (auto const& [key, value] : payload.items())
                keys.push_back(key);
            EXPECT_EQ(keys, (std::vector<std::string> { "id", "data", "end" }));
            found.push_back(Chunk { decoded(payload["data"]), payload["end"].get<uint64_t>() });
        }
        return found;
    }

    /// The terminal's whole output so far; every chunk (at most the 64 KiB a "term" event
    /// gathers) must count in its `end` exactly the bytes up to and including it.
    std::string output(std::string const& id)
    {
        std::string all;
        for (auto const& chunk : chunks(id)) {
            EXPECT_LE(chunk.bytes.size(), size_t(64) << 10);
            all += chunk.bytes;
            // Example: chunks of 3 and 5 bytes must carry ends 3 and 8; a gap or a repeat breaks
            // the equality at that chunk.
            EXPECT_EQ(chunk.end, all.size());
        }
        return all;
    }

    bool shows(std::string const& id, std::string const& text)
    {
        // output() is rebuilt from all events on each poll, so every poll also rechecks every
        // chunk's end.
        return eventually([&] { return output(id).find(text) != std::string::npos; });
    }

    bool exited(std::string const& id)
    {
        // Looks for a term_exit whose payload is exactly the id, at any position among the events.
        return eventually([&] {
            for (auto const& event : core.app().events()) {
                if (event["event"] == "term_exit" && event["payload"] == Json { { "id", id } })
                    return true;
            }
            return false;
        });
    }

    // The handle outlives the session, so tests keep it to probe the process with signal 0 after
    // the terminal is gone.
    ChildRef shell_of(std::string const& id) { return core.state()->terminal_sessions.lock()->at(id).child; }

    void stop()
    {
        // After this, the destructor skips closing and exit checks, since a stopped application
        // reports no terminal events.
        core.app().stop();
        m_stopped = true;
    }

    CoreApp core;

private:
    std::vector<std::string> m_opened;
    bool m_stopped { false };
};

TEST_F(TerminalTest, RunsTheLoginShellInTheProjectFolderWithTheTerminalEnvironment)
{
    // Both variables are set in the core's environment so the printf below can show they do not
    // reach the shell: each prints as none.
    ScopedEnv agent("CLAUDECODE", "1");
    ScopedEnv entry("CLAUDE_CODE_ENTRYPOINT", "cli");
    struct Case {
        std::optional<std::string> lang;
        std::string seen;
    };
    // LANG unset, a valid one, and a single byte that is no valid locale name; the shell sees
    // en_US.UTF-8 in the first and last cases and the given value otherwise.
    Case const cases[] = {
        { std::nullopt, "en_US.UTF-8" },
        { "C.UTF-8", "C.UTF-8" },
        { "\xff", "en_US.UTF-8" },
    };
    auto folder = std::filesystem::canonical(project()).string();
    for (auto const& row : cases) {
        SCOPED_TRACE(row.seen);
        std::string id;
        {
            // LANG is changed only while opening and is restored before the later commands, so
            // what the shell prints comes from the environment it got at open.
            ScopedEnv lang("LANG", row.lang);
            auto opened = open("t");
            EXPECT_EQ(opened.dump(), Json({ { "id", opened["id"] }, { "title", "sh 1" } }).dump());
            id = opened["id"].get<std::string>();
        }
        // Ids are checked only for their shape: ten characters, the ninth a dash.
        EXPECT_EQ(id.size(), 10u);
        EXPECT_EQ(id[8], '-');
        write(id, "echo hi\n");
        // The typed line comes back as the terminal's echo, then the shell's own output; its
        // prompt may fall anywhere in between.
        EXPECT_TRUE(eventually([&] {
            auto text = output(id);
            auto typed = text.find("echo hi\r\n");
            // 9 is the length of "echo hi\r\n", so the second search starts past the echoed line
            // and can only find the shell's own "hi".
            return typed != std::string::npos && text.find("hi\r\n", typed + 9) != std::string::npos;
        })) << output(id);
        // pwd -P resolves symlinks, matching the canonical folder computed above; the ${VAR-none}
        // form prints none only when the variable is unset.
        write(id, "printf 'env:%s|%s|%s|%s|%s|%s\\n' \"$(pwd -P)\" \"$TERM\" \"$COLORTERM\" \"$LANG\" "
                  "\"${CLAUDECODE-none}\" \"${CLAUDE_CODE_ENTRYPOINT-none}\"\n");
        std::string expected = "env:" + folder + "|xterm-256color|truecolor|" + row.seen + "|none|none\r\n";
        EXPECT_TRUE(shows(id, expected)) << output(id);
        // Job control and hang-ups need the shell to lead its session with the terminal as its
        // controlling terminal (fields 6 and 7 of its stat line).
        write(id, "(set -- $(cat /proc/$$/stat); [ \"$6\" = $$ ] && [ \"$7\" != 0 ] && echo leads-$((6*7)))\n");
        EXPECT_TRUE(shows(id, "leads-42\r\n")) << output(id);
        call("term_close", { { "id", id } });
        EXPECT_TRUE(exited(id));
    }
}

TEST_F(TerminalTest, OpensAndResizesWithinTheSmallestSizes)
{
    // Opened at 0 by 0; stty then reports 4 rows by 20 columns, while a resize to 5 by 1 is raised
    // to 10 columns by 2 rows.
    auto id = open("t", 0, 0)["id"].get<std::string>();
    struct Case {
        uint16_t cols;
        uint16_t rows;
        std::string size; // as stty prints it: rows, then columns
    };
    Case const cases[] = {
        { 0, 0, "4 20" }, // as opened
        { 5, 1, "2 10" },
        { 132, 50, "50 132" },
        { 10, 2, "2 10" },
    };
    int step = 0;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.size);
        // The first case checks the size given at open, so no resize is sent for it.
        if (step > 0) {
            EXPECT_EQ(call("term_resize", { { "id", id }, { "cols", row.cols }, { "rows", row.rows } }), nullptr);
        }
        // A fresh marker per step keeps an earlier step's output from satisfying a later check.
        std::string marker = "s" + std::to_string(++step) + ":";
        write(id, "echo " + marker + "$(stty size)\n");
        EXPECT_TRUE(shows(id, marker + row.size + "\r\n")) << output(id);
    }
}

TEST_F(TerminalTest, TitlesCountTheProjectsOpenTerminalsAndListSortsThemByteByByte)
{
    // The title names the shell the way the owner knows it, whatever the path to it.
    auto shells = core.home() / "shells";
    std::filesystem::create_directories(shells);
    // The symlink's last component is zsh while it runs /bin/sh, so the expected titles show the
    // name comes from the path, not the program it leads to.
    std::filesystem::create_symlink("/bin/sh", shells / "zsh");
    ScopedEnv shell("SHELL", (shells / "zsh").string());

    auto first = open("t");
    auto second = open("t");
    EXPECT_EQ(first["title"], "zsh 1");
    EXPECT_EQ(second["title"], "zsh 2");
    EXPECT_EQ(open("u")["title"], "zsh 1") << "each project counts its own";
    // Compared as dumps so the entries' key order also counts.
    EXPECT_EQ(call("term_list", { { "team", "t" } }).dump(), Json::array({ first, second }).dump());

    call("term_close", { { "id", first["id"] } });
    EXPECT_EQ(call("term_list", { { "team", "t" } }), Json::array({ second }));
    // With one terminal left open, the new one takes number 2, the same title as the survivor's.
    EXPECT_EQ(open("t")["title"], "zsh 2") << "a title may repeat once an earlier terminal has closed";

    for (int i = 0; i < 9; ++i)
        open("u");
    std::vector<std::string> titles;
    for (auto const& entry : call("term_list", { { "team", "u" } }))
        titles.push_back(entry["title"].get<std::string>());
    // Ten terminals for u sort as strings byte by byte, so "zsh 10" comes right after "zsh 1".
    std::vector<std::string> const expected
        = { "zsh 1", "zsh 10", "zsh 2", "zsh 3", "zsh 4", "zsh 5", "zsh 6", "zsh 7", "zsh 8", "zsh 9" };
    EXPECT_EQ(titles, expected);
    // An unknown team lists empty rather than failing.
    EXPECT_EQ(call("term_list", { { "team", "nobody" } }), Json::array());
}

TEST_F(TerminalTest, AReplayFromTheBufferThenLaterChunksLosesAndRepeatsNothing)
{
    auto id = open("t")["id"].get<std::string>();
    // 500,000 bytes of output and then a line that is not in the typed command itself.
    write(id, "head -c 500000 /dev/zero | tr '\\0' x; printf '%s-%s\\n' all done\n");
    ASSERT_TRUE(shows(id, "xxx")) << output(id);

    // Redraws taken while the output still streams in, as a page reloaded meanwhile would.
    std::vector<Json> replays;
    // Snapshots are taken at most 20 times, 5 ms apart, while the final line is still missing; one
    // more is always taken after it arrives.
    for (int i = 0; i < 20 && output(id).find("all-done") == std::string::npos; ++i) {
        replays.push_back(call("term_buffer", { { "id", id } }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(shows(id, "all-done\r\n"));
    replays.push_back(call("term_buffer", { { "id", id } }));

    auto received = chunks(id);
    std::string all;
    for (auto const& chunk : received) {
        all += chunk.bytes;
        ASSERT_EQ(chunk.end, all.size());
    }
    ASSERT_GT(all.size(), 500'000u);
    // Each snapshot is the last min(end, capacity) bytes before end, plus every chunk whose end
    // lies beyond it, and must equal the stream from there on; this holds only if each snapshot's
    // end falls on a chunk boundary, since a chunk that straddled it would be drawn twice in part.
    for (auto const& replay : replays) {
        uint64_t end = replay["end"].get<uint64_t>();
        SCOPED_TRACE(end);
        ASSERT_LE(end, all.size());
        std::string drawn = decoded(replay["data"]);
        EXPECT_EQ(drawn.size(), std::min<uint64_t>(end, TerminalBuffer::capacity));
        // The page draws the buffer, then every chunk whose end lies beyond it.
        for (auto const& chunk : received) {
            if (chunk.end > end)
                drawn += chunk.bytes;
        }
        EXPECT_TRUE(drawn == all.substr(end - std::min<uint64_t>(end, TerminalBuffer::capacity)))
            << "the redraw differs from the output";
    }
    EXPECT_GT(replays.back()["end"].get<uint64_t>(), 500'000u) << "the last redraw came after all the output";
}

// A program that prints fast reaches the page in few events, each gathering many reads, in
// order and intact, and the shell's end follows its last output.
TEST_F(TerminalTest, FastOutputArrivesGatheredInOrderWholeAndBeforeTheEnd)
{
    auto id = open("t")["id"].get<std::string>();
    // exit right after seq makes term_exit mark the point by which all output should have arrived.
    write(id, "seq 1 200000; exit\n");
    ASSERT_TRUE(exited(id));
    auto all = output(id);
    std::string printed;
    for (int line = 1; line <= 200000; ++line)
        printed += std::to_string(line) + "\r\n";
    // Searched rather than compared because the echoed command and prompts surround seq's output.
    EXPECT_NE(all.find(printed), std::string::npos) << "the output differs from what seq printed";
    // A read of the terminal takes at most 4 KiB: one event a read would make eight times as many.
    EXPECT_LT(chunks(id).size() * 8192, all.size());
    auto events = core.app().events();
    auto is = [&](Json const& event, char const* name) { return event["event"] == name && event["payload"]["id"] == id; };
    auto last_output = std::find_if(events.rbegin(), events.rend(), [&](Json const& event) { return is(event, "term"); });
    auto end = std::find_if(events.begin(), events.end(), [&](Json const& event) { return is(event, "term_exit"); });
    // rend() - it - 1 turns the reverse iterator into the index of the last term event, which must
    // come before the first term_exit.
    EXPECT_LT(events.rend() - last_output - 1, end - events.begin()) << "term_exit came before the last output";
}

TEST(TerminalBuffer, KeepsTheLastBytesAndCountsEveryByte)
{
    TerminalBuffer buffer;
    // An empty buffer replays empty data with end 0.
    EXPECT_EQ(buffer.replay().data, "");
    EXPECT_EQ(buffer.replay().end, 0u);
    std::string all;
    uint64_t end = 0;
    // 500000 bytes in 8192-byte writes; the last is cut to 500000 - 61 * 8192 = 288 bytes. The
    // letters follow the absolute position, so any misplaced or repeated slice compares unequal.
    for (size_t written = 0; written < 500'000; written += 8192) {
        std::string chunk(std::min<size_t>(8192, 500'000 - written), '\0');
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>('a' + (written + i) % 26);
        all += chunk;
        end = buffer.append(chunk);
    }
    EXPECT_EQ(end, 500'000u);
    auto replay = buffer.replay();
    EXPECT_EQ(replay.end, 500'000u);
    // The buffer keeps the last 400000 bytes, so the replay starts at byte 100000 while end still
    // counts all 500000.
    EXPECT_TRUE(decode_base64(replay.data).value() == all.substr(100'000));
    EXPECT_EQ(buffer.append(std::string(100, 'z')), 500'100u);
    // 100 more bytes move the kept window forward by 100, dropping bytes 100000 to 100099.
    EXPECT_TRUE(decode_base64(buffer.replay().data).value() == all.substr(100'100) + std::string(100, 'z'));
}

TEST_F(TerminalTest, AWriteNeverWaitsForABusyShellAndLosesNothing)
{
    auto id = open("t")["id"].get<std::string>();
    auto file = project() / "typed";
    // Raw mode takes the bytes as they are; until the sleep ends nothing reads the terminal.
    write(id, "stty raw -echo; echo ready-$((6*7)); sleep 3; head -c 200000 > '" + file.string() + "'; stty sane\n");
    ASSERT_TRUE(shows(id, "ready-42"));
    write(id, std::string(200000, 'x'));
    // The redirection creates the file only after the sleep, so its absence shows the write
    // returned while the bytes still waited.
    EXPECT_FALSE(std::filesystem::exists(file)) << "the write came back before the shell read anything";
    ASSERT_TRUE(eventually([&] {
        // With an error_code, file_size reports failure instead of throwing while the file does
        // not yet exist.
        std::error_code error;
        return std::filesystem::file_size(file, error) == 200000;
    }));
    std::ifstream typed(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(typed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(200000, 'x'));
}

TEST_F(TerminalTest, WhatWaitsForABusyShellIsBoundedAndTheOwnerIsTold)
{
    auto id = open("t")["id"].get<std::string>();
    // The sleep keeps the shell from reading anything for the whole test; closing it is left to
    // the fixture's destructor.
    write(id, "stty raw -echo; echo ready-$((6*7)); sleep 60\n");
    ASSERT_TRUE(shows(id, "ready-42"));
    std::string const refusal = "ส่งเข้าเทอร์มินัลไม่ได้: ข้อความที่ยังรอเทอร์มินัลอ่านจะเกิน 4 MB — "
                                "รอให้คำสั่งที่กำลังรันอ่านข้อความก่อนหน้าไปก่อน ส่งทีละน้อยลง หรือปิดเทอร์มินัลนี้แล้วเปิดใหม่";
    // One paste beyond the bound is refused whole; then megabytes typed into the sleeping shell
    // wait until the next one would pass the bound.
    auto whole = core.invoke("term_write", { { "id", id }, { "data", std::string((4u << 20) + 1, 'p') } });
    // One byte past 4 MiB is refused whole.
    EXPECT_FALSE(whole.ok);
    EXPECT_EQ(whole.error, refusal);
    std::vector<bool> accepted;
    for (int i = 0; i < 6; ++i) {
        auto answer = core.invoke("term_write", { { "id", id }, { "data", std::string(1u << 20, 'x') } });
        accepted.push_back(answer.ok);
        if (!answer.ok)
            EXPECT_EQ(answer.error, refusal);
    }
    // The refused paste left nothing waiting, so four 1 MiB writes fill exactly 4 MiB and the
    // fifth and sixth would pass it.
    EXPECT_EQ(accepted, (std::vector<bool> { true, true, true, true, false, false }));
}

TEST_F(TerminalTest, AShellThatExitsEndsItsTerminal)
{
    auto id = open("t")["id"].get<std::string>();
    // Taken before the exit because the session it is looked up in is gone once the terminal ends.
    auto shell = shell_of(id);
    write(id, "exit\n");
    ASSERT_TRUE(exited(id));
    EXPECT_EQ(call("term_list", { { "team", "t" } }), Json::array());
    // Signal 0 only checks that the process exists; it fails once the shell has been reaped.
    EXPECT_TRUE(eventually([&] { return !shell.signal(0).ok(); })) << "the shell was reaped";

    // After the exit, writes are refused, while term_buffer, term_resize and term_close answer for
    // the ended id as empty or with null.
    auto late = core.invoke("term_write", { { "id", id }, { "data", "ls\n" } });
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, "terminal นี้ปิดไปแล้ว");
    EXPECT_EQ(call("term_buffer", { { "id", id } }).dump(), R"({"data":"","end":0})");
    EXPECT_EQ(call("term_resize", { { "id", id }, { "cols", 80 }, { "rows", 24 } }), nullptr);
    EXPECT_EQ(call("term_close", { { "id", id } }), nullptr);
}

TEST_F(TerminalTest, ClosingEndsTheShellEvenWhenItOrItsJobsIgnoreTheHangUp)
{
    struct Case {
        char const* name;
        std::string setup; // typed before the close
        std::string ready; // output that shows the setup took effect
    };
    // Each marker is built by arithmetic or a split quote, so the echo of the typed line cannot
    // match before the setup ran; the third case also prints the job's pid through $!.
    Case const cases[] = {
        { "plain shell", "echo ready-$((40+2))\n", "ready-42" },
        { "shell ignoring the hang-up", "trap '' HUP; echo ready-$((40+2))\n", "ready-42" },
        // A job that keeps the terminal open would otherwise keep its reader waiting forever.
        { "job holding the terminal", "(trap '' HUP; exec sleep 30) & echo job-$!-start''ed\n", "-started" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto id = open("t")["id"].get<std::string>();
        auto shell = shell_of(id);
        write(id, row.setup);
        ASSERT_TRUE(shows(id, row.ready)) << output(id);
        EXPECT_EQ(call("term_close", { { "id", id } }), nullptr);
        EXPECT_EQ(call("term_list", { { "team", "t" } }), Json::array());
        EXPECT_TRUE(exited(id));
        EXPECT_TRUE(eventually([&] { return !shell.signal(0).ok(); })) << "the shell was reaped";

        auto text = output(id);
        // The echoed command holds "job-$!" literally; only the printed line has a number after
        // "job-", and that pid is the sleep left to kill.
        if (auto at = text.rfind("job-"); at != std::string::npos && text.compare(at, 5, "job-$") != 0) {
            pid_t job = std::stoi(text.substr(at + 4));
            ::kill(job, SIGKILL); // the job the test itself left behind
        }
    }
    // Closing an id that never existed succeeds with null.
    auto unknown = core.invoke("term_close", { { "id", "0000000-0" } });
    EXPECT_TRUE(unknown.ok);
    EXPECT_EQ(unknown.value, nullptr);
}

TEST_F(TerminalTest, FallsBackToHomeAndNamesAShellThatCannotStart)
{
    auto home = std::filesystem::canonical(core.home()).string();
    // "gone" has a missing folder and "nobody" is no team; both shells start in the canonical
    // home.
    for (std::string team : { "gone", "nobody" }) {
        SCOPED_TRACE(team);
        auto id = open(team)["id"].get<std::string>();
        write(id, "printf 'at:%s\\n' \"$(pwd -P)\"\n");
        EXPECT_TRUE(shows(id, "at:" + home + "\r\n")) << output(id);
    }

    // Counted first so the failed open can be shown to leave no session behind.
    size_t open_before = core.state()->terminal_sessions.lock()->size();
    ScopedEnv shell("SHELL", "/nonexistent/shell");
    auto failed = core.invoke("term_open", { { "team", "t" }, { "cols", 80 }, { "rows", 24 } });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "เปิด /nonexistent/shell ไม่ได้: No such file or directory");
    EXPECT_EQ(core.state()->terminal_sessions.lock()->size(), open_before);

    // 65536 is one past what 16 bits hold, so the command's argument check rejects cols.
    auto big = core.invoke("term_open", { { "team", "t" }, { "cols", 65536 }, { "rows", 24 } });
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("invalid args `cols` for command `term_open`"), std::string::npos) << big.error;
}

TEST_F(TerminalTest, ShutdownClosesEveryTerminal)
{
    std::vector<ChildRef> shells;
    for (std::string team : { "t", "t", "u" })
        shells.push_back(shell_of(open(team)["id"].get<std::string>()));
    stop();
    // Sessions are empty as soon as stop returns, but a shell may be reaped later, so each one is
    // polled with signal 0.
    EXPECT_TRUE(core.state()->terminal_sessions.lock()->empty());
    for (auto const& shell : shells)
        EXPECT_TRUE(eventually([&] { return !shell.signal(0).ok(); })) << "the shell was reaped";
}

} // namespace
} // namespace velmora
