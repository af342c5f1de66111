// The real application's window under Xvfb (run through xvfb-run): its size and size hints as
// the X server sees them, the page painted inside it, a close request ending the process, and
// each view as WebKit draws it (screenshots kept under VELMORA_ARTIFACT_DIR).
#include "base/json.h"
#include "base/text.h"
#include "support/patience.h"
#include "tools/capture.h"
#include "tools/child_process.h"
#include "ui/x11_close.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

std::string command_output(std::vector<std::string> argv)
{
    SpawnOptions options;
    options.program = argv.front();
    options.args.assign(argv.begin() + 1, argv.end());
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    auto child = spawn(options);
    if (!child.ok())
        return {};
    auto output = capture_output(*child, std::chrono::steady_clock::now() + velmora::testing::patience, { 1u << 20 });
    return output.ok() ? output->out : std::string();
}

struct FoundWindow {
    std::string id;
};

// The application's top-level window: named "Velmora…", not GTK's 10×10 leader window.
std::optional<FoundWindow> find_app_window()
{
    static std::regex const line(R"re((0x[0-9a-f]+) "Velmora[^"]*":.*\s(\d+)x(\d+)\+)re");
    auto tree = command_output({ "xwininfo", "-root", "-tree" });
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        if ((*it)[2] != "10")
            return FoundWindow { (*it)[1] };
    }
    return std::nullopt;
}

int number_after(std::string const& text, std::string const& label)
{
    std::smatch match;
    std::regex const pattern(label + R"(\s*(\d+))");
    return std::regex_search(text, match, pattern) ? std::stoi(match[1]) : -1;
}

struct Pixel {
    int red, green, blue;
    bool operator==(Pixel const&) const = default;
};

Pixel pixel_at(GdkPixbuf* shot, int x, int y)
{
    guchar const* row = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot);
    guchar const* pixel = row + x * gdk_pixbuf_get_n_channels(shot);
    return { pixel[0], pixel[1], pixel[2] };
}

// Whether anything other than the background was painted inside the rectangle.
bool painted(GdkPixbuf* shot, int left, int top, int right, int bottom, Pixel background)
{
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (!(pixel_at(shot, x, y) == background))
                return true;
        }
    }
    return false;
}

GdkPixbuf* shoot()
{
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 1400, 880);
}

// Whether two shots differ in no more than a text caret's pixels: a focused field's caret
// blinks for as long as the dialog is open, and would otherwise keep a view from ever settling.
bool same_but_caret(GdkPixbuf* a, GdkPixbuf* b)
{
    constexpr int caret_pixels = 64;
    if (gdk_pixbuf_get_byte_length(a) != gdk_pixbuf_get_byte_length(b) || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b)
        || gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b))
        return false;
    int stride = gdk_pixbuf_get_rowstride(a);
    int channels = gdk_pixbuf_get_n_channels(a);
    int width = gdk_pixbuf_get_width(a);
    guchar const* pa = gdk_pixbuf_read_pixels(a);
    guchar const* pb = gdk_pixbuf_read_pixels(b);
    int differing = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(a); ++y) {
        guchar const* ra = pa + size_t(y) * size_t(stride);
        guchar const* rb = pb + size_t(y) * size_t(stride);
        if (std::memcmp(ra, rb, size_t(width) * size_t(channels)) == 0)
            continue;
        for (int x = 0; x < width; ++x) {
            if (std::memcmp(ra + x * channels, rb + x * channels, size_t(channels)) != 0 && ++differing > caret_pixels)
                return false;
        }
    }
    return true;
}

// The screen once the page has painted its sidebar (the brand at the top left) and then
// stopped changing: the same picture three shots in a row, but for a blinking caret (the page
// answers its loads and draws; nothing else on these views moves by itself).
GdkPixbuf* settled_shot()
{
    Pixel const background { 0x0b, 0x0b, 0x14 };
    GdkPixbuf* last = shoot();
    int same = 0;
    for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; same < 3;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the page never settled";
            break;
        }
        std::this_thread::sleep_for(300ms);
        GdkPixbuf* next = shoot();
        bool shown = painted(next, 20, 16, 240, 60, background);
        same = shown && same_but_caret(last, next) ? same + 1 : 0;
        g_object_unref(last);
        last = next;
    }
    return last;
}

void keep_shot(GdkPixbuf* shot, std::string const& name)
{
    if (auto artifacts = env_text("VELMORA_ARTIFACT_DIR")) {
        std::filesystem::create_directories(*artifacts);
        gdk_pixbuf_save(shot, (std::filesystem::path(*artifacts) / name).c_str(), "png", nullptr, nullptr);
    }
}

