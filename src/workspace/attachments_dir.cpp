#include "workspace/attachments_dir.h"

#include "workspace/attachment_name.h"
#include "workspace/os_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

constexpr char ignore_everything[2] = { '*', '\n' };

// Creates `name` inside `parent` when missing and opens it without following a symbolic link.
Result<UniqueFd> open_subfolder(int parent, char const* name)
{
    int made = ::mkdirat(parent, name, 0777) == 0 ? 0 : errno;
    if (made != 0 && made != EEXIST)
        return make_error(system_error_text(made));
    UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        int failure = errno;
        // Linux finds "not a folder" before "a link" when both flags are given; the owner is
        // told which of the two stands in the way: a link, or a file the folder cannot replace.
        struct stat info {};
        if (failure == ENOTDIR && ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            failure = S_ISLNK(info.st_mode) ? ELOOP : EEXIST;
        return make_error(system_error_text(failure));
    }
    return folder;
}

// O_EXCL also refuses a symbolic link of that name, so an existing ".gitignore" of any kind stays
// as it is. A failed write does not concern the attachment; but an empty file left behind would
// count as existing forever and git would see the attachments, so it is removed to be written
// again next time.
void write_gitignore(int folder)
{
    UniqueFd file(::openat(folder, ".gitignore", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file)
        return;
    // Two bytes to a fresh file: anything short of all of them counts as a failed write.
    bool written = ::write(file.get(), ignore_everything, sizeof ignore_everything) == sizeof ignore_everything;
    if (::close(file.release()) != 0 || !written)
        ::unlinkat(folder, ".gitignore", 0);
}

} // namespace

AttachmentsDir::AttachmentsDir(UniqueFd folder)
    : m_folder(std::move(folder))
{
}

Result<AttachmentsDir> AttachmentsDir::open(std::filesystem::path const& project_dir)
{
    UniqueFd project(::open(project_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!project)
        return make_error(system_error_text(errno));
    auto hidden = TRY(open_subfolder(project.get(), ".velmora"));
    auto folder = TRY(open_subfolder(hidden.get(), "attachments"));
    write_gitignore(folder.get());
    return AttachmentsDir(std::move(folder));
}

Result<std::string> AttachmentsDir::create_file(std::string const& name, mode_t mode, std::function<Status(int fd)> const& fill) const
{
    // Two attachments of one name within one millisecond get the same stored name; the second
    // must not replace the first, so the file is created exclusively and renumbered when taken.
    std::string chosen = name;
    UniqueFd file;
    for (unsigned number = 2;; ++number) {
        file.reset(::openat(m_folder.get(), chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file)
            break;
        if (errno != EEXIST)
            return make_error(system_error_text(errno));
        chosen = numbered_file_name(name, number);
    }
    auto filled = fill(file.get());
    int closed = ::close(file.release()) == 0 ? 0 : errno;
    if (!filled.ok() || closed != 0) {
        ::unlinkat(m_folder.get(), chosen.c_str(), 0);
        return filled.ok() ? make_error(system_error_text(closed)) : filled.release_error();
    }
    return chosen;
}

} // namespace velmora
