// The window's page channel with a real WebKit view under Xvfb (run through xvfb-run): a test
// page exercises framework operations and commands, a project-like frame from a loopback server
// tries to send commands without the page's key, a preview frame at an address that is neither
// 127.0.0.1 nor localhost loads too, the close request goes to the page first, and the page's
// local storage is kept under the data folder.
#include "desktop/app.h"
#include "desktop/assets/asset_pack.h"
#include "desktop/assets/asset_table.h"
#include "desktop/gtk/gtk_backend.h"
#include "manifest/app_manifest.h"
#include "support/patience.h"
#include "tools/capture.h"
#include "tools/child_process.h"
#include "ui/x11_close.h"

#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The page's script: each result is reported back through the command "report".
constexpr char const* page_script = R"js(
const ipc = window.__VELMORA_IPC__;
const waiting = new Map();
const seen = [];
let next = 1;
ipc.attach((text) => {
  const message = JSON.parse(text);
  if ('id' in message) {
    seen.push('reply ' + message.id);
    waiting.get(message.id)?.(message);
  } else {
    seen.push('event ' + message.event);
    if (message.event === 'velmora:close_requested') {
      ipc.post({ id: 900, cmd: 'report', args: { close_requested: true } });
      ipc.post({ id: 901, op: 'window.destroy', args: {} });
    }
  }
});
function call(message) {
  return new Promise((resolve) => {
    const id = next++;
    waiting.set(id, resolve);
    ipc.post({ ...message, id });
  });
}
(async () => {
  localStorage.setItem('velmora-test', 'kept');
  const results = {};
  results.version = await call({ op: 'app.version' });
  results.resize = await call({ op: 'window.set_size', args: { width: 10, height: 10 } });
  results.file_link = await call({ op: 'opener.open_url', args: { url: 'file:///etc/passwd' } });
  results.echo = await call({ cmd: 'echo', args: { text: 'ข้อความ' } });
  results.unknown = await call({ cmd: 'no_such_command' });
  results.listen = await call({ op: 'events.listen', args: { event: 'velmora:close_requested' } });
  results.ipc_frozen = Object.isFrozen(ipc);
  results.seen = seen.slice();
  ipc.post({ id: 800, cmd: 'report', args: results });
})();
)js";

std::string command_output(std::vector<std::string> argv)
{
    SpawnOptions options;
    options.program = argv.front();
    options.args.assign(argv.begin() + 1, argv.end());
    options.stdout_mode = Stdio::Pipe;
    auto child = spawn(options);
    if (!child.ok())
        return {};
    auto output = capture_output(*child, std::chrono::steady_clock::now() + velmora::testing::patience, { 1u << 20 });
    return output.ok() ? output->out : std::string();
}

unsigned long find_window()
{
    static std::regex const line(R"re((0x[0-9a-f]+) "Velmora[^"]*":.*\s(\d+)x(\d+)\+)re");
    auto tree = command_output({ "xwininfo", "-root", "-tree" });
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        if ((*it)[2] != "10")
            return std::stoul((*it)[1], nullptr, 16);
    }
    return 0;
}

// A development server as a preview shows it: on IPv6 loopback ([::1]) when the machine has
// it, else on every address under the machine's host name. Its page tells the server it loaded.
struct PreviewServer {
    httplib::Server server;
    std::atomic<bool> loaded { false };
    std::string address;
    std::thread serving;

    bool start()
    {
        server.Get("/preview.html", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("<!doctype html><p>preview</p><script src=\"/preview.js\"></script>", "text/html");
        });
        server.Get("/preview.js", [](httplib::Request const&, httplib::Response& response) {
            response.set_content("fetch('/loaded');", "text/javascript");
        });
        server.Get("/loaded", [this](httplib::Request const&, httplib::Response&) { loaded = true; });
        int port = server.bind_to_any_port("::1");
        std::string host = "[::1]";
        if (port <= 0) {
            char name[256] {};
            if (gethostname(name, sizeof name - 1) != 0)
                return false;
            host = name;
            port = server.bind_to_any_port("0.0.0.0");
        }
        if (port <= 0)
            return false;
        address = "http://" + host + ":" + std::to_string(port) + "/preview.html";
        serving = std::thread([this] { server.listen_after_bind(); });
        return true;
    }

    ~PreviewServer()
    {
        server.stop();
        if (serving.joinable())
            serving.join();
    }
};

// What the application saw, filled on the loop thread and read by the test afterwards.
struct Observed {
    std::mutex mutex;
    Json report;
    bool close_requested { false };
    std::vector<std::string> forged;
};

} // namespace

