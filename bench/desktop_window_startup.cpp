// Start-up and memory of the real application's window, as a person sees it, beside a bare
// WebKitGTK page (bare_webkit_page: the same window size) started the same way, once with
// WebKit's defaults and once painted on the CPU, as the application paints on a machine without
// a GPU. Run under xvfb-run with both programs:
//
//     xvfb-run -a -s "-screen 0 1600x1000x24" desktop_window_startup
//         build/release/src/velmora build/release/bench/bare_webkit_page [runs]
//
// Two conditions: the welcome screen (no project), and one project whose log holds 1,500
// events, which the page opens in the command room. For each run it prints the time from process
// start until the window is mapped, until the page first paints (the brand of the boot screen,
// in its accent colour: the first frame after mapping is black and then the window's own
// background), and until the page shows the state (the frame then changes from the boot
// screen); then, after three idle seconds, the proportional set size of the native process, of
// WebKit's web process and of its network process, each on its own; and the web process once
// more when it has settled: WebKit's script compiler threads keep their memory until they end,
// some seconds after their last job. Medians close the output, with the application's web
// process set beside the bare page's at both moments.
#include "tools/child_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int window_width = 1400;
constexpr int window_height = 880;
constexpr uint32_t accent = 0x7c8cff;
// Every fourth pixel of every fourth row is compared: the page's changes are large.
constexpr int sample_step = 4;
// Idle time after the first memory sample until the web process has settled: JavaScriptCore's
// worker threads end about ten seconds after their last job, and their memory with them.
constexpr auto settle_time = 22s;

std::optional<::Window> find_window(Display* display, std::string const& title)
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
        if (XFetchName(display, children[i], &name) && name && std::strncmp(name, title.c_str(), title.size()) == 0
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

using Frame = std::vector<uint32_t>;

Frame grab(Display* display, ::Window window)
{
    Frame frame;
    XImage* image = XGetImage(display, window, 0, 0, window_width, window_height, AllPlanes, ZPixmap);
    if (!image)
        return frame;
    for (int row = 0; row < window_height; row += sample_step) {
        for (int column = 0; column < window_width; column += sample_step)
            frame.push_back(static_cast<uint32_t>(XGetPixel(image, column, row) & 0xffffff));
    }
    XDestroyImage(image);
    return frame;
}

bool close_to(uint32_t a, uint32_t b)
{
    for (int shift : { 0, 8, 16 }) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24)
            return false;
    }
    return true;
}

bool shows_accent(Frame const& frame)
{
    return std::any_of(frame.begin(), frame.end(), [](uint32_t pixel) { return close_to(pixel, accent); });
}

// The share of sampled pixels that differ between two frames.
double changed_share(Frame const& a, Frame const& b)
{
    if (a.size() != b.size() || a.empty())
        return 1;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        changed += !close_to(a[i], b[i]);
    return double(changed) / double(a.size());
}

// A field of the process's memory summary in MiB: "Pss" counts each shared page in part (so it
// also depends on what else maps WebKit's libraries), "Private_Dirty" only the process's own.
double rollup_mib(pid_t pid, std::string const& field)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with(field + ":"))
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

double pss_mib(pid_t pid) { return rollup_mib(pid, "Pss"); }