// The toolkit's own controls are white boxes and light grey blocks; the page draws none of
// either colour. Counts such pixels right of the sidebar, which holds the brand's light text.
int toolkit_pixels(GdkPixbuf* shot)
{
    int count = 0;
    for (int y = 0; y < 880; ++y) {
        for (int x = 250; x < 1400; ++x) {
            auto [red, green, blue] = pixel_at(shot, x, y);
            if (red >= 0xd0 && green >= 0xd0 && blue >= 0xd0 && std::abs(red - blue) < 8 && std::abs(red - green) < 8)
                ++count;
        }
    }
    return count;
}

// The application on its own data folder; dropped unreaped, it is killed.
class RunningWindow {
public:
    RunningWindow(std::filesystem::path const& data_dir, std::string const& hint)
    {
        auto binary = env_text("VELMORA_WINDOW_BINARY");
        if (!binary)
            return;
        SpawnOptions options;
        options.program = *binary;
        options.set_env("VELMORA_DATA_DIR", data_dir.string());
        if (!hint.empty())
            options.set_env("VELMORA_UI", hint);
        options.stdout_mode = Stdio::Null;
        options.stderr_mode = Stdio::Inherit;
        auto spawned = spawn(options);
        if (!spawned.ok())
            return;
        m_app.emplace(std::move(*spawned));
        for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; !m_window && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(200ms);
            m_window = find_app_window();
        }
    }

    std::optional<FoundWindow> const& window() const { return m_window; }

    // Closes the window as its close button does; the exit status, none when it stayed.
    std::optional<ExitStatus> close()
    {
        if (!m_window || !velmora::testing::send_close_request(std::stoul(m_window->id, nullptr, 16)))
            return std::nullopt;
        std::optional<ExitStatus> status;
        for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; !status && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(100ms);
            auto waited = m_app->try_wait();
            if (!waited.ok())
                break;
            status = *waited;
        }
        return status;
    }

private:
    std::optional<Child> m_app;
    std::optional<FoundWindow> m_window;
};

} // namespace

TEST(Window, OpensAtItsSizeShowsThePageAndEndsOnACloseRequest)
{
    ASSERT_TRUE(env_text("DISPLAY")) << "run under xvfb-run";
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
    auto binary = env_text("VELMORA_WINDOW_BINARY");
    ASSERT_TRUE(binary);
    auto data_dir = std::filesystem::temp_directory_path() / ("velmora-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(data_dir);

    SpawnOptions options;
    options.program = *binary;
    options.set_env("VELMORA_DATA_DIR", data_dir.string());
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Inherit;
    auto app = spawn(options);
    ASSERT_TRUE(app.ok()) << app.error().message;

    std::optional<FoundWindow> window;
    for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; !window && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        window = find_app_window();
    }
    ASSERT_TRUE(window) << "no window named Velmora appeared";
    // A data folder given in the environment marks a test copy in the title, once start-up
    // has run.
    std::string title;
    for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; std::chrono::steady_clock::now() < deadline;) {
        title = command_output({ "xprop", "-id", window->id, "_NET_WM_NAME" });
        if (title.find("\"Velmora — TEST COPY\"") != std::string::npos)
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(title.find("\"Velmora — TEST COPY\""), std::string::npos) << title;

    auto geometry = command_output({ "xwininfo", "-id", window->id });
    EXPECT_EQ(number_after(geometry, "Width:"), 1400) << geometry;
    EXPECT_EQ(number_after(geometry, "Height:"), 880) << geometry;
    auto hints = command_output({ "xprop", "-id", window->id, "WM_NORMAL_HINTS" });
    EXPECT_NE(hints.find("program specified minimum size: 1000 by 640"), std::string::npos) << hints;
    // The built-in 32 × 32 icon is the one the window manager is offered.
    auto icon = command_output({ "xprop", "-id", window->id, "_NET_WM_ICON" });
    EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);

    // The page has painted once the brand shows at the top left (the boot screen centres it);
    // the far corner stays the window's and the page's background all along.
    Pixel const background { 0x0b, 0x0b, 0x14 };
    GdkPixbuf* shot = nullptr;
    bool page_shown = false;
    for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; !page_shown && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(250ms);
        if (shot)
            g_object_unref(shot);
        shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 1400, 880);
        ASSERT_NE(shot, nullptr);
        page_shown = painted(shot, 20, 16, 240, 60, background);
    }
    ASSERT_NE(shot, nullptr);
    if (auto artifacts = env_text("VELMORA_ARTIFACT_DIR")) {
        std::filesystem::create_directories(*artifacts);
        gdk_pixbuf_save(shot, (std::filesystem::path(*artifacts) / "window.png").c_str(), "png", nullptr, nullptr);
    }
    EXPECT_TRUE(page_shown) << "the page never painted its header";
    EXPECT_EQ(pixel_at(shot, 1390, 870), background);
    g_object_unref(shot);

    ASSERT_TRUE(velmora::testing::send_close_request(std::stoul(window->id, nullptr, 16)));
    std::optional<ExitStatus> status;
    for (auto deadline = std::chrono::steady_clock::now() + velmora::testing::patience; !status && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        auto waited = app->try_wait();
        ASSERT_TRUE(waited.ok());
        status = *waited;
    }
    ASSERT_TRUE(status) << "the application did not end after the close request";
    EXPECT_TRUE(status->success()) << exit_status_text(*status);
    std::filesystem::remove_all(data_dir);
}