TEST(WindowChannel, ThePagesTopFrameAloneReachesTheApplicationAndDecidesAboutClosing)
{
    // The loopback server plays a project's preview: its page posts commands to the window's
    // message handler, without the key and with a guessed one, then tells the server.
    httplib::Server frame_server;
    std::atomic<bool> frame_posted { false };
    frame_server.Get("/frame.html", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("<!doctype html><script src=\"/frame.js\"></script>", "text/html");
    });
    frame_server.Get("/frame.js", [](httplib::Request const&, httplib::Response& response) {
        response.set_content(R"js(
          const handler = window.webkit.messageHandlers.velmora;
          handler.postMessage(JSON.stringify({ id: 1, cmd: 'forged', args: { how: 'no key' } }));
          handler.postMessage(JSON.stringify({ id: 2, cmd: 'forged', args: { how: 'guessed key' }, key: '0123456789abcdef0123456789abcdef' }));
          let reached = 'no';
          try { reached = String(window.top.__VELMORA_IPC__); } catch (error) { reached = 'blocked'; }
          fetch('/posted?top=' + reached);
        )js",
            "text/javascript");
    });
    frame_server.Get("/posted", [&](httplib::Request const& request, httplib::Response&) {
        EXPECT_EQ(request.get_param_value("top"), "blocked");
        frame_posted = true;
    });
    int port = frame_server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { frame_server.listen_after_bind(); });
    PreviewServer preview;
    ASSERT_TRUE(preview.start());

    std::map<std::string, std::string> const files {
        { "/index.html", "<!doctype html><html><head><script type=\"module\" src=\"/page.js\"></script></head>"
                         "<body><iframe src=\"http://127.0.0.1:" + std::to_string(port) + "/frame.html\"></iframe>"
                         "<iframe src=\"" + preview.address + "\"></iframe></body></html>" },
        { "/page.js", page_script },
    };
    std::vector<std::pair<std::string, std::string>> compressed;
    for (auto const& [path, bytes] : files)
        compressed.emplace_back(path, desktop::brotli_compress(bytes));
    std::vector<desktop::AssetEntry> entries;
    for (auto const& [path, bytes] : compressed)
        entries.push_back({ path, bytes });
    desktop::AssetTable table(entries, {});

    auto data_dir = std::filesystem::temp_directory_path() / ("velmora-channel-" + std::to_string(getpid()));
    setenv("VELMORA_DATA_DIR", data_dir.c_str(), 1);

    Observed observed;
    std::thread closer;
    desktop::Builder builder;
    builder.command_handler([&](desktop::App const& app, desktop::CommandCall& call) {
        std::lock_guard lock(observed.mutex);
        if (call.name == "echo") {
            app.emit("echoed", call.args);
            call.reply.resolve(call.args["text"]);
        } else if (call.name == "forged") {
            observed.forged.push_back(call.args.dump());
            call.reply.resolve(nullptr);
        } else if (call.name == "report" && call.args.contains("close_requested")) {
            observed.close_requested = true;
            call.reply.resolve(nullptr);
        } else if (call.name == "report") {
            observed.report = call.args;
            call.reply.resolve(nullptr);
            // Close the window the way its close button does, once the frame has had its try.
            closer = std::thread([&frame_posted, &preview] {
                auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience;
                while (!(frame_posted && preview.loaded) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(100ms);
                std::this_thread::sleep_for(500ms);
                velmora::testing::send_close_request(find_window());
            });
        } else {
            return desktop::CommandOutcome::NotHandled;
        }
        return desktop::CommandOutcome::Handled;
    });
    auto app = builder.build(manifest::app_context(), std::make_unique<desktop::GtkBackend>(table));
    ASSERT_TRUE(app.ok()) << app.error().message;
    std::thread watchdog([handle = *app] {
        // Ends a page that never reports, before the test's own time-out (240 s) would.
        std::this_thread::sleep_for(200s);
        handle.exit(2);
    });
    watchdog.detach();

    int code = desktop::run(*app);
    if (closer.joinable())
        closer.join();
    frame_server.stop();
    serving.join();
    // The page's local storage lives under the data folder, so it outlives the process.
    bool storage_kept = std::filesystem::exists(data_dir / "webview" / "localstorage" / "velmora_localhost_0.localstorage");
    std::filesystem::remove_all(data_dir);

    EXPECT_EQ(code, 0) << "the window did not close through the page";
    EXPECT_TRUE(frame_posted) << "the loopback frame never loaded";
    EXPECT_TRUE(preview.loaded) << "the preview frame at " << preview.address << " never loaded";
    EXPECT_TRUE(observed.forged.empty()) << observed.forged.front();
    EXPECT_TRUE(observed.close_requested);
    EXPECT_TRUE(storage_kept);
    auto const& report = observed.report;
    ASSERT_TRUE(report.is_object()) << "the page never reported";
    EXPECT_EQ(report["version"], Json({ { "id", 1 }, { "ok", true }, { "value", "0.6.0" } }));
    EXPECT_EQ(report["resize"]["error"], "not allowed: window.set_size");
    EXPECT_EQ(report["file_link"]["error"], "not allowed: opener.open_url file:///etc/passwd");
    EXPECT_EQ(report["echo"]["value"], "ข้อความ");
    EXPECT_EQ(report["unknown"]["error"], "Command no_such_command not found");
    EXPECT_EQ(report["ipc_frozen"], true);
    // The event the command sent before its answer reaches the page before that answer.
    EXPECT_EQ(report["seen"], Json({ "reply 1", "reply 2", "reply 3", "event echoed", "reply 4", "reply 5", "reply 6" }));
}
