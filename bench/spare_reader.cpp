#include "spare_reader.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace velmora::bench {
namespace {

std::string first_line(std::filesystem::path const& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A reader child of this process blocked reading its input pipe.
bool a_reader_waits()
{
    auto parent = std::to_string(::getpid());
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto stat = first_line(entry.path() / "stat");
        auto name_end = stat.rfind(')');
        if (stat.find("(velmora-member-") == std::string::npos || name_end == std::string::npos)
            continue;
        // After the name: the state, then the parent's pid.
        auto fields = stat.substr(name_end + 2);
        if (!fields.starts_with("S " + parent + " "))
            continue;
        // Where the kernel holds it: pipe_read, or anon_pipe_read in later kernels.
        if (first_line(entry.path() / "wchan").ends_with("pipe_read"))
            return true;
    }
    return false;
}

} // namespace

void wait_for_the_spare_member_reader()
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!a_reader_waits() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace velmora::bench
