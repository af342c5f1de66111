#include "workspace/history_export.h"

#include "base/fs.h"
#include "base/text.h"
#include "base/uuid.h"
#include "lib/app_state.h"
#include "runner/event_log.h"
#include "tools/unique_fd.h"
#include "workspace/os_error_text.h"
#include "workspace/project_git_run.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

Status copy_bytes(int from, int to)
{
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return make_error(system_error_text(errno));
        }
        if (count == 0)
            return Ok {};
        if (int failure = write_all(to, std::string_view(buffer, static_cast<size_t>(count))); failure != 0)
            return make_error(system_error_text(failure));
    }
}

// The folder belongs to whoever cloned it: `.velmora` or the old export may be a link to any
// file of this machine. The copy is written beside the old file and renamed over it, so a link
// is replaced, never written through, and a reader never sees half a history.
Status write_history(std::filesystem::path const& project_dir, int source)
{
    UniqueFd project(::open(project_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!project)
        return make_error(system_error_text(errno));
    ::mkdirat(project.get(), ".velmora", 0777);
    UniqueFd folder(::openat(project.get(), ".velmora", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        int open_error = errno;
        struct stat info {};
        if (::fstatat(project.get(), ".velmora", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return make_error("เขียน .velmora/history.jsonl ไม่ได้: .velmora เป็นลิงก์ที่ชี้ไปที่อื่น จึงไม่เขียนตาม");
        return make_error(system_error_text(open_error));
    }
    std::string temporary = ".history.jsonl." + uuid_v4_simple() + ".tmp";
    UniqueFd target(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!target)
        return make_error(system_error_text(errno));
    auto copied = copy_bytes(source, target.get());
    if (copied.ok() && ::fsync(target.get()) != 0)
        copied = make_error(system_error_text(errno));
    if (copied.ok() && ::renameat(folder.get(), temporary.c_str(), folder.get(), "history.jsonl") != 0)
        copied = make_error(system_error_text(errno));
    if (!copied.ok())
        ::unlinkat(folder.get(), temporary.c_str(), 0);
    return copied;
}

} // namespace

Result<std::string> export_history(AppState& state, std::optional<std::filesystem::path> const& project_dir,
    std::string const& team)
{
    if (!project_dir)
        return make_error(project_folder_missing_text);
    auto log = team_log_path(state.logs_dir, team);
    UniqueFd source(log.ok() ? ::open(log->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (!source) {
        int open_error = errno;
        struct stat info {};
        // A log that exists but cannot be opened is a failure of the copy, not a missing history.
        if (!log.ok() || ::stat(log->c_str(), &info) != 0)
            return make_error("ยังไม่มีประวัติ");
        return make_error(system_error_text(open_error));
    }
    TRY(write_history(*project_dir, source.get()));
    return decode_utf8_lossy((*project_dir / ".velmora" / "history.jsonl").string());
}

} // namespace velmora
