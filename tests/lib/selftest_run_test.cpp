// The self-test mode of the real application: an ops file with every operation, run once in the
// GTK window under Xvfb and once in page-host mode (no window), with the result lines checked.
#include "base/json.h"
#include "base/text.h"
#include "support/files_and_programs.h"
#include "tools/child_process.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Check = std::function<void(Json const& result)>;

// Gives a file's modification time in milliseconds, the unit of the "mtime" in the expected
// read_file reply: seconds times 1000 plus nanoseconds divided down. For example, 1700000000 s and
// 123456789 ns give 1700000000123. If stat fails, the zeroed struct makes the result 0.
uint64_t mtime_ms(fs::path const& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return uint64_t(info.st_mtim.tv_sec) * 1000 + uint64_t(info.st_mtim.tv_nsec) / 1'000'000;
}

// Window needs a display; PageHost removes the display variables so the application runs with no
// window.
enum class Mode { Window, PageHost };

// A project "t1" in a git repository with one changed file, a run command, and one member whose
// claude tool replays a recorded turn.
struct SelftestRun {
    // Owns every file of the run; the project, the data folder and the ops file are paths inside
    // it.
    testing::ScratchDir root;
    fs::path project() const { return root.path() / "project"; }
    fs::path data() const { return root.path() / "data"; }
    fs::path ops() const { return root.path() / "ops.jsonl"; }

    // Commits a.txt as "one\n" and then rewrites it as "two\n", so the repository holds one
    // uncommitted change for the diff and changes operations.
    SelftestRun()
    {
        fs::create_directories(project());
        fs::create_directories(data());
        fs::create_directories(root.path() / "home");
        testing::run_program({ "git", "init", "-q" }, project());
        testing::write_text(project() / "a.txt", "one\n");
        testing::run_program({ "git", "add", "a.txt" }, project());
        // The identity is given with -c so the commit does not depend on any git configuration of
        // the machine.
        testing::run_program({ "git", "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-qm", "first" }, project());
        testing::write_text(project() / "a.txt", "two\n");

        auto tool = root.path() / "claude";
        auto stream = fs::path(*env_text("VELMORA_SOURCE_DIR")) / "tests/fixtures/streams/claude_scripted_turn.jsonl";
        testing::write_text(tool, "#!/bin/sh\ncat >/dev/null\ncat '" + stream.string() + "'\n");
        fs::permissions(tool, fs::perms(0755));

        // The run command prints one line and then keeps running, so run_log and runs can see it
        // alive until run_stop. codex_path names a file that is never created.
        Json config = {
            { "teams", Json::array({ {
                { "id", "t1" }, { "name", "Selftest" }, { "cwd", project().string() }, { "boss_id", "a1" },
                { "run_cmd", "echo hello-run; sleep 60" },
                { "agents", Json::array({ { { "id", "a1" }, { "name", "Dev" }, { "provider", "claude" } } }) },
            } }) },
            { "settings", { { "claude_path", tool.string() }, { "codex_path", (root.path() / "no-codex").string() } } },
        };
        testing::write_text(data() / "config.json", config.dump());
    }

    // Runs the application with the ops file until its "done" line; the result lines.
    std::vector<Json> execute(Mode mode, std::vector<std::string> const& lines)
    {
        std::string text;
        for (auto const& line : lines)
            text += line + "\n";
        // The ops file holds one operation per line and is written before the application starts.
        testing::write_text(ops(), text);

        SpawnOptions options;
        options.program = *env_text("VELMORA_BINARY");
        options.set_env("VELMORA_DATA_DIR", data().string());
        options.set_env("VELMORA_SELFTEST_OPS", ops().string());
        // A team|agent|text message, split as parse_selftest_message splits it; the log check
        // expects this text delivered to a1.
        options.set_env("VELMORA_SELFTEST", "t1|a1|จากตัวแปร");
        options.set_env("HOME", (root.path() / "home").string());
        options.set_env("SHELL", "/bin/sh");
        options.set_env("VELMORA_PAGE_ADDRESS_FILE", (root.path() / "address").string());
        if (mode == Mode::PageHost) {
            options.unset_env("DISPLAY");
            options.unset_env("WAYLAND_DISPLAY");
        }
        // Standard output is dropped and standard error is passed through, so the application's
        // diagnostics reach the test's output.
        options.stdout_mode = Stdio::Null;
        options.stderr_mode = Stdio::Inherit;
        auto app = spawn(options);
        EXPECT_TRUE(app.ok());

        // Results are written to the ops path with ".out" added.
        auto out = fs::path(ops().string() + ".out");
        std::string results;
        // Polls every 200 ms for up to 180 seconds. A file still being written simply does not end
        // with the done line yet.
        for (auto deadline = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < deadline;) {
            results = fs::exists(out) ? testing::read_text(out) : "";
            if (results.ends_with("{\"op\":\"done\"}\n"))
                break;
            std::this_thread::sleep_for(200ms);
        }
        // The application is stopped whether the done line arrived or the deadline passed.
        if (app.ok())
            (void)app->terminate_and_wait(10s);
        EXPECT_TRUE(results.ends_with("{\"op\":\"done\"}\n")) << results;
        struct stat info {};
        ::stat(out.c_str(), &info);
        EXPECT_EQ(info.st_mode & 0777, mode_t(0600)) << "the results may hold the configuration";

        std::vector<Json> parsed;
        std::istringstream stream(results);
        // Json::parse throws on a line that is not JSON, which fails the test.
        for (std::string line; std::getline(stream, line);)
            parsed.push_back(Json::parse(line));
        return parsed;
    }
};

