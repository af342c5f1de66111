// The real application's window under Xvfb (run through xvfb-run): its size and size hints as
// the X server sees them, the page painted inside it, and a close request ending the process.
#include "base/text.h"
#include "support/patience.h"
#include "tools/capture.h"
#include "tools/child_process.h"
#include "ui/x11_close.h"

#include <cstdio>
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
