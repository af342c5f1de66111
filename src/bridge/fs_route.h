#pragma once

#include "base/result.h"
#include "tools/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// The three parts of a file request target "/fs/<fs_token>/<project id>/<path>", as sent.
struct FsTarget {
    std::string token;
    std::string project;
    std::string path; // still percent-encoded; may be empty
};

/// An open project file ready to be streamed.
struct ProjectFile {
    UniqueFd fd;
    uint64_t size { 0 };
    std::filesystem::path path; // the canonical path that was opened
    char const* content_type { nullptr };
};

/// Splits a request target (query and fragment cut off); none when it is no file request.
std::optional<FsTarget> parse_fs_target(std::string_view target);

/// The Content-Type of a file by its extension (compared in lower case).
char const* content_type_for(std::string_view extension);

/// Opens the regular file that a decoded path names inside the canonical project folder
/// `root` (a folder stands for its "index.html"). Refuses a NUL in the path and anything that
/// resolves outside `root`, checked again after each step and on the opened descriptor
/// itself, so a symbolic link swapped in meanwhile cannot lead out.
Result<ProjectFile> open_project_file(std::filesystem::path const& root, std::string_view decoded_path);

} // namespace velmora
