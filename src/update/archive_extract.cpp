/*
 * Unpacks a tar.gz held in memory into a folder, refusing entries that would land outside it.
 * extract_tar_gz reads each header with libarchive and checks the name's text with safe_components
 * and link_stays_inside. It then rewrites the path, and a hard link's target, to an absolute one
 * under the canonical folder, counts entries and bytes against the limits and hands the entry to a
 * disk writer. Once everything is written, check_resolved_links walks the finished tree to catch
 * chains of links that look harmless one at a time. Any failure returns at once and leaves what
 * was already written in place.
 */
#include "update/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The deleters free both handles on every one of the many early returns.
struct ArchiveDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
struct DiskDeleter {
    void operator()(struct archive* writer) const { archive_write_free(writer); }
};

// The name's components without "." and empty ones; none when it is absolute or climbs out.
std::optional<std::vector<std::string>> safe_components(std::string_view name)
{
    // For example "a//./b" gives {"a","b"}, while "a/../b" gives none: any ".." is refused, even
    // one that would stay inside.
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        auto slash = name.find('/');
        auto part = name.substr(0, slash);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        // A trailing slash leaves an empty rest, which ends the loop, so "dir/" gives {"dir"}.
        name.remove_prefix(slash + 1);
    }
    return parts;
}

// Whether a symbolic link at `link` (components inside the folder) pointing to `target` stays
// inside the folder when read by its text.
bool link_stays_inside(std::vector<std::string> link, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    // The link is taken by value, so dropping its own name here leaves the caller's components
    // intact. The walk then starts from the folder that holds the link. For a link at {"bin","x"},
    // the target "../lib/y" gives {} and then {"lib","y"}, which is inside. The target "../../y"
    // meets ".." on an empty list and fails.
    link.pop_back();
    while (!target.empty()) {
        auto slash = target.find('/');
        auto part = target.substr(0, slash);
        if (part == "..") {
            if (link.empty())
                return false;
            link.pop_back();
        } else if (!part.empty() && part != ".") {
            link.emplace_back(part);
        }
        if (slash == std::string_view::npos)
            break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

fs::path joined(fs::path const& root, std::vector<std::string> const& parts)
{
    fs::path path = root;
    for (auto const& part : parts)
        path /= part;
    return path;
}

bool inside(fs::path const& path, fs::path const& root)
{
    // lexically_relative is empty when no relative path exists, and a first component of ".."
    // means the path lies above root. Root itself gives ".", which counts as inside.
    auto relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// Link by link, the text of each target can stay inside while a chain of them leads out
// ("a" -> ".", "b" -> "a/.."): what the finished tree resolves to is checked as well.
Status check_resolved_links(fs::path const& root)
{
    std::error_code error;
    // Passing the error code to the iterator stops the loop at the first failure instead of
    // throwing; the error is looked at after the loop.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            continue;
        // weakly_canonical follows every link in a chain. For a dangling link it resolves the
        // existing part and keeps the missing tail as text, so that tail is still checked.
        auto resolved = fs::weakly_canonical(it->path(), error);
        if (error || (resolved != root && !inside(resolved, root)))
            return make_error("the archive's link " + it->path().lexically_relative(root).string() + " leads out of the application folder");
    }
    if (error)
        return make_error("cannot read the unpacked archive: " + error.message());
    return Ok {};
}

std::string archive_text(struct archive* handle)
{
    char const* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

std::string entry_name(struct archive_entry* entry)
{
    char const* name = archive_entry_pathname(entry);
    return name ? name : "";
}

} // namespace

Status extract_tar_gz(std::string_view archive_bytes, fs::path const& into, ExtractLimits limits)
{
    std::error_code error;
    // Absolute names go to the disk writer, which refuses to pass through symbolic links: the
    // folder's own path must hold none.
    fs::path root = fs::canonical(into, error);
    if (error)
        return make_error("cannot unpack into " + into.string() + ": " + error.message());

    std::unique_ptr<struct archive, ArchiveDeleter> reader(archive_read_new());
    std::unique_ptr<struct archive, DiskDeleter> disk(archive_write_disk_new());
    if (!reader || !disk)
        return make_error("cannot start unpacking the archive");
    // Only gzip and tar are enabled, so any other format fails when it is opened or when its first
    // header is read.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // The writer keeps modes and times, and its own checks against writing through symbolic links
    // and against ".." back up the checks on names below.
    archive_write_disk_set_options(disk.get(),
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return make_error(std::string("the archive cannot be read: ") + archive_text(reader.get()));

    uint64_t total_bytes = 0;
    uint64_t entries = 0;
    struct archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return make_error(std::string("the archive cannot be read: ") + archive_text(reader.get()));
        // Every header counts, the skipped top folder included. With the default of 200,000, the
        // 200,001st header fails.
        if (++entries > limits.max_entries)
            return make_error("the archive has more than " + std::to_string(limits.max_entries) + " entries");

        std::string name = entry_name(entry);
        auto parts = safe_components(name);
        if (!parts)
            return make_error("the archive's entry " + name + " would land outside the application folder");
        // A name such as "." or "./" names the folder itself, which already exists.
        if (parts->empty())
            continue; // the archive's own top folder, "./"

        auto type = archive_entry_filetype(entry);
        // A hard link names an entry of the archive, which was checked when it came.
        if (char const* hardlink = archive_entry_hardlink(entry)) {
            auto target = safe_components(hardlink);
            if (!target || target->empty())
                return make_error("the archive's link " + name + " leads out of the application folder");
            archive_entry_set_hardlink(entry, joined(root, *target).c_str());
        } else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return make_error("the archive's entry " + name + " is a device, pipe or socket");
        }
        if (type == AE_IFLNK) {
            char const* target = archive_entry_symlink(entry);
            // The link's text is written unchanged; only entries whose text walks out of the
            // folder are refused here.
            if (!target || !link_stays_inside(*parts, target))
                return make_error("the archive's link " + name + " leads out of the application folder");
        }
        // Sizes are added from the headers before any data is written, and a negative size counts
        // as 0. With the default 4 GiB bound, files of 3 GiB and then 2 GiB fail at the second
        // header.
        if (type == AE_IFREG && archive_entry_size_is_set(entry)) {
            total_bytes += uint64_t(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (total_bytes > limits.max_total_bytes)
                return make_error("the archive unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes");
        }

        // No set-id bits from a downloaded archive; folders stay the owner's to clean up.
        auto permissions = archive_entry_perm(entry) & 0777;
        // For example a folder marked 0555 becomes 0755, and a file marked 04755 becomes 0755.
        if (type == AE_IFDIR)
            permissions |= 0700;
        archive_entry_set_perm(entry, permissions);
        // The writer gets an absolute path under the canonical root, so it never has to resolve
        // the name relative to the current directory.
        archive_entry_set_pathname(entry, joined(root, *parts).c_str());

        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            return make_error("cannot unpack " + name + ": " + archive_text(disk.get()));
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            void const* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // Each block carries its offset, and the writer places it there.
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    return make_error("the archive cannot be read: " + archive_text(reader.get()));
                if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                    return make_error("cannot unpack " + name + ": " + archive_text(disk.get()));
            }
        }
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            return make_error("cannot unpack " + name + ": " + archive_text(disk.get()));
    }
    // Closing applies what the disk writer defers to the end, such as the permissions and times of
    // folders.
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return make_error(std::string("cannot finish unpacking: ") + archive_text(disk.get()));
    // This runs only after close, so it sees the tree in its final state.
    return check_resolved_links(root);
}

} // namespace velmora