std::string comm_of(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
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

struct Sample {
    double mapped { 0 };
    double first_paint { 0 };
    double state_shown { 0 };
    double native { 0 };
    double web { 0 };
    double network { 0 };
    double web_private { 0 };
    double web_settled { 0 };
    double web_private_settled { 0 };
};

struct Launch {
    std::string title;         // the window's title begins so
    bool shows_state { true }; // the page changes from its boot screen to the state
};

std::optional<Sample> measure(Display* display, SpawnOptions options, Launch const& launch)
{
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Null;
    auto start = Clock::now();
    auto app = spawn(options);
    if (!app.ok()) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return std::nullopt;
    }
    Sample sample;
    std::optional<::Window> window;
    Frame boot;
    while (ms_since(start) < 60'000) {
        if (!window) {
            if ((window = find_window(display, launch.title)))
                sample.mapped = ms_since(start);
        } else {
            auto frame = grab(display, *window);
            if (!sample.first_paint && shows_accent(frame)) {
                sample.first_paint = ms_since(start);
                boot = std::move(frame);
            } else if (sample.first_paint && launch.shows_state && changed_share(frame, boot) > 0.03) {
                sample.state_shown = ms_since(start);
            }
            if (sample.first_paint && (sample.state_shown || !launch.shows_state))
                break;
        }
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(3s);
    sample.native = pss_mib(app->pid());
    std::vector<pid_t> web_processes;
    for (pid_t child : children_of(app->pid())) {
        auto name = comm_of(child);
        if (name.starts_with("WebKitWebProces")) {
            web_processes.push_back(child);
            sample.web += pss_mib(child);
            sample.web_private += rollup_mib(child, "Private_Dirty");
        } else if (name.starts_with("WebKitNetworkPr")) {
            sample.network += pss_mib(child);
        }
    }
    std::this_thread::sleep_for(settle_time);
    for (pid_t web : web_processes) {
        sample.web_settled += pss_mib(web);
        sample.web_private_settled += rollup_mib(web, "Private_Dirty");
    }
    (void)app->terminate_and_wait(5s);
    return sample;
}

// A project of two members whose log holds 1,500 events of the usual kinds.
void write_project(std::filesystem::path const& data_dir, std::filesystem::path const& project)
{
    std::filesystem::create_directories(data_dir / "logs");
    std::filesystem::create_directories(project);
    std::ofstream(data_dir / "config.json")
        << R"({"teams":[{"id":"bench","name":"โปรเจกต์ทดสอบ","cwd":")" << project.string()
        << R"(","boss_id":"lead","agents":[{"id":"lead","name":"Lead","role":"หัวหน้าทีม"},{"id":"dev","name":"Dev","role":"นักพัฒนา"}]}]})";
    std::ofstream log(data_dir / "logs" / "bench.jsonl");
    char const* kinds[] = { "user", "text", "tool", "tool_result", "thinking", "msg", "usage", "status" };
    for (int i = 0; i < 1500; ++i) {
        std::string kind = kinds[i % 8];
        std::string agent = i % 8 == 0 ? "" : (i % 2 ? "lead" : "dev");
        std::string data = "{}";
        if (kind == "tool")
            data = R"({"input":{"command":"npm test -- src/components/Button.test.tsx"},"id":"t)" + std::to_string(i) + R"("})";
        else if (kind == "tool_result")
            data = R"({"id":"t)" + std::to_string(i - 1) + R"x(","output":"PASS src/components/Button.test.tsx\n  ✓ renders (12 ms)"})x";
        else if (kind == "msg")
            data = R"({"from":"lead","to":"dev","hop":1})";
        else if (kind == "usage")
            data = R"({"cost_usd":0.25,"input_tokens":)" + std::to_string(1000 * i) + R"(,"output_tokens":900,"turns":)"
                + std::to_string(i / 8 + 1) + R"(,"tool_calls":3})";
        else if (kind == "status")
            data = R"({"running":false})";
        log << R"({"id":)" << i + 1 << R"(,"ts":)" << 1'760'000'000'000LL + i * 1000LL << R"(,"team":"bench","agent":")"
            << agent << R"(","kind":")" << kind
            << R"x(","text":"แก้ไขไฟล์ตามที่เจ้าของขอแล้ว ทดสอบผ่านทั้งหมด กำลังรอคำสั่งถัดไปจากหัวหน้าทีม (รอบ )x" << i
            << R"x()","data":)x" << data << "}\n";
    }
}

void print_sample(char const* who, Sample const& sample)
{
    std::printf("    %-22s mapped %5.0f ms, first paint %5.0f ms, state shown %5.0f ms; PSS native %6.1f MiB, web %6.1f MiB "
                "(private dirty %6.1f MiB), network %5.1f MiB; web settled %6.1f MiB (private dirty %6.1f MiB)\n",
        who, sample.mapped, sample.first_paint, sample.state_shown, sample.native, sample.web, sample.web_private,
        sample.network, sample.web_settled, sample.web_private_settled);
}

