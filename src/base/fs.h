#pragma once

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora {

/// Reads a whole file as bytes.
Result<std::string> read_file(std::filesystem::path const& path);

/// The operating system's description of an errno value.
std::string os_error_text(int error_number);

/// Writes every byte to `fd`, going on after partial and interrupted writes. Returns 0, or the
/// errno of the write that failed.
int write_all(int fd, std::string_view bytes);

/// Replaces `path` with `contents` in one step: a sibling temporary file is written, flushed to
/// stable storage, given `mode` and renamed over `path`. A crash at any moment leaves either
/// the old file or the new one, never a mixture. Without `temporary` the temporary name is
/// unique per call, so concurrent writers never rename each other's half-written files, but a
/// crash leaves that file behind for good. A caller that names its own temporary file must
/// serialize its writes; in exchange whatever a crash left at that name (a file or a link) is
/// removed and replaced by the next write, never written through.
Status write_file_atomic(std::filesystem::path const& path, std::string_view contents, mode_t mode,
    std::filesystem::path temporary = {});

/// Hands each piece of the new contents to the temporary file as it is written.
using WritePiece = std::function<bool(std::string_view piece)>;

/// `write_file_atomic` for contents written piece by piece by `write_contents`, so that a large
/// file never sits in memory whole. A piece that cannot be written makes `write_piece` answer
/// false; `write_contents` then stops, and the old file stays.
Status write_file_atomic_in_pieces(std::filesystem::path const& path, std::function<void(WritePiece const&)> const& write_contents,
    mode_t mode, std::filesystem::path temporary = {});

/// Creates `folder` and its missing ancestors, each with mode 0700 from the moment it exists, so
/// nothing of ours is ever readable by others, not even briefly. Fails when a part of the path
/// is not a folder or cannot be created.
Status create_private_folders(std::filesystem::path const& folder);

} // namespace velmora