// Each view of a project with two members and a SQLite connection, as WebKit draws it: the
// page's own fields, choices and check marks (no toolkit boxes), the new-project dialog and
// the connection editor without sideways scrolling. The screenshots are kept for a look.
TEST(Window, DrawsEveryViewWithThePagesOwnControls)
{
    ASSERT_TRUE(env_text("DISPLAY")) << "run under xvfb-run";
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
    ASSERT_TRUE(env_text("VELMORA_WINDOW_BINARY"));
    auto root = std::filesystem::temp_directory_path() / ("velmora-views-" + std::to_string(getpid()));
    auto project = root / "project";
    std::filesystem::create_directories(project / "data");
    ASSERT_EQ(command_output({ "sqlite3", (project / "data" / "app.db").string(),
                  "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, hash TEXT, note TEXT);"
                  "INSERT INTO people (name, hash, note) VALUES "
                  "('Ann', '9e107d9d372bb6826bd81d3542a419d6', NULL), ('Bo', 'e4d909c290d0fb1ca068ffaddf22cbd0', 'ลูกค้าประจำ');"
                  "SELECT 'made';" }),
        "made\n");

    Json team = { { "id", "look0001" }, { "name", "Look" }, { "cwd", project.string() }, { "boss_id", "b1" },
        { "agents", Json::array({
                        { { "id", "b1" }, { "name", "Boss" }, { "color", "#ff4fa3" } },
                        { { "id", "c1" }, { "name", "Coder" }, { "provider", "codex" }, { "color", "#4fc3ff" } },
                    }) },
        { "dbs", Json::array({ { { "id", "d1" }, { "name", "appdb" }, { "kind", "sqlite" }, { "path", "data/app.db" }, { "ai", "read" } } }) } };
    Json config = { { "teams", Json::array({ team }) }, { "mcp_servers", Json::array() },
        { "settings", { { "claude_path", (root / "no-claude").string() }, { "codex_path", (root / "no-codex").string() } } } };

    // What the owner does before the screenshot: a click at a point of the 1400 × 880 window
    // (the pointer then rests in its empty bottom right corner), or text typed into the focused
    // field.
    struct Step {
        int x { 0 };
        int y { 0 };
        std::string text;
        int clicks { 1 };
    };
    struct View {
        std::string name;
        std::string hint;
        std::vector<Step> steps;
    };
    Step const new_project { 71, 92 }; // the sidebar's "+ ใหม่"; the dialog starts in the name
    std::vector<View> const views {
        { "chat", "view=chat&team=look0001", {} },
        { "data", "view=data&team=look0001", {} },
        { "accounts", "view=accounts&team=look0001", {} },
        { "settings", "view=team&team=look0001", {} },
        { "new-project", "view=chat&team=look0001", { new_project } },
        // the brief: name and folder typed, then "ถัดไป"
        { "new-project-brief", "view=chat&team=look0001", { new_project, { 0, 0, "cafe" }, { 669, 606 }, { 0, 0, "/tmp/cafe" }, { 930, 690 } } },
        { "db-editor", "view=data&team=look0001", { { 454, 65 } } }, // the connection's "⚙"
        // a double click on Ann's hash opens the cell editor over the cell
        { "cell-editor", "view=data&team=look0001", { { 963, 132, "", 2 } } },
    };
    for (auto const& view : views) {
        SCOPED_TRACE(view.name);
        auto data_dir = root / ("data-" + view.name);
        std::filesystem::create_directories(data_dir);
        std::ofstream(data_dir / "config.json") << config.dump();
        RunningWindow window(data_dir, view.hint);
        ASSERT_TRUE(window.window()) << "no window named Velmora appeared";
        GdkPixbuf* shot = settled_shot();
        for (auto const& step : view.steps) {
            g_object_unref(shot);
            ASSERT_TRUE(step.text.empty() ? velmora::testing::click_at(step.x, step.y, 1395, 875, step.clicks) : velmora::testing::type_text(step.text));
            shot = settled_shot();
        }
        keep_shot(shot, "window-" + view.name + ".png");
        EXPECT_EQ(toolkit_pixels(shot), 0);
        g_object_unref(shot);
        auto status = window.close();
        ASSERT_TRUE(status) << "the application did not end after the close request";
        EXPECT_TRUE(status->success()) << exit_status_text(*status);
    }
    std::filesystem::remove_all(root);
}
