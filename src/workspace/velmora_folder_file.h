#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Why a file of a folder's `.velmora` could not be read.
enum class FolderFileProblem {
    None,
    Missing,    // no such entry
    Link,       // `.velmora` or the file itself is a symbolic link
    NotRegular, // a folder, a pipe, a device
    TooLarge,
    Unreadable, // any other failure of the system
};

/// The bytes of one file, or why there are none.
struct FolderFile {
    std::optional<std::string> bytes;
    FolderFileProblem problem { FolderFileProblem::None };
};

/// Reads `.velmora/<name>` in the canonical `folder` without following a link at `.velmora` or
/// at the file, without blocking on a pipe, and without taking more than `max_bytes`.
FolderFile read_velmora_file(std::filesystem::path const& folder, std::string_view name, size_t max_bytes);

} // namespace velmora
