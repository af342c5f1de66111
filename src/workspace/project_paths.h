#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How the file commands turn a path from the page into a place inside a project. Each takes
// the canonical project folder (none when the project or its folder is unknown) and answers
// the owner's Thai failure text when the path is missing or would lead outside the project.

/// What an existing path is wanted for; it decides the wording and what is refused.
enum class ExistingUse {
    List, // a folder to list: the project folder itself is fine
    Move, // something to rename or trash: never the project folder itself
};

/// An existing path given relative to the project (leading "/" ignored). For `List` the answer
/// is fully resolved; for `Move` a symbolic link is answered as the link itself, so moving it
/// never moves what it points to, while a link that leads out of the project is still refused.
Result<std::filesystem::path> resolve_existing_path(std::optional<std::filesystem::path> const& project_dir,
    std::string_view path, ExistingUse use);

/// An existing file for reading and the accepted folder it lies in.
struct ReadableFile {
    std::filesystem::path path; // fully resolved
    std::filesystem::path root; // the first accepted folder that holds it
};

/// Resolves `path` (absolute, or relative to the first usable folder) against the accepted
/// `folders`: the project's folder, then each member's working folder, as configured.
Result<ReadableFile> resolve_project_file(std::vector<std::string> const& folders, std::string_view path);

/// Whether resolving a path for writing may create its missing parent folders.
enum class MissingParents {
    Create,
    Leave,
};

/// A path to write or create (absolute, or relative to the project folder): its parent is
/// resolved and must lie inside the project; the last component stays as given, unless it is
/// a symbolic link, which must then lead to a place inside the project. Missing parents are
/// created only inside the project, never outside it.
Result<std::filesystem::path> resolve_project_path(std::optional<std::filesystem::path> const& project_dir,
    std::string_view path, MissingParents parents);

} // namespace velmora
