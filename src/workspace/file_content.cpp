#include "workspace/file_content.h"

#include "base/text.h"
#include "tools/unique_fd.h"
#include "workspace/file_mtime.h"
#include "workspace/os_error_text.h"
#include "workspace/project_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

struct Head {
    std::string bytes; // at most file_text_limit + 1
    uint64_t size { 0 };
};

// Reads no more than the reply can use: a log of gigabytes opened in the code view must not
// be loaded into memory on the main thread. O_NONBLOCK keeps a named pipe from stalling the
// open and the reads; it changes nothing for a regular file.
Result<Head> read_head(std::filesystem::path const& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return make_error(system_error_text(errno));
    Head head;
    head.bytes.resize(file_text_limit + 1);
    size_t filled = 0;
    while (filled < head.bytes.size()) {
        ssize_t got = ::read(file.get(), head.bytes.data() + filled, head.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return make_error(system_error_text(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    head.bytes.resize(filled);
    head.size = filled;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
        head.size = std::max<uint64_t>(head.size, static_cast<uint64_t>(info.st_size));
    return head;
}

} // namespace

Result<Json> read_project_file(std::vector<std::string> const& folders, std::string_view path)
{
    auto file = TRY(resolve_project_file(folders, path));
    auto head = TRY(read_head(file.path));
    auto text_path = decode_utf8_lossy(file.path.native());

    std::string_view probe(head.bytes.data(), std::min(head.bytes.size(), binary_probe_length));
    if (probe.find('\0') != std::string_view::npos)
        return Json { { "path", text_path }, { "binary", true }, { "size", head.size } };

    auto shown = std::string_view(head.bytes).substr(0, file_text_limit);
    return Json {
        { "path", text_path },
        { "content", decode_utf8_lossy(shown) },
        { "truncated", head.size > file_text_limit },
        { "size", head.size },
        { "mtime", file_mtime_ms(file.path) },
    };
}

} // namespace velmora
