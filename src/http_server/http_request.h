#pragma once

#include "http_server/head_fields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

/// A request's head as read off the connection.
struct HttpHead {
    std::string method;
    std::string target; // as sent, neither decoded nor cut
    unsigned version { 11 }; // 10 for HTTP/1.0, 11 for HTTP/1.1
    HeadFields fields;
    std::optional<uint64_t> content_length; // as announced; none when none was
    bool chunked { false };
    bool keep_alive { false }; // whether the caller asked to keep the connection after this request

    /// The target's path: the target up to its query or fragment.
    std::string_view path() const { return std::string_view(target).substr(0, target.find_first_of("?#")); }

    /// Whether the request announces a body of any length (a chunked one counts).
    bool has_body() const { return chunked || content_length.value_or(0) > 0; }
};

/// A request read whole: its head, and its body as one text.
struct HttpRequest {
    HttpHead head;
    std::string body;
};

} // namespace velmora