Sample medians(std::vector<Sample> const& samples)
{
    auto pick = [&](double Sample::*field) {
        std::vector<double> values;
        for (auto const& sample : samples)
            values.push_back(sample.*field);
        return median(values);
    };
    return { pick(&Sample::mapped), pick(&Sample::first_paint), pick(&Sample::state_shown), pick(&Sample::native),
        pick(&Sample::web), pick(&Sample::network), pick(&Sample::web_private), pick(&Sample::web_settled),
        pick(&Sample::web_private_settled) };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: xvfb-run -a %s <velmora binary> <bare_webkit_page binary> [runs]\n", argv[0]);
        return 2;
    }
    int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 2;
    }
    // Windows come and go while we look (GTK's own helpers, a run that ended): a request on
    // one that is gone just finds nothing.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    struct Condition {
        char const* name;
        std::function<void(std::filesystem::path const& data_dir, std::filesystem::path const& project)> prepare;
    };
    Condition const conditions[] = {
        { "welcome screen", [](auto const&, auto const&) {} },
        { "one project of 1,500 events open", write_project },
    };
    auto scratch = std::filesystem::temp_directory_path() / ("velmora-window-bench-" + std::to_string(::getpid()));
    for (auto const& condition : conditions) {
        std::printf("%s\n", condition.name);
        std::vector<Sample> application, bare, bare_cpu;
        for (int run = 0; run < runs; ++run) {
            std::filesystem::remove_all(scratch);
            auto data_dir = scratch / "data";
            std::filesystem::create_directories(data_dir);
            condition.prepare(data_dir, scratch / "project");

            SpawnOptions velmora;
            velmora.program = argv[1];
            velmora.set_env("VELMORA_DATA_DIR", data_dir.string());
            velmora.set_env("HOME", scratch.string());
            auto ours = measure(display, velmora, { "Velmora", true });

            auto bare_page = [&](std::vector<std::string> extra) {
                SpawnOptions page;
                page.program = argv[2];
                page.args = { (scratch / "bare-webview").string() };
                page.args.insert(page.args.end(), extra.begin(), extra.end());
                page.set_env("HOME", scratch.string());
                return measure(display, page, { "Bare WebKit page", false });
            };
            auto defaults = bare_page({});
            auto on_cpu = bare_page({ "--cpu" });
            if (!ours || !defaults || !on_cpu)
                return 1;
            std::printf("  run %d\n", run + 1);
            print_sample("velmora", *ours);
            print_sample("bare page, defaults", *defaults);
            print_sample("bare page, on the CPU", *on_cpu);
            application.push_back(*ours);
            bare.push_back(*defaults);
            bare_cpu.push_back(*on_cpu);
        }
        auto ours = medians(application);
        std::printf("  median of %d\n", runs);
        print_sample("velmora", ours);
        for (auto const& [name, samples] : { std::pair { "bare page, defaults", &bare }, { "bare page, on the CPU", &bare_cpu } }) {
            auto anchor = medians(*samples);
            print_sample(name, anchor);
            auto compare = [&](char const* what, double figure, double anchor_figure) {
                std::printf("      %s: velmora %.1f MiB | %s %.1f MiB | %+.1f MiB, ratio %.2f\n", what, figure, name,
                    anchor_figure, figure - anchor_figure, anchor_figure > 0 ? figure / anchor_figure : 0.0);
            };
            compare("web process PSS, 3 s after showing", ours.web, anchor.web);
            compare("web process private dirty, 3 s after showing", ours.web_private, anchor.web_private);
            compare("web process PSS, settled", ours.web_settled, anchor.web_settled);
            compare("web process private dirty, settled", ours.web_private_settled, anchor.web_private_settled);
            std::printf("      first paint: velmora %.0f ms | %s %.0f ms | ratio %.2f\n", ours.first_paint, name,
                anchor.first_paint, anchor.first_paint > 0 ? ours.first_paint / anchor.first_paint : 0.0);
        }
        std::printf("\n");
    }
    std::filesystem::remove_all(scratch);
    XCloseDisplay(display);
    return 0;
}
