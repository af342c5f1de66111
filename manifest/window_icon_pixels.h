#pragma once

namespace velmora::manifest {

/// The default window icon: 32 × 32 pixels, 8-bit RGBA, row by row from the top left.
extern unsigned char const window_icon_pixels[4096];

} // namespace velmora::manifest
