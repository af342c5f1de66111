// Start-up of the real application's window, measured as a person sees it: run under xvfb-run
// with the application's path,
//
//     xvfb-run -a -s "-screen 0 1600x1000x24" desktop_window_startup build/release/src/velmora [runs]
//
// For each run it prints the time from process start until the window is mapped, until the
// first pixel of the page is painted (the boot screen), and until the page shows the state;
// then, after three idle seconds, the resident memory of the native process alone and with
// its WebKit processes. Medians close the output.
#include "tools/child_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::optional<::Window> find_window(Display* display)
{
    ::Window root_return, parent_return;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count))
        return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && std::strncmp(name, "Velmora", 7) == 0
            && XGetWindowAttributes(display, children[i], &attributes) && attributes.width > 100
            && attributes.map_state == IsViewable)
            found = children[i];
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return found;
}

// Whether anything but the background #0b0b14 is painted in the rectangle.
bool painted(Display* display, ::Window window, int x, int y, int width, int height)
{
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool any = false;
    for (int row = 0; row < height && !any; ++row) {
        for (int column = 0; column < width && !any; ++column)
            any = (XGetPixel(image, column, row) & 0xffffff) != 0x0b0b14;
    }
    XDestroyImage(image);
    return any;
}

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: xvfb-run -a %s <velmora binary> [runs]\n", argv[0]);
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 2;
    }
    // Windows come and go while we look (GTK's own helpers, a run that ended): a request on
    // one that is gone just finds nothing.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    std::vector<double> mapped_ms, first_paint_ms, state_ms, native_mib, total_mib;
    for (int run = 0; run < runs; ++run) {
        auto data_dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()) + "-" + std::to_string(run));
        SpawnOptions options;
        options.program = argv[1];
        options.set_env("VELMORA_DATA_DIR", data_dir.string());
        options.stdout_mode = Stdio::Null;
        options.stderr_mode = Stdio::Null;
        auto start = Clock::now();
        auto app = spawn(options);
        if (!app.ok()) {
            std::fprintf(stderr, "%s\n", app.error().message.c_str());
            return 1;
        }

        std::optional<::Window> window;
        double mapped = 0, first_paint = 0, state = 0;
        while (ms_since(start) < 60'000 && !state) {
            if (!window && (window = find_window(display)))
                mapped = ms_since(start);
            if (window && !first_paint && painted(display, *window, 0, 0, 1400, 880))
                first_paint = ms_since(start);
            if (window && first_paint && painted(display, *window, 20, 16, 220, 44))
                state = ms_since(start);
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(3s);
        long native = resident_kib(app->pid());
        long total = native;
        for (pid_t child : children_of(app->pid()))
            total += resident_kib(child);
        (void)app->terminate_and_wait(5s);
        std::filesystem::remove_all(data_dir);

        std::printf("run %d: mapped %.0f ms, first paint %.0f ms, state shown %.0f ms; resident native %.1f MiB, "
                    "native + WebKit %.1f MiB\n",
            run + 1, mapped, first_paint, state, native / 1024.0, total / 1024.0);
        mapped_ms.push_back(mapped);
        first_paint_ms.push_back(first_paint);
        state_ms.push_back(state);
        native_mib.push_back(native / 1024.0);
        total_mib.push_back(total / 1024.0);
    }
    std::printf("median of %d: mapped %.0f ms, first paint %.0f ms, state shown %.0f ms; resident native %.1f MiB, "
                "native + WebKit %.1f MiB\n",
        runs, median(mapped_ms), median(first_paint_ms), median(state_ms), median(native_mib), median(total_mib));
    XCloseDisplay(display);
    return 0;
}
