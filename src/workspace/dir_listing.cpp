/*
 * Lists one folder of the project for the code view. list_project_dir resolves the requested path,
 * read_dir_entries collects its entries, sort_dir_entries orders them, and the list is then cut to
 * dir_listing_limit and turned into JSON. Because the cut comes after sorting, the entries kept
 * are the first in sorted order. Entries are examined without following links, so a link to a
 * folder is listed as a non-folder, with the link's own size.
 */
#include "workspace/dir_listing.h"

#include "base/text.h"
#include "base/unicode_case.h"
#include "workspace/os_error_text.h"
#include "workspace/path_inside.h"
#include "workspace/project_paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace velmora {
namespace {

// Tool output, dependencies and system clutter the code view never shows.
constexpr std::array<std::string_view, 12> skipped_names = {
    ".git", "dist", "venv", "Temp", "build", ".next", ".venv", "target", "Library", ".DS_Store", "__pycache__", "node_modules",
};

// Used as the unique_ptr deleter, so the directory handle is closed on every return, including the
// error ones.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

Json item_json(DirItem const& item)
{
    return Json { { "name", item.name }, { "dir", item.dir }, { "size", item.size } };
}

} // namespace

Result<std::vector<DirItem>> read_dir_entries(std::filesystem::path const& folder)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return make_error(system_error_text(errno));
    std::vector<DirItem> items;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        // Names are skipped only on an exact, case-sensitive match: "build" is left out but
        // "Build" is listed.
        if (name == "." || name == ".." || std::ranges::find(skipped_names, name) != skipped_names.end())
            continue;
        struct stat info {};
        // An entry that cannot be examined, for example one removed between readdir and this call,
        // is left out instead of failing the listing.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        items.push_back({ decode_utf8_lossy(name), S_ISDIR(info.st_mode), static_cast<uint64_t>(info.st_size) });
    }
    return items;
}

void sort_dir_entries(std::vector<DirItem>& items)
{
    struct Keyed {
        std::string key;
        DirItem item;
    };
    // Each lower-cased key is computed once per item instead of on every comparison. The items are
    // moved out and then moved back in sorted order.
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        auto key = to_lower_unicode(item.name);
        keyed.push_back({ std::move(key), std::move(item) });
    }
    // std::string compares as unsigned bytes, which is the UTF-8 order of the lower-cased names.
    std::ranges::stable_sort(keyed, [](Keyed const& left, Keyed const& right) {
        // When exactly one side is a folder, it goes first: folder "z" sorts before file "a".
        if (left.item.dir != right.item.dir)
            return left.item.dir;
        // Equal keys such as "Readme" and "README" keep the order readdir gave them, because the
        // sort is stable.
        return left.key < right.key;
    });
    items.clear();
    for (auto& each : keyed)
        items.push_back(std::move(each.item));
}

Result<Json> list_project_dir(std::optional<std::filesystem::path> const& project_dir, std::string_view path)
{
    auto folder = TRY(resolve_existing_path(project_dir, path, ExistingUse::List));
    auto items = TRY(read_dir_entries(folder));
    sort_dir_entries(items);
    // The cut happens after sorting, so a folder of 2,500 entries answers its first 2,000 in
    // sorted order.
    if (items.size() > dir_listing_limit)
        items.resize(dir_listing_limit);

    auto listing = Json::array();
    for (auto const& item : items)
        listing.push_back(item_json(item));
    // The folder is given relative to the project. When relative_inside answers nothing, the empty
    // path is used and "dir" becomes the empty text.
    return Json {
        { "dir", decode_utf8_lossy(relative_inside(folder, *project_dir).value_or(std::filesystem::path()).native()) },
        { "items", std::move(listing) },
    };
}

} // namespace velmora
