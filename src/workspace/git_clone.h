#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace velmora {

/// The folder name a clone of `url` gets: the last "/"- or ":"-separated part after trailing
/// "/"s and then trailing ".git"s are removed; empty when nothing is left.
std::string clone_folder_name(std::string_view url);

/// Clones `url` into a new folder named after it inside the existing folder `parent`; answers
/// the new folder's path. Refuses a missing parent and a target that already exists. Blocks
/// for up to 300 seconds while git runs.
Result<std::string> git_clone(std::string const& path_env, std::string const& url, std::string const& parent);

} // namespace velmora
