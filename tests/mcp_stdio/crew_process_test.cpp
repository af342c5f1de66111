// The crew server as members run it: the real `velmora --mcp-bridge` on pipes.
#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

// What one run of the server left: everything it wrote to standard output, and how it exited.
struct Session {
    std::string output;
    ExitStatus status;
};

// Writes `input` to the server's standard input, closes it and reads everything it answers.
Session run_crew_server(std::string const& input)
{
    // The executable comes from the environment. Without it the test throws instead of being
    // skipped.
    char const* binary = std::getenv("VELMORA_BINARY");
    if (!binary)
        throw std::runtime_error("VELMORA_BINARY names the velmora executable");
    SpawnOptions options;
    options.program = binary;
    options.args = { "--mcp-bridge" };
    options.stdin_mode = Stdio::Pipe;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    // Unreachable on purpose: these lines never get as far as a tool call.
    options.set_env("VELMORA_PORT", "1");
    auto child = spawn(options);
    if (!child.ok())
        throw std::runtime_error(child.error().message);
    // Writing happens on its own thread while this thread reads standard output, so both pipes
    // keep draining. With a single thread, the 65 MiB case could fill the server's output pipe
    // while the test was still blocked on write.
    std::thread writer([&] {
        std::string_view rest = input;
        while (!rest.empty()) {
            ssize_t written = ::write(child->stdin_pipe().get(), rest.data(), rest.size());
            if (written <= 0)
                break; // the server stopped reading
            rest.remove_prefix(static_cast<size_t>(written));
        }
        // Closing standard input is the end of input that lets the server exit.
        child->stdin_pipe().reset();
    });
    Session session;
    char buffer[4096];
    for (ssize_t got; (got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
        session.output.append(buffer, static_cast<size_t>(got));
    writer.join();
    std::string errors;
    // Standard error is read only after standard output reaches end of file and the writer has
    // joined.
    for (ssize_t got; (got = ::read(child->stderr_pipe().get(), buffer, sizeof buffer)) > 0;)
        errors.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(errors, "") << "the crew server writes nothing to standard error";
    session.status = child->wait().value();
    return session;
}

std::string ping(int id)
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
}

std::string pong(int id)
{
    // The adjacent literals join into one string, so each expected answer ends with exactly one
    // "\n".
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})" "\n";
}

TEST(CrewProcess, AnswersLineByLineSkipsWhatItCannotReadAndEndsWithItsInput)
{
    struct Case {
        char const* name;
        std::string input;
        std::string output;
    };
    // 65 << 20 is 65 MiB of padding. In the non-UTF-8 case only pong(6) comes back, because the
    // server ends before it reaches ping(8).
    std::vector<Case> const cases {
        { "LF and CR LF line ends, empty lines and notifications",
            ping(1) + "\n" + ping(2) + "\r\n\n\r\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" + ping(3) + "\n",
            pong(1) + pong(2) + pong(3) },
        { "a last line without its line end", ping(1) + "\n" + ping(2), pong(1) + pong(2) },
        { "lines that are no JSON-RPC message", "{\"id\":1,\n" + std::string("garbage\n") + "[]\n" + ping(4) + "\n", pong(4) },
        { "a line longer than any message is dropped whole",
            "{\"id\":9,\"method\":\"ping\",\"pad\":\"" + std::string(65 << 20, 'x') + "\"}\n" + ping(5) + "\n", pong(5) },
        { "a line that is not UTF-8 ends the server", ping(6) + "\n{\"id\":7,\"x\":\"\xff\"}\n" + ping(8) + "\n", pong(6) },
        { "no input at all", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = run_crew_server(c.input);
        EXPECT_EQ(session.output, c.output);
        // Even the case that ends on bad UTF-8 must exit normally with code 0.
        EXPECT_EQ(session.status.kind, ExitStatus::Kind::Exited);
        EXPECT_EQ(session.status.code, 0);
    }
}

} // namespace
} // namespace velmora
