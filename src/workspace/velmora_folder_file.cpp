#include "workspace/velmora_folder_file.h"

#include "tools/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// O_NOFOLLOW reports a link as ELOOP, but together with O_DIRECTORY some kernels answer
// ENOTDIR; looking at the entry itself tells the two apart.
FolderFileProblem open_problem(int parent, char const* name, int error_number)
{
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return FolderFileProblem::Link;
    switch (error_number) {
    case ENOENT:
        return FolderFileProblem::Missing;
    case ENOTDIR:
    case ENXIO:
        return FolderFileProblem::NotRegular;
    default:
        return FolderFileProblem::Unreadable;
    }
}

FolderFile failed(FolderFileProblem problem)
{
    return FolderFile { std::nullopt, problem };
}

} // namespace

FolderFile read_velmora_file(std::filesystem::path const& folder, std::string_view name, size_t max_bytes)
{
    UniqueFd top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0)
        return failed(errno == ENOENT ? FolderFileProblem::Missing : FolderFileProblem::Unreadable);
    UniqueFd own(::openat(top.get(), ".velmora", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (own.get() < 0)
        return failed(open_problem(top.get(), ".velmora", errno));
    std::string file_name(name);
    UniqueFd file(::openat(own.get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return failed(open_problem(own.get(), file_name.c_str(), errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return failed(FolderFileProblem::Unreadable);
    if (!S_ISREG(info.st_mode))
        return failed(FolderFileProblem::NotRegular);
    if (static_cast<uint64_t>(info.st_size) > max_bytes)
        return failed(FolderFileProblem::TooLarge);

    // The size can change while we read; never take more than the limit allows.
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return failed(FolderFileProblem::Unreadable);
        }
        if (count == 0)
            break;
        if (bytes.size() + static_cast<size_t>(count) > max_bytes)
            return failed(FolderFileProblem::TooLarge);
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return FolderFile { std::move(bytes), FolderFileProblem::None };
}

} // namespace velmora
