#include "workspace/project_paths.h"

#include "base/text.h"
#include "workspace/path_inside.h"

#include <sys/stat.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr char no_project_folder[] = "ไม่พบโฟลเดอร์โปรเจกต์";
constexpr char no_folder[] = "ไม่พบโฟลเดอร์";
constexpr char no_file[] = "ไม่พบไฟล์";
constexpr char file_outside[] = "ไฟล์อยู่นอกโฟลเดอร์โปรเจกต์";
constexpr char outside[] = "อยู่นอกโฟลเดอร์โปรเจกต์";
constexpr char bad_name[] = "ชื่อไฟล์ไม่ถูกต้อง";
constexpr char no_target_folder[] = "ไม่พบโฟลเดอร์ปลายทาง";

bool is_link(fs::path const& path)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

// The names of an absolute path, as the usual component rules see them: repeated "/" and "."
// components are not names; ".." is kept for the caller to judge.
std::vector<std::string> path_names(fs::path const& absolute)
{
    std::vector<std::string> names;
    for (auto const& component : absolute.relative_path()) {
        auto text = component.native();
        if (!text.empty() && text != ".")
            names.push_back(text);
    }
    return names;
}

// Creates the missing folders of `names` (an absolute parent path) one level at a time, each
// only while the folder it goes into lies inside the project: a path such as
// "a/../../elsewhere/b" must not leave folders outside the project behind when it is refused.
// Answers false when it stopped for that reason; other failures end the walk silently and the
// caller's resolution reports what is missing.
bool create_missing_parents(fs::path const& project_dir, std::vector<std::string> const& names)
{
    fs::path current = "/";
    for (auto const& name : names) {
        if (name == "..") {
            current = current.parent_path();
            continue;
        }
        auto next = current / name;
        std::error_code error;
        if (fs::exists(next, error)) {
            current = fs::canonical(next, error);
            if (error)
                return true;
            continue;
        }
        if (!is_inside(current, project_dir))
            return false;
        if (::mkdir(next.c_str(), 0777) != 0)
            return true;
        current = next;
    }
    return true;
}

} // namespace

Result<fs::path> resolve_existing_path(std::optional<fs::path> const& project_dir, std::string_view path, ExistingUse use)
{
    if (!project_dir)
        return make_error(no_project_folder);
    while (path.starts_with('/'))
        path.remove_prefix(1);
    auto joined = path.empty() ? *project_dir : *project_dir / path;
    std::error_code error;
    auto resolved = fs::canonical(joined, error);
    if (error)
        return make_error(use == ExistingUse::List ? no_folder : no_file);
    if (!is_inside(resolved, *project_dir))
        return make_error(outside);
    if (use == ExistingUse::List)
        return resolved;
    if (resolved == *project_dir)
        return make_error(outside);

    // Renaming or trashing a link acts on the link: following it would move its target away
    // from wherever else it lives in the project.
    auto name = joined.filename();
    if (name.empty() || name == "." || name == ".." || !is_link(joined))
        return resolved;
    auto parent = fs::canonical(joined.parent_path(), error);
    if (error)
        return make_error(no_file);
    if (!is_inside(parent, *project_dir))
        return make_error(outside);
    return parent / name;
}

Result<ReadableFile> resolve_project_file(std::vector<std::string> const& folders, std::string_view path)
{
    std::vector<fs::path> roots;
    for (auto const& folder : folders) {
        if (is_blank(folder))
            continue;
        std::error_code error;
        auto root = fs::canonical(folder, error);
        if (!error)
            roots.push_back(std::move(root));
    }

    fs::path wanted;
    if (path.starts_with('/'))
        wanted = path;
    else if (roots.empty())
        return make_error(no_project_folder);
    else
        wanted = roots.front() / path;

    std::error_code error;
    auto resolved = fs::canonical(wanted, error);
    if (error)
        return make_error(std::string(no_file) + " " + std::string(path));
    for (auto const& root : roots) {
        if (is_inside(resolved, root))
            return ReadableFile { resolved, root };
    }
    return make_error(file_outside);
}

Result<fs::path> resolve_project_path(std::optional<fs::path> const& project_dir, std::string_view path, MissingParents parents)
{
    if (!project_dir)
        return make_error(no_project_folder);
    auto target = path.starts_with('/') ? fs::path(path) : *project_dir / path;
    auto names = path_names(target);
    if (names.empty() || names.back() == "..")
        return make_error(bad_name);
    auto last = names.back();
    names.pop_back();

    if (parents == MissingParents::Create && !create_missing_parents(*project_dir, names))
        return make_error(outside);
    fs::path parent = "/";
    for (auto const& name : names)
        parent /= name;
    std::error_code error;
    auto resolved_parent = fs::canonical(parent, error);
    if (error)
        return make_error(no_target_folder);
    if (!is_inside(resolved_parent, *project_dir))
        return make_error(outside);

    auto result = resolved_parent / last;
    // Writing through a link writes where it points: that place must be inside the project too,
    // and a dangling link cannot be shown to stay inside.
    if (is_link(result)) {
        auto pointed = fs::canonical(result, error);
        if (error || !is_inside(pointed, *project_dir))
            return make_error(outside);
    }
    return result;
}

} // namespace velmora
