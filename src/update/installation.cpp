#include "update/installation.h"

#include "base/fs.h"
#include "update/update_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool regular_file(fs::path const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool executable_file(fs::path const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// A folder of our own beside the installation, so that the swap is a rename on one file system.
Result<fs::path> make_staging_folder(fs::path const& folder)
{
    std::string pattern = (folder.parent_path() / ("." + folder.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return update_error(UpdateErrorKind::FileSystem, "cannot create a folder beside " + folder.string() + ": " + os_error_text(errno));
    return fs::path(pattern);
}

void remove_quietly(fs::path const& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The unpacked application: the archive's one top folder, or the unpacked files themselves.
fs::path unpacked_application(fs::path const& staging)
{
    std::error_code error;
    fs::path only;
    size_t count = 0;
    for (auto const& item : fs::directory_iterator(staging, error)) {
        only = item.path();
        ++count;
    }
    if (!error && count == 1 && fs::is_directory(fs::symlink_status(only, error)))
        return only;
    return staging;
}

Status check_application(fs::path const& folder, Installation const& installation)
{
    if (!executable_file(folder / installation.executable_name))
        return update_error(UpdateErrorKind::Other, "the archive holds no executable " + installation.executable_name);
    if (!regular_file(folder / installation.desktop_entry_name))
        return update_error(UpdateErrorKind::Other, "the archive holds no " + installation.desktop_entry_name);
    return Ok {};
}

// Exchanges the two folders in one step where the file system can, leaving the old application
// where the new one was. Else the old one moves to `aside` and the new one in; when the second
// move fails the old one goes back.
Status swap_folders(fs::path const& installed, fs::path const& replacement, fs::path const& aside)
{
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0)
        return Ok {};
    if (errno != EINVAL && errno != ENOSYS)
        return update_error(UpdateErrorKind::FileSystem, "cannot replace " + installed.string() + ": " + os_error_text(errno));

    if (::rename(installed.c_str(), aside.c_str()) != 0)
        return update_error(UpdateErrorKind::FileSystem, "cannot move " + installed.string() + " aside: " + os_error_text(errno));
    if (::rename(replacement.c_str(), installed.c_str()) != 0) {
        int failure = errno;
        if (::rename(aside.c_str(), installed.c_str()) != 0)
            return update_error(UpdateErrorKind::RestoreFailed,
                "failed to install the update and to restore the previous app, which was left at " + aside.string());
        return update_error(UpdateErrorKind::FileSystem, "cannot move the new application into place: " + os_error_text(failure));
    }
    return Ok {};
}

} // namespace

Result<Installation> find_installation(fs::path const& executable, std::string const& desktop_entry_name)
{
    Installation installation { executable.parent_path(), executable.filename().string(), desktop_entry_name };
    if (executable.empty() || !regular_file(installation.folder / desktop_entry_name))
        return update_error(UpdateErrorKind::Other,
            "Velmora does not run from an installed application folder: " + installation.folder.string() + " holds no " + desktop_entry_name);
    return installation;
}

Status install_archive(Installation const& installation, std::string_view archive, ExtractLimits limits)
{
    auto staging = TRY(make_staging_folder(installation.folder));
    auto unpacked = extract_tar_gz(archive, staging, limits);
    if (!unpacked) {
        remove_quietly(staging);
        return update_error(UpdateErrorKind::Other, unpacked.error().message);
    }
    fs::path replacement = unpacked_application(staging);
    if (auto checked = check_application(replacement, installation); !checked) {
        remove_quietly(staging);
        return checked;
    }
    // The new folder is seen by whoever saw the old one.
    struct stat installed {};
    if (::stat(installation.folder.c_str(), &installed) == 0)
        ::chmod(replacement.c_str(), installed.st_mode & 07777);

    // Outside the staging folder, so that an old application that cannot be put back is never
    // removed with it.
    fs::path aside = staging.string() + ".previous";
    auto swapped = swap_folders(installation.folder, replacement, aside);
    if (!swapped) {
        if (!fs::exists(aside))
            remove_quietly(staging);
        return swapped;
    }
    // The old application is in the staging folder or aside; the running process keeps its
    // open executable whatever happens to the files.
    remove_quietly(staging);
    remove_quietly(aside);
    return Ok {};
}

} // namespace velmora
