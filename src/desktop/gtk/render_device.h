#pragma once

#include <filesystem>

namespace velmora::desktop {

/// Whether the machine has a GPU the page can render on: a DRM render node ("renderD…") in
/// `dri_folder` that this user may open. Without one, WebKit's GPU paths run on a software GL,
/// which only adds a shader compiler and GPU-style caches to the page's process.
bool has_render_node(std::filesystem::path const& dri_folder = "/dev/dri");

} // namespace velmora::desktop
