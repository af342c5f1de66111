#pragma once

#include "base/result.h"

#include <filesystem>

namespace velmora::desktop {

/// The path the running executable was started from, as the system reports it; empty when it
/// cannot be read.
std::filesystem::path current_executable();

/// Replaces the process with a fresh start of the executable at `executable`, with this
/// process's arguments and environment; no descriptor of ours is handed over. Returns only
/// when that fails, with the reason.
Error relaunch(std::filesystem::path const& executable);

} // namespace velmora::desktop
