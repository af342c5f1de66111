#include "workspace/attachments.h"

#include "base/base64.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/text.h"
#include "tools/unique_fd.h"
#include "workspace/attachment_name.h"
#include "workspace/os_error_text.h"
#include "workspace/path_inside.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

constexpr std::string_view attachments_folder = ".velmora/attachments";
constexpr char no_project_folder_yet[] = "ไม่พบโฟลเดอร์โปรเจกต์ (สร้างโฟลเดอร์ก่อน)";
constexpr char no_project_folder[] = "ไม่พบโฟลเดอร์โปรเจกต์";
constexpr char no_such_file[] = "ไม่พบไฟล์ ";
constexpr char only_files[] = "แนบได้เฉพาะไฟล์";
constexpr char too_large[] = "ไฟล์ใหญ่เกิน 40 MB";
constexpr size_t copy_chunk = 128 * 1024;

std::string attachment_path(std::string const& stored_name)
{
    return std::string(attachments_folder) + "/" + stored_name;
}

Status write_bytes(int fd, std::string_view bytes)
{
    if (int error_number = write_all(fd, bytes))
        return make_error(system_error_text(error_number));
    return Ok {};
}

// Streams the whole source into the target. The size was checked before, but the file may
// grow while it is copied; the limit holds for what is actually copied.
Status copy_contents(int source, int target)
{
    std::vector<char> buffer(copy_chunk);
    uint64_t copied = 0;
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return make_error(system_error_text(errno));
        }
        if (got == 0)
            return Ok {};
        copied += static_cast<uint64_t>(got);
        if (copied > attachment_size_limit)
            return make_error(too_large);
        TRY(write_bytes(target, std::string_view(buffer.data(), static_cast<size_t>(got))));
    }
}

} // namespace

Result<AttachmentsDir> ensure_attachments_dir(std::optional<std::filesystem::path> const& project_dir)
{
    if (!project_dir)
        return make_error(no_project_folder_yet);
    return AttachmentsDir::open(*project_dir);
}

Result<std::string> save_attachment(std::optional<std::filesystem::path> const& project_dir, std::string_view name, std::string_view data)
{
    // The folder comes first: a refused content still leaves it prepared.
    auto folder = TRY(ensure_attachments_dir(project_dir));
    auto bytes = TRY(decode_base64(data));
    if (bytes.size() > attachment_size_limit)
        return make_error(too_large);
    auto stored = TRY(folder.create_file(attachment_file_name(name, now_epoch_ms()), 0666,
        [&](int target) { return write_bytes(target, bytes); }));
    return attachment_path(stored);
}

Result<std::string> import_attachment(std::optional<std::filesystem::path> const& project_dir, std::string_view source)
{
    if (!project_dir)
        return make_error(no_project_folder);
    std::error_code error;
    auto file = std::filesystem::canonical(std::filesystem::path(source), error);
    if (error)
        return make_error(no_such_file + std::string(source));

    // Unreadable information skips the two checks; opening the file below reports why.
    struct stat info {};
    bool known = ::stat(file.c_str(), &info) == 0;
    if (known && S_ISDIR(info.st_mode))
        return make_error(only_files);
    if (auto relative = relative_inside(file, *project_dir))
        return decode_utf8_lossy(relative->native());
    if (known && static_cast<uint64_t>(info.st_size) > attachment_size_limit)
        return make_error(too_large);

    auto folder = TRY(ensure_attachments_dir(project_dir));
    auto name = attachment_file_name(decode_utf8_lossy(file.filename().native()), now_epoch_ms());
    // O_NONBLOCK keeps a named pipe from stalling the open on the main thread; it changes
    // nothing for a regular file.
    UniqueFd input(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!input)
        return make_error(system_error_text(errno));
    struct stat opened {};
    if (::fstat(input.get(), &opened) != 0)
        return make_error(system_error_text(errno));
    // A device or pipe has no end to copy to; only regular files are attachments.
    if (!S_ISREG(opened.st_mode))
        return make_error(only_files);
    auto stored = TRY(folder.create_file(name, opened.st_mode & 0777,
        [&](int target) { return copy_contents(input.get(), target); }));
    return attachment_path(stored);
}

} // namespace velmora
