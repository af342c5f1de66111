#pragma once

#include "base/result.h"
#include "config/records.h"

#include <filesystem>
#include <string>

namespace velmora {

/// The text of config.json: the configuration document in the pretty form, no final newline.
std::string config_file_text(Config const&);

/// Replaces config.json with the configuration through its sibling "config.json.tmp" (flushed to
/// stable storage before the rename), creating a missing data folder with mode 0700. The file
/// gets mode 0600: it holds the MCP servers' environment values. Calls for one path must not
/// overlap, since they share the temporary name. A failure leaves the old file in place and
/// gives the operating system's description of the failed step.
Status write_config_file(std::filesystem::path const& config_path, Config const&);

/// Moves an unreadable config.json aside to its sibling "config.broken-<seconds since the
/// epoch>.json" (replacing one of that name) by a rename, which needs no free space and never
/// leaves a partial copy. Gives that sibling's path, or the operating system's description of
/// the failed rename.
Result<std::filesystem::path> set_config_aside(std::filesystem::path const& config_path);

} // namespace velmora
