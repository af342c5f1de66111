#include "runner/history.h"

#include "lib/app_state.h"
#include "runner/event_log.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::vector<std::string> next_line(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto feed = text.find('\n');
        if (feed == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        auto line = text.substr(0, feed);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(feed + 1);
    }
    return lines;
}

namespace {

class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(FileHandle const&) = delete;
    FileHandle& operator=(FileHandle const&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool read_exact_at(int fd, char* into, size_t size, off_t offset)
{
    while (size > 0) {
        ssize_t got = ::pread(fd, into, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// The bytes that hold the last `count` lines: from just after the count-th line feed before the
// end (or the file's start) up to the end without its final line feed. None when unreadable.
std::optional<std::string> read_tail_region(int fd, size_t count)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    off_t size = info.st_size;
    if (size == 0)
        return std::string();
    char last = 0;
    if (!read_exact_at(fd, &last, 1, size - 1))
        return std::nullopt;
    off_t end = last == '\n' ? size - 1 : size;

    constexpr off_t block = 64 * 1024;
    std::vector<std::string> chunks; // newest first; joined once at the end
    off_t start = end;
    size_t feeds = 0;
    bool found = false;
    while (start > 0 && !found) {
        off_t from = std::max<off_t>(0, start - block);
        std::string chunk(static_cast<size_t>(start - from), '\0');
        if (!read_exact_at(fd, chunk.data(), chunk.size(), from))
            return std::nullopt;
        // Look for the count-th line feed from the end inside this chunk, newest bytes first.
        for (size_t i = chunk.size(); i-- > 0;) {
            if (chunk[i] == '\n' && ++feeds == count) {
                chunk.erase(0, i + 1);
                found = true;
                break;
            }
        }
        chunks.push_back(std::move(chunk));
        start = from;
    }
    std::string tail;
    size_t total = 0;
    for (auto const& chunk : chunks)
        total += chunk.size();
    tail.reserve(total);
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk)
        tail += *chunk;
    return tail;
}

} // namespace

std::vector<Json> load_history_tail(std::filesystem::path const& logs_dir, std::string_view team, size_t count)
{
    std::vector<Json> entries;
    if (count == 0)
        return entries;
    auto path = team_log_path(logs_dir, team);
    if (!path.ok())
        return entries;
    FileHandle file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return entries;
    auto region = read_tail_region(file.get(), count);
    if (!region)
        return entries;

    // Every piece between line feeds of the region is one line, the empty ones included (an
    // empty file gives one empty line, which does not parse: no entries, as it should).
    std::string_view rest = *region;
    for (;;) {
        auto feed = rest.find('\n');
        auto line = rest.substr(0, feed);
        auto value = Json::parse(line, nullptr, false);
        if (!value.is_discarded())
            entries.push_back(std::move(value));
        if (feed == std::string_view::npos)
            break;
        rest.remove_prefix(feed + 1);
    }
    return entries;
}

Result<Json> get_events(AppState& state, std::string_view team, uint64_t limit)
{
    TRY(team_log_path(state.logs_dir, team));
    Json array = Json::array();
    for (auto& entry : load_history_tail(state.logs_dir, team, static_cast<size_t>(limit)))
        array.push_back(std::move(entry));
    return array;
}

} // namespace velmora
