/*
 * Wraps POSIX file calls for whole-file reads, complete writes, atomic replacement and private
 * folder creation. write_file_atomic hands its contents as a single piece to
 * write_file_atomic_in_pieces. That function writes a temporary sibling, sets its mode, syncs it,
 * renames it over the target and syncs the folder. Each failure comes back as the strerror text of
 * the errno that caused it.
 */
#include "base/fs.h"

#include "base/uuid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::string os_error_text(int error_number)
{
    return std::strerror(error_number);
}

Result<std::string> read_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return make_error(os_error_text(errno));
    std::string contents;
    // Reads in 64 KiB chunks until read returns 0; an interrupted read is simply retried.
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first because close may overwrite it.
            int saved = errno;
            ::close(fd);
            return make_error(os_error_text(saved));
        }
        if (got == 0)
            break;
        contents.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return contents;
}

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A partial write leaves the rest for the next round: 10 bytes with 4 written leaves 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

Status write_file_atomic(std::filesystem::path const& path, std::string_view contents, mode_t mode,
    std::filesystem::path temporary)
{
    return write_file_atomic_in_pieces(
        path, [contents](WritePiece const& write_piece) { write_piece(contents); }, mode, std::move(temporary));
}

Status write_file_atomic_in_pieces(std::filesystem::path const& path, std::function<void(WritePiece const&)> const& write_contents,
    mode_t mode, std::filesystem::path temporary)
{
    if (temporary.empty()) {
        temporary = path;
        // The default name is the path plus a dot, 12 characters of a fresh uuid and ".tmp".
        temporary += "." + uuid_v4_simple().substr(0, 12) + ".tmp";
    } else {
        // A leftover of a crashed write, or a link planted in its place: removed, not reused,
        // so its old content, mode and target play no part.
        ::unlink(temporary.c_str());
    }
    // O_EXCL with O_NOFOLLOW refuses any file or link already at the temporary name, so the write
    // never goes through one.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return make_error(os_error_text(errno));
    auto fail = [&](int error_number) -> Status {
        ::close(fd);
        ::unlink(temporary.c_str());
        return make_error(os_error_text(error_number));
    };
    int write_error = 0;
    // write_error keeps the first errno. Every piece after it is skipped, and the callback answers
    // false so write_contents can stop.
    write_contents([&](std::string_view piece) {
        if (write_error == 0)
            write_error = write_all(fd, piece);
        return write_error == 0;
    });
    if (write_error != 0)
        return fail(write_error);
    // The umask may have narrowed the mode given to open(); set it exactly.
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    if (::fsync(fd) != 0)
        return fail(errno);
    // A close failure can report a deferred write error. The temporary is removed, but the
    // descriptor is not closed a second time.
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        return make_error(os_error_text(saved));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        return make_error(os_error_text(saved));
    }
    // Make the rename itself durable.
    auto folder = path.parent_path();
    // A path with no folder part syncs the current directory. A failure here is ignored because
    // the new file is already in place.
    int dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return Ok {};
}

Status create_private_folders(std::filesystem::path const& folder)
{
    if (folder.empty())
        return Ok {};
    struct stat info {};
    // An existing folder is accepted with its mode untouched; an existing non-folder is reported
    // as ENOTDIR.
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return Ok {};
        return make_error(os_error_text(ENOTDIR));
    }
    // Ancestors are created first. The recursion stops at a path with no parent, or at the root,
    // whose parent is itself.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        TRY(create_private_folders(folder.parent_path()));
    // EEXIST is accepted because the folder may appear between the stat above and this mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(os_error_text(errno));
    return Ok {};
}

} // namespace velmora
