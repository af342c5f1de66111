// Feeds arbitrary request targets to the bridge's file route resolver over a small project with
// symbolic links leading out of it. Besides memory and undefined-behaviour faults it checks the
// one property that matters: whatever opens is a regular file inside the project.
#include "base/text.h"
#include "bridge/fs_route.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tree {
    std::filesystem::path root;
    std::filesystem::path project;

    Tree()
    {
        char pattern[] = "/tmp/velmora-fs-fuzz-XXXXXX";
        root = ::mkdtemp(pattern);
        project = root / "project";
        auto outside = root / "outside";
        std::filesystem::create_directories(project / "a" / "b");
        std::filesystem::create_directories(project / "site");
        std::filesystem::create_directories(project / "docs");
        std::filesystem::create_directories(outside);
        std::ofstream(project / "index.html") << "home";
        std::ofstream(project / "a" / "b" / "c.txt") << "c";
        std::ofstream(project / "site" / "index.html") << "site";
        std::ofstream(outside / "secret.txt") << "secret";
        std::ofstream(outside / "index.html") << "secret";
        std::filesystem::create_symlink(outside / "secret.txt", project / "link_out");
        std::filesystem::create_symlink(outside, project / "dir_out");
        std::filesystem::create_symlink("../outside", project / "rel_out");
        std::filesystem::create_symlink(project / "index.html", project / "link_in");
        std::filesystem::create_symlink(outside / "index.html", project / "docs" / "index.html");
        ::mkfifo((project / "pipe").c_str(), 0600);
        project = std::filesystem::canonical(project);
    }
    ~Tree() { std::filesystem::remove_all(root); }
};

bool inside(std::filesystem::path const& root, std::filesystem::path const& path)
{
    auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace velmora;
    static Tree const tree;
    std::string input(reinterpret_cast<char const*>(data), size);
    // Mostly the path alone behind a valid prefix, so the search spends its time on resolution;
    // now and then the whole target, so the splitting is searched too.
    std::string target = (size > 0 && data[0] == '!') ? input.substr(1) : "/fs/token/t1/" + input;
    auto parts = parse_fs_target(target);
    if (!parts || parts->token != "token" || parts->project != "t1")
        return 0;
    auto file = open_project_file(tree.project, percent_decode(parts->path));
    if (!file)
        return 0;
    struct stat info {};
    if (::fstat(file->fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        std::abort();
    auto actual = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file->fd.get()));
    if (!inside(tree.project, actual) || !inside(tree.project, file->path))
        std::abort();
    return 0;
}