// Captures the expected value by copy, because the parameter ends with the call while the check
// runs later.
Check equals(Json expected)
{
    return [expected](Json const& result) { EXPECT_EQ(result, expected) << result.dump(); };
}

// Runs the whole list of operations once in the given mode, checks each result line against its
// entry in order, and then looks for both sent messages in the project's log.
void run_every_operation(Mode mode)
{
    SelftestRun selftest;
    bool const window = mode == Mode::Window;
    // git's own diff of a.txt, taken before the application runs, is what the diff operation must
    // return inside Ok.
    auto diff = testing::run_program({ "git", "diff", "HEAD", "--", "a.txt" }, selftest.project());
    Json file_content = {
        { "path", (selftest.project() / "a.txt").string() }, { "content", "two\n" }, { "truncated", false }, { "size", 4 },
        { "mtime", mtime_ms(selftest.project() / "a.txt") },
    };
    // Filled by the get_state check in window mode and read by the later fs_url check; checks run
    // in list order, so it is set before use.
    std::string fs_base;

    // text is written to the ops file as is. op is the value the result line must echo. A null
    // check means the line gives no result.
    struct Line {
        std::string text;
        Json op;
        Check check;
    };
    // Without a window, every page operation answers "no window", so each page check depends on
    // the mode. A line that is not JSON, or whose op is not a string, answers "unknown op " with
    // the op echoed as it was (null or 7). The sleeps give the run time to print before run_log,
    // and time to end before runs is read again.
    std::vector<Line> const lines {
        { R"({"op":"send","team":"t1","agent":"a1","text":"สวัสดี"})", "send", equals("sent") },
        { R"({"op":"wait_idle","team":"t1","timeout_s":90,"drain":true})", "wait_idle", equals("idle") },
        { "", nullptr, nullptr },
        { "this line is not JSON", nullptr, equals("unknown op ") },
        // The first page operation also waits for the page to load, which takes a sanitizer
        // build on a busy machine far longer than the operations after it.
        { R"({"op":"dom","js":"document.title","wait_s":120})", "dom", equals(window ? "Velmora" : "no window") },
        { R"({"op":"call","cmd":"db_has_password","args":{"conn":"none"},"wait_s":30})", "call", equals(window ? "false" : "no window") },
        { R"({"op":"call","cmd":"no_such_command","wait_s":30})", "call",
            equals(window ? "ERR Command no_such_command not found" : "no window") },
        { R"({"op":"call","cmd":"get_state","args":null,"wait_s":30})", "call",
            [&](Json const& result) {
                if (!window) {
                    EXPECT_EQ(result, "no window");
                    return;
                }
                auto state = Json::parse(result.get<std::string>());
                // The page's file base, kept for the fs_url check.
                fs_base = state["fs_base"];
                EXPECT_EQ(state["config"]["teams"][0]["id"], "t1");
            } },
        { R"x({"op":"dom","js":"(() => { throw new Error('boom'); })()","wait_s":30})x", "dom",
            equals(window ? "ERR Error: boom" : "no window") },
        { R"({"op":"dom","wait_s":0})", "dom", equals(window ? "no answer from window" : "no window") },
        { R"({"op":"diff","team":"t1","path":"a.txt"})", "diff", equals({ { "Ok", diff } }) },
        { R"({"op":"diff","team":"t1","path":"../outside.txt"})", "diff",
            [](Json const& result) { EXPECT_TRUE(result.contains("Err")) << result.dump(); } },
        { R"({"op":"changes","team":"t1"})", "changes",
            [](Json const& result) {
                EXPECT_EQ(result["repo"], true);
                auto const& files = result["files"];
                // The changed a.txt must be listed with status M.
                EXPECT_NE(std::find(files.begin(), files.end(), Json::parse(R"({"status":"M","path":"a.txt"})")), files.end())
                    << result.dump();
            } },
        { R"({"op":"read_file","team":"t1","path":"a.txt"})", "read_file", equals({ { "Ok", file_content } }) },
        { R"({"op":"read_file","team":"t1","path":"missing.txt"})", "read_file",
            [](Json const& result) { EXPECT_TRUE(result.contains("Err")) << result.dump(); } },
        { R"({"op":"run_start","team":"t1"})", "run_start", equals({ { "Ok", nullptr } }) },
        { R"({"op":"sleep","ms":1500})", "sleep", equals("ok") },
        { R"({"op":"run_log","team":"t1"})", "run_log",
            [](Json const& result) {
                ASSERT_TRUE(result.is_array()) << result.dump();
                // The run's log must hold the line its command echoed.
                EXPECT_NE(std::find(result.begin(), result.end(), Json("hello-run")), result.end()) << result.dump();
            } },
        { R"({"op":"runs"})", "runs",
            [](Json const& result) {
                EXPECT_EQ(result["t1"]["cmd"], "echo hello-run; sleep 60") << result.dump();
                EXPECT_TRUE(result["t1"]["pid"].is_number_unsigned()) << result.dump();
            } },
        { R"({"op":"run_stop","team":"t1"})", "run_stop", equals("ok") },
        { R"({"op":"sleep","ms":1000})", "sleep", equals("ok") },
        { R"({"op":"runs"})", "runs", equals(Json::object()) },
        { R"({"op":"run_start","team":"nope"})", "run_start",
            [](Json const& result) { EXPECT_TRUE(result.contains("Err")) << result.dump(); } },
        { R"({"op":"fs_url","team":"t1","path":"a b.txt"})", "fs_url",
            [&](Json const& result) {
                auto text = result.get<std::string>();
                if (window)
                    EXPECT_EQ(text, fs_base + "/t1/a b.txt");
                // In both modes the address is a local HTTP one that ends in the team and the
                // path, with the path's blank left as is.
                EXPECT_TRUE(text.starts_with("http://127.0.0.1:") && text.ends_with("/t1/a b.txt")) << text;
            } },
        { R"({"op":"status"})", "status",
            [](Json const& result) {
                // After the scripted turn the member is idle, with nothing queued and at least one
                // turn counted.
                ASSERT_TRUE(result.contains("t1/a1")) << result.dump();
                EXPECT_EQ(result["t1/a1"]["running"], false);
                EXPECT_EQ(result["t1/a1"]["queued"], 0);
                EXPECT_GE(result["t1/a1"]["usage"]["turns"].get<uint64_t>(), 1u) << result.dump();
            } },
        { R"({"op":"limits"})", "limits", equals(Json::array()) },
        { R"({"op":"retry_limit","provider":"claude"})", "retry_limit", equals("ok") },
        { R"({"op":"set_provider","team":"t1","agent":"a1","provider":"codex","model":"gpt-5","permission":""})", "set_provider", equals("ok") },
        { R"({"op":"set_provider","team":"t1","agent":"ghost","provider":"codex"})", "set_provider", equals("ok") },
        { R"({"op":"config"})", "config",
            [](Json const& result) {
                // Setting a provider for the unknown agent "ghost" answered ok yet added no agent,
                // and switching a1 to codex left its session_id empty.
                auto const& agents = result["teams"][0]["agents"];
                ASSERT_EQ(agents.size(), 1u) << result.dump();
                EXPECT_EQ(agents[0]["provider"], "codex");
                EXPECT_EQ(agents[0]["model"], "gpt-5");
                EXPECT_EQ(agents[0]["session_id"], "");
            } },
        { R"({"op":"accounts"})", "accounts",
            [](Json const& result) {
                EXPECT_TRUE(result.contains("claude") && result.contains("codex") && result.contains("auto_failover")) << result.dump();
            } },
        { R"({"op":"sleep","ms":-5})", "sleep", equals("ok") },
        { R"({"op":"wait_idle","team":"unknown"})", "wait_idle", equals("idle") },
        { R"({"op":"frobnicate"})", "frobnicate", equals("unknown op frobnicate") },
        { R"({"op":7})", 7, equals("unknown op ") },
    };

    std::vector<std::string> texts;
    for (auto const& line : lines)
        texts.push_back(line.text);
    auto results = selftest.execute(mode, texts);

    // Index into the results. It moves only for lines that have a check, since a blank line gives
    // no result.
    size_t at = 0;
    for (auto const& line : lines) {
        if (!line.check)
            continue; // a blank line gives no result
        SCOPED_TRACE(line.text);
        ASSERT_LT(at, results.size());
        auto const& result = results[at++];
        // Each result holds exactly op and result, with op first.
        ASSERT_EQ(result.size(), 2u) << result.dump();
        EXPECT_EQ(result.begin().key(), "op");
        EXPECT_EQ(result["op"], line.op);
        line.check(result["result"]);
    }
    // Exactly one line more than the checked ones: the closing done line.
    ASSERT_EQ(at + 1, results.size());
    EXPECT_EQ(results.back().dump(), R"({"op":"done"})");

    // Both messages, the operation's and the variable's, went to the member through the
    // project's log, as owner messages do.
    auto log = testing::read_text(selftest.data() / "logs" / "t1.jsonl");
    EXPECT_NE(log.find(R"("kind":"user","text":"สวัสดี","data":{"to":"a1"})"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("kind":"user","text":"จากตัวแปร","data":{"to":"a1"})"), std::string::npos) << log;
}

TEST(SelftestWindow, RunsEveryOperationAgainstTheWindow)
{
    ASSERT_TRUE(env_text("DISPLAY")) << "run under xvfb-run";
    run_every_operation(Mode::Window);
}

TEST(SelftestPageHost, RunsEveryOperationWithoutAWindow)
{
    run_every_operation(Mode::PageHost);
}

} // namespace
} // namespace velmora
