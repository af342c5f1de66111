/*
 * Carries out the code view's writes, creations and renames of project files. Each function first
 * resolves the page's path through project_paths, then checks that the name is free or that the
 * modification time is unchanged, and then acts with plain system calls. Failures answer the
 * system's error text. Both the write reply and project_file_mtime take their times from
 * file_mtime_ms, so the page compares values computed the same way.
 */
#include "workspace/file_edits.h"

#include "base/fs.h"
#include "base/text.h"
#include "tools/unique_fd.h"
#include "workspace/file_mtime.h"
#include "workspace/os_error_text.h"
#include "workspace/project_paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr char name_taken[] = "มีชื่อนี้อยู่แล้ว";

// Follows links, so a dangling link counts as missing. An error while examining the path also
// answers false.
bool exists_following_links(fs::path const& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

Status write_bytes(int fd, std::string_view bytes)
{
    if (int error_number = write_all(fd, bytes))
        return make_error(system_error_text(error_number));
    return Ok {};
}

} // namespace

Result<Json> write_project_file(std::optional<fs::path> const& project_dir, std::string_view path, std::string_view content,
    std::optional<uint64_t> expected_mtime)
{
    auto target = TRY(resolve_project_path(project_dir, path, MissingParents::Create));
    // The check runs only when the page sent a time and the file exists. A new file, or a write
    // with no expected time, goes ahead unconditionally. With an expected time of 1000 and a file
    // time of 1500, the write is refused.
    if (expected_mtime && exists_following_links(target) && file_mtime_ms(target) != *expected_mtime)
        return make_error(file_changed_text);

    // O_TRUNC empties an existing file before the write. The mode 0666, before the umask, matters
    // only when the file is created.
    UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file)
        return make_error(system_error_text(errno));
    // On a failed write, TRY answers the error and UniqueFd closes the descriptor.
    TRY(write_bytes(file.get(), content));
    // close() is where some file systems report a failed write; a lost save must not look saved.
    if (::close(file.release()) != 0)
        return make_error(system_error_text(errno));
    // The time is read after close, so it belongs to the finished write that the page will compare
    // next time.
    return Json { { "path", decode_utf8_lossy(target.native()) }, { "mtime", file_mtime_ms(target) } };
}

uint64_t project_file_mtime(std::optional<fs::path> const& project_dir, std::string_view path)
{
    // MissingParents::Leave keeps this frequent poll from creating folders. A path that cannot be
    // resolved answers 0.
    auto target = resolve_project_path(project_dir, path, MissingParents::Leave);
    return target ? file_mtime_ms(*target) : 0;
}

Status create_project_path(std::optional<fs::path> const& project_dir, std::string_view path, PathKind kind)
{
    auto target = TRY(resolve_project_path(project_dir, path, MissingParents::Create));
    // This check follows links, so a dangling link at the target is not counted as taken here.
    if (exists_following_links(target))
        return make_error(name_taken);
    if (kind == PathKind::Folder) {
        std::error_code error;
        fs::create_directories(target, error);
        if (error)
            return make_error(system_error_text(error.value()));
        return Ok {};
    }
    // Creates an empty file. The descriptor is closed by UniqueFd on return.
    UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file)
        return make_error(system_error_text(errno));
    return Ok {};
}

Status rename_project_path(std::optional<fs::path> const& project_dir, std::string_view from, std::string_view to)
{
    auto source = TRY(resolve_existing_path(project_dir, from, ExistingUse::Move));
    auto target = TRY(resolve_project_path(project_dir, to, MissingParents::Create));
    if (exists_following_links(target))
        return make_error(name_taken);
    // RENAME_NOREPLACE closes the gap between the check above and the rename, and also keeps a
    // dangling link at the target from being replaced; file systems without it fall back to
    // the checked plain rename.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return Ok {};
    // EEXIST means something already stands at the target, even if it appeared after the check.
    if (errno == EEXIST)
        return make_error(name_taken);
    // EINVAL is taken to mean the file system lacks RENAME_NOREPLACE. Only then is the plain
    // rename tried, which relies on the earlier existence check.
    if (errno == EINVAL && ::rename(source.c_str(), target.c_str()) == 0)
        return Ok {};
    // errno here comes from renameat2, or from rename when the fallback was tried and failed.
    return make_error(system_error_text(errno));
}

} // namespace velmora
