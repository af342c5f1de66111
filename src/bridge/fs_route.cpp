#include "bridge/fs_route.h"

#include "base/fs.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `path` is `root` or lies below it, compared component by component (so "/a/bc" is not
// inside "/a/b").
bool is_inside(std::filesystem::path const& root, std::filesystem::path const& path)
{
    auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

std::string extension_of(std::filesystem::path const& path)
{
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// The path the kernel itself holds for an open descriptor: the truth after any race.
Result<std::filesystem::path> descriptor_path(int fd)
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error)
        return make_error(error.message());
    return path;
}

struct Opened {
    UniqueFd fd;
    struct stat info {};
    std::filesystem::path path;
};

// Canonicalizes, checks containment, opens without following a last symbolic link and checks
// the opened descriptor once more.
Result<Opened> open_inside(std::filesystem::path const& root, std::filesystem::path const& candidate)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(candidate, error);
    if (error)
        return make_error(error.message());
    if (!is_inside(root, canonical))
        return make_error("outside the project");
    // O_NONBLOCK: a FIFO in the project must not park the request thread in open().
    Opened opened { UniqueFd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)), {}, canonical };
    if (!opened.fd)
        return make_error(os_error_text(errno));
    if (::fstat(opened.fd.get(), &opened.info) != 0)
        return make_error(os_error_text(errno));
    auto actual = TRY(descriptor_path(opened.fd.get()));
    if (!is_inside(root, actual))
        return make_error("outside the project");
    return opened;
}

} // namespace

std::optional<FsTarget> parse_fs_target(std::string_view target)
{
    constexpr std::string_view prefix = "/fs/";
    if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    auto rest = target.substr(prefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto first = rest.find('/');
    if (first == std::string_view::npos)
        return std::nullopt;
    FsTarget parts;
    parts.token = rest.substr(0, first);
    auto after_token = rest.substr(first + 1);
    auto second = after_token.find('/');
    parts.project = after_token.substr(0, second);
    if (second != std::string_view::npos)
        parts.path = after_token.substr(second + 1);
    return parts;
}

char const* content_type_for(std::string_view extension)
{
    struct Entry {
        std::string_view extension;
        char const* content_type;
    };
    static constexpr std::array<Entry, 19> table { {
        { "js", "text/javascript; charset=utf-8" },
        { "mjs", "text/javascript; charset=utf-8" },
        { "md", "text/plain; charset=utf-8" },
        { "txt", "text/plain; charset=utf-8" },
        { "htm", "text/html; charset=utf-8" },
        { "html", "text/html; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },
        { "json", "application/json; charset=utf-8" },
        { "map", "application/json; charset=utf-8" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "gif", "image/gif" },
        { "webp", "image/webp" },
        { "ico", "image/x-icon" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "wasm", "application/wasm" },
    } };
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    for (auto const& entry : table) {
        if (entry.extension == lower)
            return entry.content_type;
    }
    return "application/octet-stream";
}

Result<ProjectFile> open_project_file(std::filesystem::path const& root, std::string_view decoded_path)
{
    // A NUL would cut the path short inside the C library and name another file than the one
    // checked.
    if (decoded_path.find('\0') != std::string_view::npos)
        return make_error("NUL in path");
    // An absolute path replaces the folder; it is still held to the folder below.
    auto candidate = decoded_path.empty() ? root : root / std::filesystem::path(decoded_path);
    auto opened = TRY(open_inside(root, candidate));
    if (S_ISDIR(opened.info.st_mode))
        opened = TRY(open_inside(root, opened.path / "index.html"));
    if (!S_ISREG(opened.info.st_mode))
        return make_error("not a regular file");
    ProjectFile file;
    file.size = static_cast<uint64_t>(opened.info.st_size);
    file.content_type = content_type_for(extension_of(opened.path));
    file.path = std::move(opened.path);
    file.fd = std::move(opened.fd);
    return file;
}

} // namespace velmora
