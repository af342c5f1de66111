#pragma once

#include "base/result.h"
#include "tools/unique_fd.h"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace velmora {

/// The attachments folder ".velmora/attachments" of one project, held open: files are created
/// relative to it, so a symbolic link planted in a cloned repository is never followed.
class AttachmentsDir {
public:
    /// Opens the folder inside the canonical `project_dir`, creating it and ".velmora" when missing
    /// (0777 before the umask) and giving it a ".gitignore" of "*" when it has none; failures,
    /// a symbolic link in place of either folder included, are the system's error text.
    static Result<AttachmentsDir> open(std::filesystem::path const& project_dir);

    /// Creates the new file `name` (one component, no "/"), or the first free of `name` numbered
    /// " (2)", " (3)" ... when it is taken, with `mode` before the umask; fills it through `fill`
    /// and answers the name it got. When filling fails the file is removed again and the failure
    /// answered.
    Result<std::string> create_file(std::string const& name, mode_t mode, std::function<Status(int fd)> const& fill) const;

private:
    explicit AttachmentsDir(UniqueFd folder);

    UniqueFd m_folder;
};

} // namespace velmora
