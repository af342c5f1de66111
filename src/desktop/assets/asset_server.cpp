#include "desktop/assets/asset_server.h"

#include "base/text.h"
#include "desktop/assets/asset_table.h"

#include <array>

namespace velmora::desktop {

namespace {

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

AssetResponse serve_asset(AssetTable const& table, std::string_view request_path)
{
    if (ends_with(request_path, "/"))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (starts_with(path, "/"))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";

    std::array<std::string, 4> const candidates {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        "/index.html",
    };
    for (auto const& candidate : candidates) {
        if (auto bytes = table.lookup(candidate)) {
            auto type = asset_content_type(candidate, *bytes);
            return { 200, std::string(type), std::move(*bytes) };
        }
    }
    return { 500, "text/plain", "asset not found: " + path };
}

std::string_view asset_content_type(std::string_view path, std::string_view bytes)
{
    struct Signature {
        std::string_view prefix;
        size_t offset;
        std::string_view type;
    };
    static constexpr std::array<Signature, 11> signatures { {
        { "\x89PNG\r\n\x1a\n", 0, "image/png" },
        { "\xff\xd8\xff", 0, "image/jpeg" },
        { "GIF87a", 0, "image/gif" },
        { "GIF89a", 0, "image/gif" },
        { "WEBP", 8, "image/webp" },
        { std::string_view("\x00\x00\x01\x00", 4), 0, "image/x-icon" },
        { "wOFF", 0, "font/woff" },
        { "wOF2", 0, "font/woff2" },
        { "OTTO", 0, "font/otf" },
        { std::string_view("\x00\x01\x00\x00", 4), 0, "font/ttf" },
        { std::string_view("\x00" "asm", 4), 0, "application/wasm" },
    } };
    for (auto const& signature : signatures) {
        if (bytes.size() >= signature.offset + signature.prefix.size()
            && bytes.substr(signature.offset, signature.prefix.size()) == signature.prefix
            && (signature.offset == 0 || starts_with(bytes, "RIFF")))
            return signature.type;
    }

    struct Extension {
        std::string_view suffix;
        std::string_view type;
    };
    static constexpr std::array<Extension, 4> extensions { {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".css", "text/css" },
        { ".svg", "image/svg+xml" },
    } };
    for (auto const& extension : extensions) {
        if (ends_with(path, extension.suffix))
            return extension.type;
    }
    return "application/octet-stream";
}

std::vector<std::pair<std::string, std::string>> asset_headers(std::string_view origin)
{
    // Agent output, tool results and project files are shown in this page, so a script that
    // slips into that content must not run: scripts come only from the page's own files, and
    // only loopback servers (the bridge's project files) may be pictured or fetched. A frame
    // may show any web address: the preview shows whatever a project's server is reached at
    // (0.0.0.0, a LAN address, [::1], an https staging host), and a framed page has an origin
    // of its own, so it reaches neither this page nor its channel.
    static constexpr std::string_view policy
        = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
          "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; font-src 'self' data:; "
          "connect-src 'self' http://127.0.0.1:* http://localhost:*; "
          "frame-src http: https:; "
          "object-src 'none'; base-uri 'none'; form-action 'none'";
    return {
        { "Access-Control-Allow-Origin", std::string(origin) },
        { "Content-Security-Policy", std::string(policy) },
    };
}

} // namespace velmora::desktop
