#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

/// One GET over https only (redirects included), with the server's certificate checked against
/// the system's trusted roots (or SSL_CERT_FILE / SSL_CERT_DIR when set, as OpenSSL does).
struct HttpsGet {
    std::string url;
    std::chrono::seconds timeout { 20 };
    std::string accept;
    /// The body may not grow past this; the transfer is cut off when it would.
    uint64_t max_bytes { 64u << 20 };
    /// Called for each chunk of a successful (2xx) answer's body with the chunk's size and the
    /// announced length, when the server sent one.
    std::function<void(size_t chunk, std::optional<uint64_t> total)> on_chunk;
};

struct HttpsAnswer {
    long status { 0 };
    std::string body; // only for 2xx answers
};

/// Runs the request; a failure is the transfer's own description (no connection, a refused
/// certificate, the time-out, the size limit).
Result<HttpsAnswer> https_get(HttpsGet const& request);

/// Checks that a text is an absolute URL; the failure is the URL parser's description.
Status check_url(std::string const& text);

/// The scheme of a URL in lower case ("https"), or none when it does not parse.
std::optional<std::string> url_scheme(std::string const& text);

} // namespace velmora
