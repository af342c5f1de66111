/*
 * Exercises run_git, which runs a program with a given PATH, folder, arguments and timeout in
 * seconds, and returns a GitRunResult holding an ok flag and one output string. The tests check
 * how that string joins standard output and standard error, trims white space and replaces invalid
 * bytes, where bare program names are looked up, and which variables the child gets. They also
 * check how a timeout or an output limit ends the run, and that git, facing a local HTTP server
 * that always demands credentials, refuses at once instead of prompting. run_sh wraps run_git
 * around sh -c with the system PATH.
 */
#include "tools/run_git.h"
#include "tools/process_probe.h"

#include "base/fs.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Only the system folders, so bare names are found there and not through the test's own PATH.
std::string const system_path = "/usr/bin:/bin";

GitRunResult run_sh(std::string const& script, uint64_t timeout_seconds = 30, std::filesystem::path folder = "/")
{
    return run_git(system_path, folder, "sh", { "-c", script }, timeout_seconds);
}

TEST(RunGit, OutputIsStandardOutputThenStandardErrorTrimmedAndDecodedLossily)
{
    test::ScratchDir scratch;
    struct Case {
        std::string script;
        bool ok;
        std::string out;
    };
    // The first two cases show that output is standard output followed by standard error whatever
    // order they were written in, and that ok follows the exit status. A killed shell keeps its
    // partial output but is not ok. The environment case expects the child to get
    // GIT_TERMINAL_PROMPT=0, a batch-mode ssh command and LC_ALL=C.
    std::vector<Case> cases = {
        { "printf out; printf err >&2; exit 1", false, "outerr" },
        { "printf err >&2; printf out", true, "outerr" },
        { "echo one line", true, "one line" },
        { "printf '\\n\\t two  words \\r\\n'", true, "two  words" },
        { "printf 'a\\377b'", true, "a\xEF\xBF\xBD" "b" },
        // Each stream is decoded on its own: a letter split across them is not glued back.
        { "printf '\\340\\270'; printf '\\201' >&2", true, "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "printf partial; kill -KILL $$", false, "partial" },
        { "exit 0", true, "" },
        { R"(printf '%s|%s|%s|%s' "$PATH" "$GIT_TERMINAL_PROMPT" "$GIT_SSH_COMMAND" "$LC_ALL")", true,
            system_path + "|0|ssh -o BatchMode=yes -o StrictHostKeyChecking=accept-new|C" },
        { "readlink /proc/$$/fd/0", true, "/dev/null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto result = run_sh(c.script);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.out, c.out);
    }
    // pwd's trailing newline is trimmed, so the output equals the folder path exactly.
    EXPECT_EQ(run_sh("pwd", 30, scratch.path()).out, scratch.path().string());
}

TEST(RunGit, BareNamesAreLookedUpOnTheGivenPathOnly)
{
    test::ScratchDir scratch;
    auto tools = scratch.path() / "tools";
    std::filesystem::create_directory(tools);
    scratch.write("tools/velmora-probe", "#!/bin/sh\necho found \"$1\"\n");
    // The same message is expected for a missing program, a missing folder and an empty folder: a
    // fixed prefix followed by the system's ENOENT text.
    std::string missing = "รัน git ไม่ได้: " + os_error_text(ENOENT);
    struct Case {
        std::string name;
        std::string path_env;
        std::filesystem::path folder;
        std::string program;
        GitRunResult expected;
    };
    // git exists in /usr/bin, but with PATH set to the tools folder alone it is not found.
    std::vector<Case> cases = {
        { "only on the given path", tools.string(), scratch.path(), "velmora-probe", { true, "found x" } },
        { "later entry of the given path", "/nonexistent:" + tools.string(), scratch.path(), "velmora-probe",
            { true, "found x" } },
        { "on our PATH but not the given one", tools.string(), scratch.path(), "git", { false, missing } },
        { "missing folder", system_path, scratch.path() / "missing", "git", { false, missing } },
        { "empty folder", system_path, "", "git", { false, missing } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_git(c.path_env, c.folder, c.program, { "x" }, 30);
        EXPECT_EQ(result.ok, c.expected.ok);
        EXPECT_EQ(result.out, c.expected.out);
    }
}

TEST(RunGit, TimeOutKillsTheToolAndEverythingItStarted)
{
    test::ScratchDir scratch;
    auto pid_file = scratch.path() / "helper.pid";
    auto started = std::chrono::steady_clock::now();
    // The tool and its helper would outlast the whole test run: were they waited for instead of
    // ended, the test would hang rather than pass.
    auto result = run_sh("sleep 3600 & echo $! > '" + pid_file.string() + "'; sleep 3600", 1);
    auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.out,
        "ใช้เวลานานเกิน 1 วินาที (อาจกำลังรอรหัสผ่าน — ตั้งค่าการเข้าถึง GitHub ในเครื่องก่อน)");
    // At least 900 ms shows that the timer ended the run, not some earlier failure.
    EXPECT_GE(elapsed, 900ms);
    // read_pid_file waits for the pid the script wrote before its own sleep.
    pid_t helper = test::read_pid_file(pid_file);
    ASSERT_GT(helper, 0);
    // The helper ending shows that the whole group was killed, not only sh.
    EXPECT_TRUE(test::wait_until_ended(helper));
}

TEST(RunGit, SeveralMegabytesOnBothStreamsArriveWhole)
{
    // Standard error first: a runner that read standard output to its end before touching
    // standard error would leave the tool stuck on a full pipe.
    auto result = run_sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 5000000 /dev/zero | tr '\\0' o", 60);
    EXPECT_TRUE(result.ok);
    // On failure only the size is printed, not megabytes of text.
    EXPECT_TRUE(result.out == std::string(5000000, 'o') + std::string(3000000, 'e')) << result.out.size();
}

TEST(RunGit, OutputPastItsLimitFailsClearlyOrKeepsItsBeginning)
{
    // Endless output: only the limit ends the run.
    auto endless = run_git(system_path, "/", "sh", { "-c", "yes velmora" }, 60, { 1u << 20, OutputLimit::Past::Fail });
    EXPECT_FALSE(endless.ok);
    EXPECT_EQ(endless.out, "ผลลัพธ์ของ sh ยาวเกิน 1 MB จึงหยุดอ่าน");

    // A beginning that callers show: kept, the rest read past, the exit status stands.
    auto kept = run_sh("head -c 3000000 /dev/zero | tr '\\0' k; echo done >&2; exit 3", 60);
    // With KeepPrefix and a limit of 1000, standard output is cut to its first 1000 bytes while
    // standard error's "done" still follows, and exit 3 still makes ok false.
    auto cut = run_git(system_path, "/", "sh", { "-c", "head -c 3000000 /dev/zero | tr '\\0' k; echo done >&2; exit 3" }, 60,
        { 1000, OutputLimit::Past::KeepPrefix });
    EXPECT_FALSE(kept.ok);
    EXPECT_FALSE(cut.ok);
    // 3,000,000 'k' plus "done" once its newline is trimmed gives 3,000,004 bytes under the
    // default limit.
    EXPECT_EQ(kept.out.size(), 3000000u + 4);
    EXPECT_EQ(cut.out, std::string(1000, 'k') + "done");
}

// Answers every HTTP request on a loopback port with "401: who are you?".
class AuthDemandingServer {
public:
    AuthDemandingServer()
    {
        // Port 0 in the zeroed address lets the kernel pick a free loopback port, read back with
        // getsockname; m_port stays 0 if any step fails, which the test checks.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_socket, 16) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~AuthDemandingServer()
    {
        // serve's poll times out every 50 ms and then rechecks the atomic flag, so the loop ends
        // and join returns soon after.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }

    uint16_t port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd entry { m_socket, POLLIN, 0 };
            if (::poll(&entry, 1, 50) != 1)
                continue;
            int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            // Reads only up to the blank line that ends the headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            // A 401 with a Basic WWW-Authenticate header makes git want credentials; the zero
            // length and Connection: close end the reply.
            std::string reply = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"velmora\"\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int m_socket { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

TEST(RunGit, AToolThatWouldAskForAPasswordFailsAtOnce)
{
    AuthDemandingServer server;
    ASSERT_NE(server.port(), 0);
    test::ScratchDir scratch;
    // The limit is 120 seconds; the message check below then shows that git stopped on its own
    // well before it.
    auto result = run_git(system_path, scratch.path(), "git",
        { "ls-remote", "http://127.0.0.1:" + std::to_string(server.port()) + "/project.git" }, 120);
    EXPECT_FALSE(result.ok);
    // Git's own refusal, not the time limit's text: it did not sit waiting for an answer.
    EXPECT_NE(result.out.find("terminal prompts disabled"), std::string::npos) << result.out;
}

} // namespace
} // namespace velmora
