#pragma once

namespace velmora::desktop {

class AssetTable;

/// The page's files as the build embedded them from the page build.
AssetTable const& embedded_asset_table();

} // namespace velmora::desktop
