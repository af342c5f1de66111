#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::desktop {

class AssetTable;

/// The answer to one request for a page file.
struct AssetResponse {
    int status;
    std::string content_type;
    std::string body;
};

/// Answers a request of the page's origin from the table: the path (percent-encoded, as it
/// came) is tried as it is, with ".html", with "/index.html", and last "index.html" is served,
/// so unknown paths get the entry document; only when that is missing too the answer is 500.
AssetResponse serve_asset(AssetTable const&, std::string_view request_path);

/// The content type of a file: from its leading bytes for known binary formats, else from
/// the path's extension, else application/octet-stream.
std::string_view asset_content_type(std::string_view path, std::string_view bytes);

/// Headers every page file is served with: CORS for the page's own origin and the page's
/// content-security policy.
std::vector<std::pair<std::string, std::string>> asset_headers(std::string_view origin);

} // namespace velmora::desktop
